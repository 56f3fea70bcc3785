#pragma once
// The container layer of the FIT reader: file header, record headers,
// definition and data messages, base types with their invalid values and
// compressed timestamps. FITParser drives it and turns messages into a track.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "CorvelCore/Import/FITParseError.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/SensorSample.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

/// Seconds from 1970-01-01 UTC to the FIT epoch, 1989-12-31 00:00:00 UTC.
inline constexpr double fitEpochSeconds = 631065600.0;
/// A FIT date: the epoch plus an unsigned count of seconds.
inline Date fitDate(std::uint64_t seconds) noexcept
{
    return dateFromSeconds(fitEpochSeconds + static_cast<double>(seconds));
}

/// One decoded field: integer (signed types), unsigned, real, string or raw bytes.
using FITRaw = std::vector<std::uint8_t>;
using FITValue = std::variant<std::int64_t, std::uint64_t, double, std::string, FITRaw>;

/// A number of any of the three numeric kinds; strings and bytes never count.
std::optional<double> fitNumber(const FITValue& value) noexcept;
/// An unsigned value below `limit`; other kinds give nothing.
std::optional<std::uint64_t> fitUnsignedBelow(const FITValue& value, std::uint64_t limit) noexcept;

struct FITFieldDefinition {
    std::uint8_t fieldNumber = 0;
    std::uint8_t size = 0;     ///< bytes
    std::uint8_t baseType = 0; ///< for a developer field, its developer data index (unused)
};

struct FITDefinition {
    std::uint16_t globalMessageNumber = 0;
    bool bigEndian = false;
    std::vector<FITFieldDefinition> fields;
    std::vector<FITFieldDefinition> developerFields;
};

/// The values of one data message by field number; an invalid field is absent
/// and a field number listed twice keeps the later value. Held in a short list:
/// a message has a few dozen fields at most.
class FITValues {
public:
    void clear() noexcept { values_.clear(); }
    void set(std::uint8_t field, FITValue value);
    const FITValue* find(std::uint8_t field) const noexcept;
    std::size_t size() const noexcept { return values_.size(); }

private:
    std::vector<std::pair<std::uint8_t, FITValue>> values_;
};

struct FITDecoder {
    std::span<const std::uint8_t> data;
    std::size_t offset = 0;
    std::size_t dataEndOffset = 0;
    /// The latest full time of the file (a message's timestamp field, or the
    /// time of a record); the base of compressed timestamps.
    std::optional<Date> lastTimestamp;

    explicit FITDecoder(std::span<const std::uint8_t> bytes) : data(bytes) {}

    /// Checks the header and sets `offset` and `dataEndOffset`; throws FITParseError.
    void readHeader();
    /// Reads a definition message body at `offset`; throws `truncated`.
    FITDefinition readDefinition(bool hasDeveloperData);
    /// Reads a data message body at `offset` into `values` (cleared first).
    void readMessage(const FITDefinition& definition, FITValues& values);

    /// The first element of a field, or nothing when it holds its type's invalid value.
    static std::optional<FITValue> decodeValue(std::span<const std::uint8_t> bytes, std::uint8_t baseType,
                                               bool bigEndian);
    static std::optional<std::uint16_t> readUInt16(std::span<const std::uint8_t> bytes, bool bigEndian) noexcept;
    static std::optional<std::uint32_t> readUInt32(std::span<const std::uint8_t> bytes, bool bigEndian) noexcept;
    static std::optional<std::uint64_t> readUInt64(std::span<const std::uint8_t> bytes, bool bigEndian) noexcept;

    /// The time of a compressed-timestamp header with a five-bit `timeOffset`
    /// after `last`: a step of 0 to 31 seconds.
    static Date compressedTime(Date last, std::uint8_t timeOffset) noexcept;

    /// A track point from a record's values; nothing without both coordinates.
    /// `timeOffset` is the compressed header's offset, none for a normal header.
    static std::optional<TrackPoint> makeTrackPoint(const FITValues& values, std::optional<std::uint8_t> timeOffset,
                                                    std::optional<Date> lastTimestamp);
    /// A sensor sample from a record without a position; it needs a time and one reading.
    static std::optional<SensorSample> makeSensorSample(const FITValues& values,
                                                        std::optional<std::uint8_t> timeOffset,
                                                        std::optional<Date> lastTimestamp);
    /// The activity hint of a FIT sport and sub-sport number.
    static std::string sportName(std::uint8_t sport, std::optional<std::uint8_t> subSport);
    /// The creator name of a FIT manufacturer number, when it is one we name.
    static std::optional<std::string> manufacturerName(std::uint32_t manufacturer);
};

} // namespace corvel
