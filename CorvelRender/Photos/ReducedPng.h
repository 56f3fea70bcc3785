#pragma once
// A PNG read row by row into a picture of the size asked, for pictures too
// large to be decoded whole (Qt's reader of a reduced PNG takes every pixel
// through its own conversions: 1.6 s for 200 megapixels). Only the rows of
// the file's width and one row of sums are held; each picture row averages
// every column of a few of the rows it covers, spread over them. Interlaced
// files are refused: their passes need the whole picture. Blocking.

#include <filesystem>
#include <optional>

#include <QImage>
#include <QSize>

namespace corvel {

/// The PNG at `size` (smaller than the file's own), RGB32 or, with an alpha
/// channel, ARGB32; nothing when it cannot be read or is interlaced.
std::optional<QImage> readReducedPng(const std::filesystem::path& path, QSize size);

} // namespace corvel
