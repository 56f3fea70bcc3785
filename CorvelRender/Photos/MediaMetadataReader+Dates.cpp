/*
 * Turns the date texts of a photo into an instant and says which source fixed its time zone. The
 * civil time is first parsed as though it were UTC, then the zone's offset east of UTC is
 * subtracted from it. captureTime() tries the written offset, then the difference from the GPS
 * stamp, then the computer's zone, while exifDate() skips the GPS step. A civil time that cannot
 * be parsed gives no date, but an unreadable offset or stamp merely passes the choice to the next
 * source.
 */
#include "CorvelRender/Photos/MediaMetadataReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Platform/ZonedCalendar.h"

// A photo's capture time from its texts: EXIF's civil time, its offset or
// the zone its GPS stamp gives, else this computer's.

namespace corvel::MediaMetadataReader {

namespace {

std::optional<int> twoDigits(std::string_view text, std::size_t at, std::size_t length = 2)
{
    // Signs and spaces are refused below, so a field must be digits throughout; the year is read
    // with a length of 4.
    if (at + length > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY:MM:DD HH:MM:SS" (or with "-" and "T") as a civil time read as UTC.
std::optional<Date> civilTime(std::string_view dateTime, std::string_view subSeconds)
{
    // The length test comes first because the others index up to position 16. Both date separators
    // must be the same, and text after the 19th character is ignored.
    if (dateTime.size() < 19 || (dateTime[4] != ':' && dateTime[4] != '-') || dateTime[7] != dateTime[4]
        || (dateTime[10] != ' ' && dateTime[10] != 'T') || dateTime[13] != ':' || dateTime[16] != ':')
        return std::nullopt;
    const auto year = twoDigits(dateTime, 0, 4);
    const auto month = twoDigits(dateTime, 5);
    const auto day = twoDigits(dateTime, 8);
    const auto hour = twoDigits(dateTime, 11);
    const auto minute = twoDigits(dateTime, 14);
    const auto second = twoDigits(dateTime, 17);
    // Year 0 refuses the blank "0000:00:00 00:00:00", and second 60 admits a leap second. The day
    // is not checked against its month.
    if (!year || !month || !day || !hour || !minute || !second || *year == 0 || *month < 1 || *month > 12
        || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    double fraction = 0;
    double scale = 0.1;
    for (char c : subSeconds) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        // "25" adds 0.2 and 0.05, so leading zeros count and the number of digits is free.
        fraction += (c - '0') * scale;
        scale /= 10;
    }
    return UtcCalendar::date(*year, *month, *day, *hour, *minute, *second + fraction);
}

// "+HH:MM", "+HHMM", "+HH" or "Z": seconds east of UTC.
std::optional<int> offsetSeconds(std::string_view offset)
{
    while (!offset.empty() && offset.back() == ' ')
        offset.remove_suffix(1);
    if (offset == "Z")
        return 0;
    if (offset.size() < 3 || (offset[0] != '+' && offset[0] != '-'))
        return std::nullopt;
    const auto hours = twoDigits(offset, 1);
    std::optional<int> minutes = 0;
    if (offset.size() == 6 && offset[3] == ':')
        minutes = twoDigits(offset, 4);
    else if (offset.size() == 5)
        minutes = twoDigits(offset, 3);
    else if (offset.size() != 3)
        return std::nullopt;
    if (!hours || !minutes || *hours > 14 || *minutes > 59)
        return std::nullopt;
    // "+0530" gives 19800 and "-03:30" gives -12600.
    return (*hours * 3600 + *minutes * 60) * (offset[0] == '-' ? -1 : 1);
}

Date inComputerZone(Date civil)
{
    // The civil time of the system's zone, at the offset in force then.
    const ZonedCalendar zone = ZonedCalendar::current();
    // The offset is needed at the instant, which is not known yet. The first pass looks it up as
    // if the civil time were UTC, and the second corrects it near a clock change.
    Date instant = addSeconds(civil, -zone.offsetAt(civil));
    instant = addSeconds(civil, -zone.offsetAt(instant));
    return instant;
}

} // namespace

std::optional<Date> exifDate(std::string_view dateTime, std::string_view subSeconds, std::string_view offset)
{
    const auto civil = civilTime(dateTime, subSeconds);
    if (!civil)
        return std::nullopt;
    if (const auto east = offsetSeconds(offset))
        return addSeconds(*civil, -*east);
    return inComputerZone(*civil);
}

std::optional<CaptureTime> captureTime(const CaptureTexts& texts)
{
    const auto civil = civilTime(texts.dateTime, texts.subSeconds);
    if (!civil)
        return std::nullopt;
    if (const auto east = offsetSeconds(texts.offset))
        return CaptureTime{addSeconds(*civil, -*east), PhotoDateSource::offset};
    // The limit of 86401 leaves room for a stamp within a leap second.
    if (texts.gpsSeconds && std::isfinite(*texts.gpsSeconds) && *texts.gpsSeconds >= 0 && *texts.gpsSeconds < 86401) {
        if (const auto day = civilTime(texts.gpsDate.substr(0, std::min<std::size_t>(10, texts.gpsDate.size()))
                                           + " 00:00:00",
                                       "")) {
            const Date gps = addSeconds(*day, *texts.gpsSeconds);
            const double east = secondsSince1970(*civil) - secondsSince1970(gps);
            // Within a day of the civil time: the stamp's zone, to the quarter hour.
            if (std::abs(east) <= 86400) {
                // A civil time of 14:03:00 against a stamp of 12:02:30 is 7230 s ahead; that
                // rounds to 8 quarters, or 7200 s, and the photo is dated 12:03:00 UTC. The
                // rounding absorbs the delay between the satellite fix and the picture.
                const double quarters = std::round(east / 900) * 900;
                if (std::abs(quarters) <= 14 * 3600)
                    return CaptureTime{addSeconds(*civil, -quarters), PhotoDateSource::gpsStamp};
            }
        }
    }
    return CaptureTime{inComputerZone(*civil), PhotoDateSource::computerZone};
}


} // namespace corvel::MediaMetadataReader
