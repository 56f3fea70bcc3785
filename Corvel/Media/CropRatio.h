#pragma once
// The picture formats of the photo and video editors' crop frames, and what
// a format gives: the aspect lock of the frame and the crop it starts from.
// A crop is a rectangle in normalised picture coordinates: x and width are
// fractions of the picture's width, y and height of its height, the origin
// at the top-left corner, y downwards. Pure; any thread.

#include <QRectF>

#include <optional>
#include <span>
#include <string_view>

#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

/// Declared in the order of the format picker's segments.
enum class CropRatio { r16x9, r1x1, r9x16, original, free };

std::string_view rawValue(CropRatio ratio) noexcept;
template <> std::optional<CropRatio> fromRawValue<CropRatio>(std::string_view text);
template <> std::span<const CropRatio> allCases<CropRatio>();

/// "16:9", "1:1", "9:16", "Original", "Libre".
std::string_view label(CropRatio ratio) noexcept;

/// Width ÷ height the format asks for; `original` takes the picture's own
/// and `free` none.
std::optional<double> targetAspect(CropRatio ratio, double pictureAspect) noexcept;

/// The frame's lock in normalised units (normalised width ÷ normalised
/// height): the target aspect over the picture's; nothing for `free`.
std::optional<double> normalizedAspect(CropRatio ratio, double pictureAspect) noexcept;

/// The largest crop of that lock centred in the picture; (0.05, 0.05, 0.9,
/// 0.9) without a lock.
QRectF firstCrop(std::optional<double> normalizedAspect) noexcept;

} // namespace corvel
