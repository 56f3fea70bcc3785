#pragma once
// The vocabulary of a film's shape: its quality (pixel height), its format
// (aspect), the transition of its inserts and the inset sizes. Plain values;
// each enumeration is stored as its case name (`rawValue`) and listed in the
// order of the pickers (`allCases`).

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

enum class VideoQuality { hd720, fullHD1080 };
enum class VideoFormat { landscape, square, portrait };
enum class MediaTransition { none, fade, zoom, slide };
enum class VideoInsetSize { small, medium, large };

std::string_view rawValue(VideoQuality value) noexcept;
std::string_view rawValue(VideoFormat value) noexcept;
std::string_view rawValue(MediaTransition value) noexcept;
template <> std::optional<VideoQuality> fromRawValue<VideoQuality>(std::string_view text);
template <> std::optional<VideoFormat> fromRawValue<VideoFormat>(std::string_view text);
template <> std::optional<MediaTransition> fromRawValue<MediaTransition>(std::string_view text);
template <> std::span<const VideoQuality> allCases<VideoQuality>();
template <> std::span<const VideoFormat> allCases<VideoFormat>();
template <> std::span<const MediaTransition> allCases<MediaTransition>();
template <> std::span<const VideoInsetSize> allCases<VideoInsetSize>();

/// "HD (720p)", "Full HD (1080p)".
std::string_view label(VideoQuality value) noexcept;
/// 720 or 1080 pixels.
int baseHeight(VideoQuality value) noexcept;
/// "Paysage 16:9", "Carré 1:1", "Portrait 9:16".
std::string_view label(VideoFormat value) noexcept;
/// Reference width over reference height: 1280/720, 1, 720/1280.
double aspectRatio(VideoFormat value) noexcept;
/// (width, height) for a base height: the long side is round(h × 16 / 9),
/// halves away from zero, made even by adding 1 when odd.
std::pair<int, int> pixelSize(VideoFormat value, int baseHeight) noexcept;
/// "Aucune", "Fondu", "Zoom", "Glissement".
std::string_view label(MediaTransition value) noexcept;
/// "Petite", "Moyenne", "Grande".
std::string_view label(VideoInsetSize value) noexcept;
/// The two fractions of a size (0.42/0.46, 0.60/0.66, 0.95/0.95).
std::pair<double, double> fractions(VideoInsetSize value) noexcept;

} // namespace corvel
