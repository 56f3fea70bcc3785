/*
 * Maps each film-shape enumeration to its stored name, its French label and its sizes, and turns
 * stored names back into values. The arrays drive both directions: parsing walks them and compares
 * against rawValue, so names are spelled once, and allCases hands out views of the same arrays.
 * Everything is a pure lookup or small calculation over constants, with no shared mutable state
 * and no required call order.
 */
#include "video/Film/FilmFormats.h"

#include <array>
#include <cmath>

namespace corvel {

namespace {

// An enumerator left out of its array still compiles, but allCases would not list it and
// fromRawValue would reject its name.
constexpr std::array qualities{VideoQuality::hd720, VideoQuality::fullHD1080};
constexpr std::array formats{VideoFormat::landscape, VideoFormat::square, VideoFormat::portrait};
constexpr std::array transitions{MediaTransition::none, MediaTransition::fade, MediaTransition::zoom,
                                 MediaTransition::slide};
constexpr std::array insetSizes{VideoInsetSize::small, VideoInsetSize::medium, VideoInsetSize::large};

// Linear search through the cases for an exact, case-sensitive match: "square" gives
// VideoFormat::square, while "Square" or an empty text gives nullopt. The caller chooses the
// default.
template <class E, std::size_t N>
std::optional<E> findRaw(const std::array<E, N>& cases, std::string_view text)
{
    for (E e : cases)
        if (rawValue(e) == text)
            return e;
    return std::nullopt;
}

} // namespace

std::string_view rawValue(VideoQuality value) noexcept
{
    // Any value other than hd720 takes the second branch, here and in label and baseHeight, so a
    // third quality needs all three changed.
    return value == VideoQuality::hd720 ? "hd720" : "fullHD1080";
}

std::string_view rawValue(VideoFormat value) noexcept
{
    switch (value) {
    case VideoFormat::landscape: return "landscape";
    case VideoFormat::square: return "square";
    case VideoFormat::portrait: return "portrait";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; without
    // it the function would end without returning.
    return "landscape";
}

std::string_view rawValue(MediaTransition value) noexcept
{
    switch (value) {
    case MediaTransition::none: return "none";
    case MediaTransition::fade: return "fade";
    case MediaTransition::zoom: return "zoom";
    case MediaTransition::slide: return "slide";
    }
    return "fade";
}

template <> std::optional<VideoQuality> fromRawValue<VideoQuality>(std::string_view text) { return findRaw(qualities, text); }
template <> std::optional<VideoFormat> fromRawValue<VideoFormat>(std::string_view text) { return findRaw(formats, text); }
template <> std::optional<MediaTransition> fromRawValue<MediaTransition>(std::string_view text)
{
    return findRaw(transitions, text);
}
// The span stays valid for the whole run, since the array has static storage.
template <> std::span<const VideoQuality> allCases<VideoQuality>() { return qualities; }
template <> std::span<const VideoFormat> allCases<VideoFormat>() { return formats; }
template <> std::span<const MediaTransition> allCases<MediaTransition>() { return transitions; }
template <> std::span<const VideoInsetSize> allCases<VideoInsetSize>() { return insetSizes; }

std::string_view label(VideoQuality value) noexcept
{
    return value == VideoQuality::hd720 ? "HD (720p)" : "Full HD (1080p)";
}

int baseHeight(VideoQuality value) noexcept { return value == VideoQuality::hd720 ? 720 : 1080; }

std::string_view label(VideoFormat value) noexcept
{
    switch (value) {
    case VideoFormat::landscape: return "Paysage 16:9";
    case VideoFormat::square: return "Carré 1:1";
    case VideoFormat::portrait: return "Portrait 9:16";
    }
    return "Paysage 16:9";
}

double aspectRatio(VideoFormat value) noexcept
{
    switch (value) {
    case VideoFormat::landscape: return 1280.0 / 720.0;
    case VideoFormat::square: return 1.0;
    case VideoFormat::portrait: return 720.0 / 1280.0;
    }
    return 1.0;
}

std::pair<int, int> pixelSize(VideoFormat value, int baseHeight) noexcept
{
    // The 16.0 keeps the division in floating point. A base height of 720 gives exactly 1280; 480
    // gives 853.33, rounded to 853, then raised to 854 below. Only the long side is adjusted:
    // baseHeight is returned as given.
    auto longSide = static_cast<int>(std::round(baseHeight * 16.0 / 9.0));
    if (longSide % 2 != 0)
        ++longSide;
    switch (value) {
    case VideoFormat::landscape: return {longSide, baseHeight};
    case VideoFormat::square: return {baseHeight, baseHeight};
    case VideoFormat::portrait: return {baseHeight, longSide};
    }
    return {longSide, baseHeight};
}

std::string_view label(MediaTransition value) noexcept
{
    switch (value) {
    case MediaTransition::none: return "Aucune";
    case MediaTransition::fade: return "Fondu";
    case MediaTransition::zoom: return "Zoom";
    case MediaTransition::slide: return "Glissement";
    }
    return "Fondu";
}

std::string_view label(VideoInsetSize value) noexcept
{
    switch (value) {
    case VideoInsetSize::small: return "Petite";
    case VideoInsetSize::medium: return "Moyenne";
    case VideoInsetSize::large: return "Grande";
    }
    return "Moyenne";
}

std::pair<double, double> fractions(VideoInsetSize value) noexcept
{
    switch (value) {
    case VideoInsetSize::small: return {0.42, 0.46};
    case VideoInsetSize::medium: return {0.60, 0.66};
    case VideoInsetSize::large: return {0.95, 0.95};
    }
    // An out-of-range value gets the medium fractions, matching the fallback of its label.
    return {0.60, 0.66};
}

} // namespace corvel
