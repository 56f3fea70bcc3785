// When a photo was taken, as the camera meant it: the offset written with
// the time (with or without a colon), else the zone the photo's GPS UTC stamp
// gives, else this computer's zone, and where the date came from; the date
// tags after DateTimeOriginal (DateTimeDigitized, IFD0 DateTime, XMP
// exif:DateTimeOriginal, XMP photoshop:DateCreated) read in that order from real files; GPS unsigned
// rationals beyond 2^31 read as what they are; a photo without a zone of its
// own read in its outing's zone, an undated one attached by hand dated by its file.

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelRender/Media/VideoProbe.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "CorvelRender/Photos/PlaceZone.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZoneScope.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using Reader = MediaMetadataReader::CaptureTexts;
using Source = PhotoDateSource;

constexpr double kDatesTime = 1718000000; // 2024-06-10 06:13:20 UTC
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
        {"offset with a colon", {"2024:06:10 08:13:20", "", "+02:00", "", {}}, kDatesTime, Source::offset},
        {"offset without a colon", {"2024:06:10 08:13:20", "", "+0200", "", {}}, kDatesTime, Source::offset},
        {"negative half-hour offset", {"2024:06:10 00:43:20", "5", "-0530", "", {}}, kDatesTime + 0.5, Source::offset},
        {"offset of hours only", {"2024:06:10 09:13:20", "", "+03", "", {}}, kDatesTime, Source::offset},
        {"UTC written Z", {"2024:06:10 06:13:20", "", "Z", "", {}}, kDatesTime, Source::offset},
        {"the offset wins over the GPS stamp", {"2024:06:10 08:13:20", "", "+02:00", "2024:06:10", sixThirteen - 3600},
         kDatesTime, Source::offset},
        // New York's civil time, its GPS fix 5 s older than the shot: the zone to the quarter hour.
        {"no offset, a GPS stamp", {"2024:06:10 02:13:25", "", "", "2024:06:10", sixThirteen}, kDatesTime + 5,
         Source::gpsStamp},
        {"no offset, a GPS stamp of the day before (UTC)",
         {"2024:06:10 01:30:00", "", "", "2024:06:09", 23.5 * 3600}, kDatesTime - sixThirteen - 1800, Source::gpsStamp},
        {"an offset that cannot be read is none", {"2024:06:10 10:13:20", "", "+2:00", "2024:06:10", sixThirteen},
         kDatesTime, Source::gpsStamp},
        {"a GPS stamp three days off", {"2024:06:10 08:13:20", "", "", "2024:06:07", sixThirteen}, kDatesTime,
         Source::computerZone},
        {"a GPS stamp without its date", {"2024:06:10 08:13:20", "", "", "", sixThirteen}, kDatesTime, Source::computerZone},
        {"no offset, no GPS", {"2024:06:10 08:13:20", "", "", "", {}}, kDatesTime, Source::computerZone},
        {"XMP's form of a date", {"2024-06-10T08:13:20", "", "", "", {}}, kDatesTime, Source::computerZone},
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
    EXPECT_EQ(MediaMetadataReader::exifDate("2024:06:10 08:13:20", "", "+0200"), dateFromSeconds(kDatesTime));
}

