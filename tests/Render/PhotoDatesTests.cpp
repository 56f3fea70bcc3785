// When a photo was taken, as the camera meant it: the offset written with
// the time (with or without a colon), else the zone the photo's GPS UTC stamp
// gives, else this computer's zone, and where the date came from; the date
// tags after DateTimeOriginal (DateTimeDigitized, IFD0 DateTime, XMP
// exif:DateTimeOriginal, XMP photoshop:DateCreated) read in that order from real files; GPS unsigned
// rationals beyond 2^31 read as what they are.

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZoneScope.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using Reader = MediaMetadataReader::CaptureTexts;
using Source = PhotoDateSource;

constexpr double T = 1718000000; // 2024-06-10 06:13:20 UTC
constexpr double sixThirteen = 6 * 3600 + 13 * 60 + 20;

struct DateCase {
    const char* name;
    Reader texts;
    std::optional<double> expected; ///< seconds since 1970; none: no date
    Source source;
};

TEST(PhotoDates, TheOffsetThenTheGpsStampThenTheComputersZone)
{
    // The computer is in Paris (UTC+2 in June): where its zone decides, 08:13:20 is T.
    const test::TimeZoneScope paris("Europe/Paris");
    const std::vector<DateCase> cases{
        {"offset with a colon", {"2024:06:10 08:13:20", "", "+02:00", "", {}}, T, Source::offset},
        {"offset without a colon", {"2024:06:10 08:13:20", "", "+0200", "", {}}, T, Source::offset},
        {"negative half-hour offset", {"2024:06:10 00:43:20", "5", "-0530", "", {}}, T + 0.5, Source::offset},
        {"offset of hours only", {"2024:06:10 09:13:20", "", "+03", "", {}}, T, Source::offset},
        {"UTC written Z", {"2024:06:10 06:13:20", "", "Z", "", {}}, T, Source::offset},
        {"the offset wins over the GPS stamp", {"2024:06:10 08:13:20", "", "+02:00", "2024:06:10", sixThirteen - 3600},
         T, Source::offset},
        // New York's civil time, its GPS fix 5 s older than the shot: the zone to the quarter hour.
        {"no offset, a GPS stamp", {"2024:06:10 02:13:25", "", "", "2024:06:10", sixThirteen}, T + 5, Source::gpsStamp},
        {"no offset, a GPS stamp of the day before (UTC)",
         {"2024:06:10 01:30:00", "", "", "2024:06:09", 23.5 * 3600}, T - sixThirteen - 1800, Source::gpsStamp},
        {"an offset that cannot be read is none", {"2024:06:10 10:13:20", "", "+2:00", "2024:06:10", sixThirteen},
         T, Source::gpsStamp},
        {"a GPS stamp three days off", {"2024:06:10 08:13:20", "", "", "2024:06:07", sixThirteen}, T,
         Source::computerZone},
        {"a GPS stamp without its date", {"2024:06:10 08:13:20", "", "", "", sixThirteen}, T, Source::computerZone},
        {"no offset, no GPS", {"2024:06:10 08:13:20", "", "", "", {}}, T, Source::computerZone},
        {"XMP's form of a date", {"2024-06-10T08:13:20", "", "", "", {}}, T, Source::computerZone},
        {"a blank date", {"    :  :     :  :  ", "", "+02:00", "", {}}, std::nullopt, Source::none},
        {"a month 13", {"2024:13:10 08:13:20", "", "+02:00", "", {}}, std::nullopt, Source::none},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto time = MediaMetadataReader::captureTime(c.texts);
        ASSERT_EQ(time.has_value(), c.expected.has_value());
        if (!time)
            continue;
        EXPECT_NEAR(secondsSince1970(time->date), *c.expected, 1e-6);
        EXPECT_EQ(time->source, c.source);
    }
    // The older entry point reads offsets the same way.
    EXPECT_EQ(MediaMetadataReader::exifDate("2024:06:10 08:13:20", "", "+0200"), dateFromSeconds(T));
}

