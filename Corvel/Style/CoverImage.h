#pragma once
// Cover photos are stored as JPEG scaled down to a longest side that depends
// on what they illustrate; a 50-megapixel photo takes long enough to decode
// and scale that it is done off the main thread.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

namespace corvel {

/// Longest side of a stored cover, per owner.
namespace CoverSide {
inline constexpr int activity = 1400;
inline constexpr int route = 1400;
inline constexpr int raid = 1600;
inline constexpr int avatar = 256;
} // namespace CoverSide

inline constexpr int coverJPEGQuality = 80;

/// The size `original` takes once its longest side is at most `longestSide`,
/// keeping its proportions; never enlarges.
QSize downscaledSize(QSize original, int longestSide);

/// The image scaled to `downscaledSize` and encoded as JPEG at quality 80.
/// Empty when the image is null or cannot be encoded.
QByteArray downscaledJPEGData(const QImage& image, int longestSide);

/// Reads an image file (or encoded bytes) and returns `downscaledJPEGData`
/// of it, off the main thread. Empty when the file is not a readable image.
QCoro::Task<QByteArray> downscaledJPEGDataFromFile(QString path, int longestSide);
QCoro::Task<QByteArray> downscaledJPEGDataFromBytes(QByteArray encoded, int longestSide);

} // namespace corvel