TEST(PhotoDates, TheComputersZoneIsTheLastResort)
{
    // The same photo on a computer set to UTC: read as UTC, unless the photo says otherwise.
    const test::TimeZoneScope utc("UTC");
    EXPECT_EQ(MediaMetadataReader::captureTime({"2024:06:10 08:13:20", "", "", "", {}}),
              (MediaMetadataReader::CaptureTime{dateFromSeconds(kDatesTime + 7200), Source::computerZone}));
    EXPECT_EQ(MediaMetadataReader::captureTime({"2024:06:10 08:13:20", "", "", "2024:06:10", sixThirteen}),
              (MediaMetadataReader::CaptureTime{dateFromSeconds(kDatesTime), Source::gpsStamp}));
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
         kDatesTime + 1, Source::offset},
        {"IFD0 DateTime alone, no offset", "ifd0.jpg",
         [](Exiv2::ExifData& exif, Exiv2::XmpData&) { exif["Exif.Image.DateTime"] = "2024:06:10 08:13:22"; }, kDatesTime + 2,
         Source::computerZone},
        {"XMP photoshop:DateCreated alone", "xmp.jpg",
         [](Exiv2::ExifData&, Exiv2::XmpData& xmp) { xmp["Xmp.photoshop.DateCreated"] = "2024-06-10T09:13:23+03:00"; },
         kDatesTime + 3, Source::offset},
        {"XMP in a PNG (a screenshot)", "screen.png",
         [](Exiv2::ExifData&, Exiv2::XmpData& xmp) { xmp["Xmp.photoshop.DateCreated"] = "2024-06-10T08:13:24"; },
         kDatesTime + 4, Source::computerZone},
        {"DateTimeOriginal before DateTimeDigitized before DateTime", "order.jpg",
         [](Exiv2::ExifData& exif, Exiv2::XmpData& xmp) {
             exif["Exif.Image.DateTime"] = "2024:06:11 08:00:00";
             exif["Exif.Photo.DateTimeDigitized"] = "2024:06:12 08:00:00";
             exif["Exif.Photo.DateTimeOriginal"] = "2024:06:10 08:13:25";
             xmp["Xmp.photoshop.DateCreated"] = "2024-06-13T08:00:00Z";
         },
         kDatesTime + 5, Source::computerZone},
        {"DateTimeDigitized before DateTime", "digitizedFirst.jpg",
         [](Exiv2::ExifData& exif, Exiv2::XmpData&) {
             exif["Exif.Image.DateTime"] = "2024:06:11 08:00:00";
             exif["Exif.Photo.DateTimeDigitized"] = "2024:06:10 08:13:26";
         },
         kDatesTime + 6, Source::computerZone},
        {"the GPS UTC stamp of the file", "gps.jpg",
         [](Exiv2::ExifData& exif, Exiv2::XmpData&) {
             exif["Exif.Photo.DateTimeOriginal"] = "2024:06:10 15:13:27"; // Tokyo's civil time
             exif["Exif.GPSInfo.GPSDateStamp"] = "2024:06:10";
             auto stamp = Exiv2::Value::create(Exiv2::unsignedRational);
             stamp->read("6/1 13/1 27/1");
             exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSTimeStamp"), stamp.get());
         },
         kDatesTime + 7, Source::gpsStamp},
        {"XMP exif:DateTimeOriginal before photoshop:DateCreated", "xmpOriginal.jpg",
         [](Exiv2::ExifData&, Exiv2::XmpData& xmp) {
             xmp["Xmp.exif.DateTimeOriginal"] = "2024-06-10T10:13:28+04:00";
             xmp["Xmp.photoshop.DateCreated"] = "2024-06-13T08:00:00Z";
         },
         kDatesTime + 8, Source::offset},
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
    EXPECT_EQ(*video->creationDate, dateFromSeconds(kDatesTime));
    EXPECT_EQ(video->dateSource, Source::utc);
}

// An iPhone writes the capture's civil time with its zone under its own key;
// the container's creation time is that of the file's writing, in UTC. The
// iPhone's is read first, its zone kept.
TEST(PhotoDates, AnIphoneClipsOwnCreationDateIsReadWithItsZone)
{
    ASSERT_TRUE(test::haveFFmpeg());
    test::TempDir dir;
    struct Case {
        const char* apple;
        const char* container;
        double seconds;
        Source source;
    };
    for (const Case& c : {Case{"2024-06-10T08:13:20+0200", "2024-06-10T06:14:02Z", kDatesTime, Source::offset},
                          Case{"2024-06-09T23:43:20-06:30", "", kDatesTime, Source::offset},
                          Case{"not a date", "2024-06-10T06:13:20Z", kDatesTime, Source::utc},
                          Case{"", "2024-06-10T06:13:20Z", kDatesTime, Source::utc}}) {
        SCOPED_TRACE(c.apple);
        test::ClipFields clip;
        clip.seconds = 0.2;
        clip.audio.clear();
        clip.appleCreationDate = c.apple;
        clip.creationTime = c.container;
        const fs::path path = dir / "IMG_0001.MOV";
        test::writeClip(path, clip);
        const auto video = MediaMetadataReader::read(path, PhotoMediaType::video);
        ASSERT_TRUE(video && video->creationDate);
        EXPECT_EQ(*video->creationDate, dateFromSeconds(c.seconds));
        EXPECT_EQ(video->dateSource, c.source);
    }
    EXPECT_EQ(VideoProbe::writtenOffset("2024-06-10T08:13:20+0200"), 7200);
    EXPECT_EQ(VideoProbe::writtenOffset("2024-06-09T23:43:20-06:30"), -23400);
    EXPECT_EQ(VideoProbe::writtenOffset("2024-06-10T06:13:20Z"), 0);
    EXPECT_EQ(VideoProbe::writtenOffset("2024-06-10T06:13:20"), std::nullopt);
}

