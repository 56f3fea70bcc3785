#pragma once
// Small real-looking photos and videos written by the tests: JPEGs whose
// EXIF date, offset, sub-seconds and GPS position are set through exiv2, and
// short H.264 clips made by the ffmpeg program; ffprobe reads them back.

#include <QColor>
#include <QImage>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Json.h"

namespace corvel::test {

struct ExifFields {
    std::string dateTimeOriginal; ///< "YYYY:MM:DD HH:MM:SS"; empty: none
    std::string subSeconds;
    std::string offset;           ///< "+02:00"; empty: none
    std::optional<double> latitude;
    std::optional<double> longitude;
    int orientation = 0;          ///< 0: none
};

/// A JPEG of `width` × `height` filled with `colour`, with these EXIF fields.
void writeJpeg(const std::filesystem::path& path, int width, int height, const ExifFields& exif = {},
               QColor colour = QColor(40, 120, 200));
/// A JPEG of this picture, with these EXIF fields and, when not null,
/// `preview` as its EXIF thumbnail (the camera's reduced copy).
void writeJpeg(const std::filesystem::path& path, const QImage& picture, const ExifFields& exif = {},
               const QImage& preview = QImage());

/// A baseline JPEG of `size` in one flat colour, written block by block (200
/// megapixels in a few megabytes and milliseconds), with these EXIF fields
/// and, when not null, `preview` as its EXIF thumbnail.
void writeFlatJpeg(const std::filesystem::path& path, QSize size, QColor colour, const ExifFields& exif = {},
                   const QImage& preview = QImage());
/// A PNG of `size` in one flat colour: one band of rows compressed once and
/// repeated (200 megapixels in under a megabyte and a few milliseconds).
void writeFlatPng(const std::filesystem::path& path, QSize size, QColor colour);

/// A HEIC photo of `width` × `height` encoded by libheif, red, with these
/// EXIF fields and, when `thumbnailSide` is set, a green thumbnail of its own
/// fitted in that side; false when libheif has no HEVC encoder.
bool writeHeic(const std::filesystem::path& path, int width, int height, const ExifFields& exif,
               int thumbnailSide = 0);

/// A raw photo as cameras and phones write a DNG (a TIFF): a 32 × 24
/// thumbnail first, the raw picture of `raw` pixels (16-bit CFA, noise of
/// `seed`), and, when not null, `preview` as a JPEG reduced copy; the date
/// and orientation of `exif`.
void writeDng(const std::filesystem::path& path, QSize raw, unsigned seed, const ExifFields& exif,
              const QImage& preview = QImage());

struct ClipFields {
    int width = 320;
    int height = 240;
    double seconds = 1;
    int rotate = 0;                 ///< the old "rotate" tag of the video stream
    std::string creationTime;       ///< RFC 3339; empty: none
    std::string appleCreationDate;  ///< com.apple.quicktime.creationdate, as iPhones write it; empty: none
    std::string location;           ///< ISO 6709; empty: none
    std::string audio = "aac";      ///< an FFmpeg audio encoder; empty: no sound
    bool redCorner = true;          ///< a red top-left quarter on blue, to tell turns apart
};

/// An H.264 clip made with the ffmpeg program.
void writeClip(const std::filesystem::path& path, const ClipFields& fields = {});
/// A sound-only file.
void writeAudioOnly(const std::filesystem::path& path);

/// ffprobe's JSON of the file's streams (with their side data) and format.
Json probe(const std::filesystem::path& path);
/// The first frame as the ffmpeg program shows it (turned upright).
QImage firstFrameByFFmpeg(const std::filesystem::path& path);

/// Whether ffmpeg and ffprobe can be run.
bool haveFFmpeg();

/// "YYYY:MM:DD HH:MM:SS" of the instant in UTC, as EXIF writes it (with the offset "+00:00").
std::string exifDate(Date instant);
/// The instant in UTC as a video's creation time ("YYYY-MM-DDTHH:MM:SSZ").
std::string rfc3339(Date instant);

/// An external disk for the test's life: a small tmpfs (mounting needs root)
/// that holds the disk's files, plugged at a mount point by a bind mount and
/// unplugged by unmounting it, the mount point left as an empty folder as
/// under /media. The mount point's device is the disk's while it is plugged.
class PluggableDisk {
public:
    PluggableDisk(std::filesystem::path content, std::filesystem::path mountPoint);
    ~PluggableDisk();
    PluggableDisk(const PluggableDisk&) = delete;
    PluggableDisk& operator=(const PluggableDisk&) = delete;
    /// The disk could be made (else `why()` says why not).
    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    /// Where the disk's files are written, plugged or not.
    const std::filesystem::path& content() const { return content_; }
    bool plug();
    bool unplug();

private:
    std::filesystem::path content_;
    std::filesystem::path mountPoint_;
    bool ready_ = false;
    bool plugged_ = false;
    std::string why_;
};

} // namespace corvel::test