TEST(PhotoDates, TheComputersZoneIsTheLastResort)
{
    // The same photo on a computer set to UTC: read as UTC, unless the photo says otherwise.
    const test::TimeZoneScope utc("UTC");
    EXPECT_EQ(MediaMetadataReader::captureTime({"2024:06:10 08:13:20", "", "", "", {}}),
              (MediaMetadataReader::CaptureTime{dateFromSeconds(T + 7200), Source::computerZone}));
    EXPECT_EQ(MediaMetadataReader::captureTime({"2024:06:10 08:13:20", "", "", "2024:06:10", sixThirteen}),
              (MediaMetadataReader::CaptureTime{dateFromSeconds(T), Source::gpsStamp}));
}

/// A photo with these EXIF and XMP values set through exiv2.
void writeTagged(const fs::path& path, const std::function<void(Exiv2::ExifData&, Exiv2::XmpData&)>& tag,
                 const char* format = "JPEG")
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 60));
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format));
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    tag(exif, xmp);
    file->setExifData(exif);
    file->setXmpData(xmp);
    file->writeMetadata();
}

struct TagCase {
    const char* name;
    const char* fileName;
    std::function<void(Exiv2::ExifData&, Exiv2::XmpData&)> tag;
    std::optional<double> expected;
    Source source;
};

TEST(PhotoDates, TheOtherDateTagsOfRealFilesInTheirOrder)
{
    const test::TimeZoneScope paris("Europe/Paris");
    test::TempDir dir;
    const std::vector<TagCase> cases{
        {"DateTimeDigitized alone", "digitized.jpg",
         [](Exiv2::ExifData& exif, Exiv2::XmpData&) {
             exif["Exif.Photo.DateTimeDigitized"] = "2024:06:10 08:13:21";
             exif["Exif.Photo.OffsetTimeDigitized"] = "+02:00";
         },
         T + 1, Source::offset},
        {"IFD0 DateTime alone, no offset", "ifd0.jpg",
         [](Exiv2::ExifData& exif, Exiv2::XmpData&) { exif["Exif.Image.DateTime"] = "2024:06:10 08:13:22"; }, T + 2,
         Source::computerZone},
        {"XMP photoshop:DateCreated alone", "xmp.jpg",
         [](Exiv2::ExifData&, Exiv2::XmpData& xmp) { xmp["Xmp.photoshop.DateCreated"] = "2024-06-10T09:13:23+03:00"; },
         T + 3, Source::offset},
        {"XMP in a PNG (a screenshot)", "screen.png",
         [](Exiv2::ExifData&, Exiv2::XmpData& xmp) { xmp["Xmp.photoshop.DateCreated"] = "2024-06-10T08:13:24"; },
         T + 4, Source::computerZone},
        {"DateTimeOriginal before DateTimeDigitized before DateTime", "order.jpg",
         [](Exiv2::ExifData& exif, Exiv2::XmpData& xmp) {
             exif["Exif.Image.DateTime"] = "2024:06:11 08:00:00";
             exif["Exif.Photo.DateTimeDigitized"] = "2024:06:12 08:00:00";
             exif["Exif.Photo.DateTimeOriginal"] = "2024:06:10 08:13:25";
             xmp["Xmp.photoshop.DateCreated"] = "2024-06-13T08:00:00Z";
         },
         T + 5, Source::computerZone},
        {"DateTimeDigitized before DateTime", "digitizedFirst.jpg",
         [](Exiv2::ExifData& exif, Exiv2::XmpData&) {
             exif["Exif.Image.DateTime"] = "2024:06:11 08:00:00";
             exif["Exif.Photo.DateTimeDigitized"] = "2024:06:10 08:13:26";
         },
         T + 6, Source::computerZone},
        {"the GPS UTC stamp of the file", "gps.jpg",
         [](Exiv2::ExifData& exif, Exiv2::XmpData&) {
             exif["Exif.Photo.DateTimeOriginal"] = "2024:06:10 15:13:27"; // Tokyo's civil time
             exif["Exif.GPSInfo.GPSDateStamp"] = "2024:06:10";
             auto stamp = Exiv2::Value::create(Exiv2::unsignedRational);
             stamp->read("6/1 13/1 27/1");
             exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSTimeStamp"), stamp.get());
         },
         T + 7, Source::gpsStamp},
        {"XMP exif:DateTimeOriginal before photoshop:DateCreated", "xmpOriginal.jpg",
         [](Exiv2::ExifData&, Exiv2::XmpData& xmp) {
             xmp["Xmp.exif.DateTimeOriginal"] = "2024-06-10T10:13:28+04:00";
             xmp["Xmp.photoshop.DateCreated"] = "2024-06-13T08:00:00Z";
         },
         T + 8, Source::offset},
        {"no date at all", "none.png", [](Exiv2::ExifData&, Exiv2::XmpData&) {}, std::nullopt, Source::none},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.fileName;
        writeTagged(path, c.tag, path.extension() == ".png" ? "PNG" : "JPEG");
        const auto metadata = MediaMetadataReader::read(path, PhotoMediaType::image);
        ASSERT_TRUE(metadata);
        ASSERT_EQ(metadata->creationDate.has_value(), c.expected.has_value());
        if (c.expected)
            EXPECT_NEAR(secondsSince1970(*metadata->creationDate), *c.expected, 1e-6);
        EXPECT_EQ(metadata->dateSource, c.source);
    }

    // The index keeps where each date came from.
    PhotoLibrary::Options options;
    options.folders = {dir.path()};
    options.indexFile = dir / "index" / "PhotoLibrary.sqlite";
    PhotoLibrary library(options);
    library.rescan();
    std::vector<Source> sources;
    for (const PhotoAsset& item : library.allAssets())
        if (item.fileName == "gps.jpg" || item.fileName == "ifd0.jpg" || item.fileName == "none.png")
            sources.push_back(item.dateSource);
    // Newest first, undated last.
    EXPECT_EQ(sources, (std::vector<Source>{Source::gpsStamp, Source::computerZone, Source::none}));
}