TEST(PhotoDates, AZonelessPhotoIsReadInItsOutingsZone)
{
    // The reference places of the zone database name the zone of a place.
    const std::vector<std::pair<Coordinate, const char*>> places{
        {{48.86, 2.35}, "Europe/Paris"},
        {{40.71, -74.0}, "America/New_York"}, // Manhattan
        {{-33.87, 151.2}, "Australia/Sydney"},
        {{35.68, 139.7}, "Asia/Tokyo"},
    };
    for (const auto& [where, zone] : places)
        EXPECT_EQ(PlaceZone::zoneNameAt(where), zone) << zone;
    EXPECT_EQ(PlaceZone::offsetAt({45.92, 6.87}, dateFromSeconds(kDatesTime)), 7200);         // summer time
    EXPECT_EQ(PlaceZone::offsetAt({45.92, 6.87}, dateFromSeconds(kDatesTime - 180 * 86400)), 3600);

    // Back from the Alps on a laptop set to New York: a camera that writes
    // neither offset nor GPS time took these at 08:13 and 08:43, Alps time.
    const test::TimeZoneScope newYork("America/New_York");
    test::TempDir dir;
    PhotoLibrary::Options options;
    options.folders = {dir / "Photos"};
    options.indexFile = dir / "PhotoLibrary.sqlite";
    fs::create_directories(options.folders.front());
    auto zoneless = [](std::string when) {
        test::ExifFields fields;
        fields.dateTimeOriginal = std::move(when);
        return fields;
    };
    test::writeJpeg(dir / "Photos" / "A.JPG", 8, 8, zoneless("2024:06:10 08:13:20"));
    test::writeJpeg(dir / "Photos" / "B.JPG", 8, 8, zoneless("2024:06:10 08:43:20"));
    test::ExifFields own = zoneless("2024:06:10 08:23:20");
    own.offset = "+02:00";
    test::writeJpeg(dir / "Photos" / "C.JPG", 8, 8, own);
    // Undated, attached by hand.
    test::writeJpeg(dir / "Photos" / "D.JPG", 8, 8);
    PhotoLibrary library(options);
    library.rescan();

    // The index keeps the computer's reading (New York: six hours later).
    const auto read = library.assetsNamed("A.JPG");
    ASSERT_EQ(read.size(), 1U);
    EXPECT_EQ(read[0].creationDate, dateFromSeconds(kDatesTime + 6 * 3600));
    EXPECT_EQ(read[0].dateSource, Source::computerZone);

    // An hour's outing from 06:13 UTC above Chamonix finds them at their true time.
    std::vector<TrackPoint> track(2);
    track[0].latitude = track[1].latitude = 45.92;
    track[0].longitude = track[1].longitude = 6.87;
    track[0].timestamp = dateFromSeconds(kDatesTime);
    track[1].timestamp = dateFromSeconds(kDatesTime + 3600);
    const auto found = PhotoLibraryService::fetchOutingAssets(library, dateFromSeconds(kDatesTime), dateFromSeconds(kDatesTime + 3600), track);
    std::vector<std::tuple<std::string, std::optional<Date>, Source>> got;
    for (const PhotoAsset& item : found)
        got.emplace_back(item.fileName, item.creationDate, item.dateSource);
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::optional<Date>, Source>>{
                       {"A.JPG", dateFromSeconds(kDatesTime), Source::placeZone},
                       {"C.JPG", dateFromSeconds(kDatesTime + 600), Source::offset},
                       {"B.JPG", dateFromSeconds(kDatesTime + 1800), Source::placeZone}}));
    // The same outing in New York would find nothing: the photos are not New York's.
    for (TrackPoint& p : track) {
        p.latitude = 40.71;
        p.longitude = -74.0;
    }
    const auto there = PhotoLibraryService::fetchOutingAssets(library, dateFromSeconds(kDatesTime), dateFromSeconds(kDatesTime + 3600), track);
    ASSERT_EQ(there.size(), 1U);
    EXPECT_EQ(there[0].fileName, "C.JPG");

    // The undated photo attached by hand is dated by its file, said so, under its undated key.
    std::error_code ignored;
    fs::last_write_time(dir / "Photos" / "D.JPG", fs::file_time_type::clock::now() - std::chrono::hours(1), ignored);
    const Date modified = dateFromSeconds(static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
        fs::file_time_type::clock::to_sys(fs::last_write_time(dir / "Photos" / "D.JPG")).time_since_epoch()).count()));
    const std::vector<MediaPlacement> placements{{"D.JPG", std::nullopt, std::nullopt, std::nullopt, false, true}};
    const auto attached = PhotoLibraryService::fetchAttachedAssets(library, placements, {});
    ASSERT_EQ(attached.size(), 1U);
    EXPECT_EQ(attached[0].dateSource, Source::modificationTime);
    ASSERT_TRUE(attached[0].creationDate);
    EXPECT_NEAR(secondsSince1970(*attached[0].creationDate), secondsSince1970(modified), 1.0);
    EXPECT_EQ(PhotoLibraryService::mediaKey(attached[0]), MediaPlacement::key("D.JPG", std::nullopt));
}

} // namespace
} // namespace corvel
