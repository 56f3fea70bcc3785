#pragma once
// FFmpeg pictures to Qt images and back through swscale. swscale writes its
// vectors whole, past the last pixel of a line, so every buffer it writes
// into here is a frame of FFmpeg's own (lines aligned to 64 bytes, padded at
// the end) that the image then shares or is copied from. YUV is read with
// the picture's own matrix and range; written as BT.709, limited range. An
// HDR picture (PQ or HLG transfer, BT.2020 primaries) is tone-mapped to SDR
// BT.709 on the way, its reference white made white.

#include <QImage>
#include <QRect>
#include <QSize>

#include "CorvelRender/Media/MediaHandles.h"

namespace corvel {

namespace FramePictures {

/// A frame of `format` (an AVPixelFormat) and size, its lines aligned and
/// padded for swscale; null when it cannot be made.
AVFramePtr allocate(int format, int width, int height);

/// The matrix (an AVColorSpace) a YUV frame was made with: its tag, else
/// BT.601 for standard definition and BT.709 above it.
int matrixOf(const AVFrame& frame) noexcept;
/// The same from a stream's tag (an AVColorSpace) and picture size.
int matrixOf(int colorspace, int width, int height) noexcept;
/// True when a YUV frame uses the full 0–255 range (its tag, or a JPEG pixel format).
bool fullRangeOf(const AVFrame& frame) noexcept;

/// The frame's picture scaled to `size`, as RGB32 (ARGB32 when the frame has
/// alpha). `scaler` is the caller's cached context.
/// A PQ or HLG frame is tone-mapped to SDR BT.709 (opaque).
/// Null when the frame or the size cannot be converted.
QImage toImage(const AVFrame& frame, QSize size, SwsContextPtr& scaler, int swsFlags);

/// `area` of `image` (clipped to it) as a padded RGB32 frame for swscale to read.
AVFramePtr fromImage(const QImage& image, QRect area);

/// Makes an RGB to YUV context write BT.709 with limited range; false when it cannot.
bool writeBt709(SwsContext* scaler) noexcept;
/// Writes a 32-bit picture (RGB32 or ARGB32, alpha ignored, of the frame's
/// size, both even) into a YUV 4:2:0 frame as BT.709 with limited range, each
/// chroma sample the mean of its 2 × 2 pixels. swscale's generic path does the
/// same with a dither of its own at several times the cost, which a film pays
/// at every frame.
void writeBt709(const QImage& picture, AVFrame& yuv420p) noexcept;
/// The same over `area` only, grown to even corners.
void writeBt709(const QImage& picture, AVFrame& yuv420p, QRect area) noexcept;
/// `area` (grown to even corners) of one YUV 4:2:0 frame into another.
void copyYuv420(const AVFrame& from, AVFrame& to, QRect area) noexcept;
/// Tags a frame as BT.709 (primaries, transfer, matrix), limited range.
void tagBt709(AVFrame& frame) noexcept;

} // namespace FramePictures
} // namespace corvel