TEST(PhotoDates, GpsRationalsAreUnsigned)
{
    test::TempDir dir;
    const fs::path path = dir / "far.jpg";
    writeTagged(path, [](Exiv2::ExifData& exif, Exiv2::XmpData&) {
        exif["Exif.Photo.DateTimeOriginal"] = "2024:06:10 08:13:20";
        auto latitude = Exiv2::Value::create(Exiv2::unsignedRational);
        latitude->read("4294967295/1 0/1 0/1");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), latitude.get());
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        auto longitude = Exiv2::Value::create(Exiv2::unsignedRational);
        longitude->read("6/1 30/1 0/1");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), longitude.get());
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    });
    // Four billion degrees is off the globe: no place, rather than −1°.
    const auto far = MediaMetadataReader::read(path, PhotoMediaType::image);
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->location);

    const fs::path high = dir / "high.jpg";
    writeTagged(high, [](Exiv2::ExifData& exif, Exiv2::XmpData&) {
        auto latitude = Exiv2::Value::create(Exiv2::unsignedRational);
        latitude->read("3000000000/100000000 0/1 0/1");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), latitude.get());
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
        auto longitude = Exiv2::Value::create(Exiv2::unsignedRational);
        longitude->read("6/1 30/1 0/1");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), longitude.get());
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    });
    // A numerator past 2^31 is a large positive number, not a negative one.
    const auto south = MediaMetadataReader::read(high, PhotoMediaType::image);
    ASSERT_TRUE(south && south->location);
    EXPECT_DOUBLE_EQ(south->location->latitude, -30.0);
    EXPECT_DOUBLE_EQ(south->location->longitude, 6.5);
}

TEST(PhotoDates, AVideoNamedAsAPhotoIsNoPhoto)
{
    // exiv2 would read it as the video it is, through readers that loop over crafted files.
    ASSERT_TRUE(test::haveFFmpeg());
    test::TempDir dir;
    test::ClipFields clip;
    clip.seconds = 0.2;
    clip.audio.clear();
    clip.creationTime = "2024-06-10T06:13:20Z";
    test::writeClip(dir / "clip.mov", clip);
    fs::copy_file(dir / "clip.mov", dir / "clip.jpg");
    EXPECT_FALSE(MediaMetadataReader::read(dir / "clip.jpg", PhotoMediaType::image));
    const auto video = MediaMetadataReader::read(dir / "clip.mov", PhotoMediaType::video);
    ASSERT_TRUE(video && video->creationDate);
    EXPECT_EQ(*video->creationDate, dateFromSeconds(T));
    EXPECT_EQ(video->dateSource, Source::utc);
}

} // namespace
} // namespace corvel
