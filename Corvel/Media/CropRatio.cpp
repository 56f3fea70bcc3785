/*
 * Gives each picture format its text forms and its aspect, and derives a starting crop from that
 * aspect. The aspect passes through three steps: targetAspect is the real width over height,
 * normalizedAspect divides it by the picture's own so that it applies to fractions, and firstCrop
 * centres the largest crop of that shape. An empty aspect means free proportions.
 */
#include "Corvel/Media/CropRatio.h"

#include <array>
#include <cmath>

namespace corvel {

namespace {
// Both allCases and fromRawValue read this array, so a format left out of it can be neither listed
// nor parsed.
constexpr std::array<CropRatio, 5> cases{CropRatio::r16x9, CropRatio::r1x1, CropRatio::r9x16, CropRatio::original,
                                         CropRatio::free};
}

std::string_view rawValue(CropRatio ratio) noexcept
{
    switch (ratio) {
    case CropRatio::r16x9: return "r16x9";
    case CropRatio::r1x1: return "r1x1";
    case CropRatio::r9x16: return "r9x16";
    case CropRatio::original: return "original";
    case CropRatio::free: return "free";
    }
    return "original";
}

template <> std::optional<CropRatio> fromRawValue<CropRatio>(std::string_view text)
{
    for (CropRatio ratio : cases)
        if (rawValue(ratio) == text)
            return ratio;
    return std::nullopt;
}

template <> std::span<const CropRatio> allCases<CropRatio>() { return cases; }

std::string_view label(CropRatio ratio) noexcept
{
    switch (ratio) {
    case CropRatio::r16x9: return "16:9";
    case CropRatio::r1x1: return "1:1";
    case CropRatio::r9x16: return "9:16";
    case CropRatio::original: return "Original";
    case CropRatio::free: return "Libre";
    }
    return "Original";
}

std::optional<double> targetAspect(CropRatio ratio, double pictureAspect) noexcept
{
    switch (ratio) {
    case CropRatio::r16x9: return 16.0 / 9.0;
    case CropRatio::r1x1: return 1.0;
    case CropRatio::r9x16: return 9.0 / 16.0;
    case CropRatio::original: return pictureAspect;
    case CropRatio::free: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> normalizedAspect(CropRatio ratio, double pictureAspect) noexcept
{
    if (ratio == CropRatio::original)
        return 1.0; // the picture's aspect over itself, whatever it is
    const auto target = targetAspect(ratio, pictureAspect);
    if (!target)
        return std::nullopt;
    // A picture without a usable aspect is taken as square.
    const double picture = std::isfinite(pictureAspect) && pictureAspect > 0 ? pictureAspect : 1.0;
    // For 16:9 on a 4:3 picture this is 1.7778 / 1.3333 = 1.3333: the crop must be wider in
    // fractions than it is high.
    return *target / picture;
}

QRectF firstCrop(std::optional<double> normalizedAspect) noexcept
{
    // Zero, negative and non-finite locks are treated like no lock, which keeps 1 / n and the
    // sizes below finite.
    if (!normalizedAspect || !std::isfinite(*normalizedAspect) || *normalizedAspect <= 0)
        return QRectF(0.05, 0.05, 0.9, 0.9);
    const double n = *normalizedAspect;
    // The longer side takes the full 1. With n = 1.3333 the crop is 1 × 0.75 starting at y =
    // 0.125, which on 4000 × 3000 pixels is 4000 × 2250, or 16:9.
    const double width = n >= 1 ? 1.0 : n;
    const double height = n >= 1 ? 1.0 / n : 1.0;
    return QRectF((1 - width) / 2, (1 - height) / 2, width, height);
}

} // namespace corvel
