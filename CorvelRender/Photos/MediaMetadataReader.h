#pragma once
// What the index keeps of a photo or video file, read from the file itself:
// the capture time of a photo and where it comes from, its EXIF GPS position
// (exiv2; HEIC through libheif), the container's creation time and ISO 6709
// location of a video (libavformat), and the displayed pixel size.
//
// A photo's time is the first of EXIF DateTimeOriginal, DateTimeDigitized,
// IFD0 DateTime (each with its own sub-seconds and offset), XMP
// exif:DateTimeOriginal and XMP photoshop:DateCreated. Its zone is the offset written with it ("+02:00" or
// "+0200"); else the one the photo's GPS UTC stamp gives, when the stamp lies
// within a day of the civil time; else this computer's zone.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel {

struct MediaMetadata {
    PhotoMediaType mediaType = PhotoMediaType::unknown;
    int pixelWidth = 0;
    int pixelHeight = 0;
    double duration = 0;
    std::optional<Date> creationDate;
    PhotoDateSource dateSource = PhotoDateSource::none;
    std::optional<Coordinate> location;
};

namespace MediaMetadataReader {

/// The kind a file name's extension announces (case-insensitive); unknown
/// for a file the library does not list.
PhotoMediaType mediaTypeOfName(std::string_view fileName) noexcept;
/// True for the HEIF family (".heic", ".heif").
bool isHeifName(std::string_view fileName) noexcept;
/// True for a raw picture the library lists (".dng").
bool isRawName(std::string_view fileName) noexcept;
/// True for the TIFF family (".tif", ".tiff", and ".dng", a TIFF).
bool isTiffName(std::string_view fileName) noexcept;

/// Silences exiv2's warnings and readies its XMP parser for several
/// threads; once, before any exiv2 read (the readers here call it).
void prepareExiv2();

/// Whether the library files of this kind are read with is installed
/// (FFmpeg for videos, libheif for the HEIF images).
bool libraryInstalled(PhotoMediaType type);

/// Reads the file's metadata; nothing when it cannot be read as its kind.
/// A photo without a readable date or position has none. Thread-safe.
/// Throws MissingLibrary when the library its kind is read with (libheif,
/// FFmpeg) is not installed.
std::optional<MediaMetadata> read(const std::filesystem::path& path, PhotoMediaType type);

/// EXIF "YYYY:MM:DD HH:MM:SS" with an optional sub-second text ("2" is
/// 0.2 s) and offset ("+02:00" or "+0200"); without an offset, the civil time
/// is read in the system's time zone. Nothing for a malformed or blank date.
std::optional<Date> exifDate(std::string_view dateTime, std::string_view subSeconds, std::string_view offset);

/// The texts a photo's time is made of.
struct CaptureTexts {
    std::string dateTime;   ///< "YYYY:MM:DD HH:MM:SS" (XMP's "YYYY-MM-DDTHH:MM:SS" too)
    std::string subSeconds; ///< "2" is 0.2 s
    std::string offset;     ///< "+02:00", "+0200", "Z"; empty: none written
    std::string gpsDate;    ///< GPSDateStamp "YYYY:MM:DD"; empty: none
    std::optional<double> gpsSeconds; ///< GPSTimeStamp, seconds into that UTC day
};
struct CaptureTime {
    Date date;
    PhotoDateSource source = PhotoDateSource::none;
    friend bool operator==(const CaptureTime&, const CaptureTime&) = default;
};
/// The instant of those texts and where its zone came from; nothing for a
/// malformed or blank date. The GPS stamp gives the zone, to the quarter hour
/// (the last fix may be late by a few minutes; zones are whole quarters).
std::optional<CaptureTime> captureTime(const CaptureTexts& texts);

} // namespace MediaMetadataReader
} // namespace corvel
