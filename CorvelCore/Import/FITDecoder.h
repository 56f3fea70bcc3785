#pragma once
// The container layer of the FIT reader: file header, record headers,
// definition and data messages, base types with their invalid values and
// compressed timestamps. FITParser drives it and turns messages into a track.
//
// Records, the bulk of a file, are read through field positions resolved once
// per definition, straight into numbers; the other messages go through the
// general list of values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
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
/// FIT times below this count seconds from the device's power-on (its system
/// time), not from the epoch; a timestamp correlation message ties them to UTC.
inline constexpr std::uint64_t fitSystemTimeLimit = 0x10000000;

/// One decoded field: integer (signed types), unsigned, real, string or raw bytes.
using FITRaw = std::vector<std::uint8_t>;
using FITValue = std::variant<std::int64_t, std::uint64_t, double, std::string, FITRaw>;

/// A number of any of the three numeric kinds; strings and bytes never count.
std::optional<double> fitNumber(const FITValue& value) noexcept;
/// An unsigned value below `limit`; other kinds give nothing.
std::optional<std::uint64_t> fitUnsignedBelow(const FITValue& value, std::uint64_t limit) noexcept;

/// The first element of a numeric field, without allocation: what a FITValue
/// of a numeric kind holds, or `absent` (the type's invalid value, a float
/// that is not finite, a field shorter than its type), or `other` for the
/// string and byte types.
struct FITNumber {
    enum class Kind : std::uint8_t { absent, integer, unsignedInteger, real, other };
    Kind kind = Kind::absent;
    union {
        std::uint64_t bits = 0; ///< the unsigned value, or the integer's two's complement
        double real;            ///< the value of a float
    };

    /// As `fitNumber`.
    std::optional<double> number() const noexcept
    {
        switch (kind) {
        case Kind::integer: return static_cast<double>(static_cast<std::int64_t>(bits));
        case Kind::unsignedInteger: return static_cast<double>(bits);
        case Kind::real: return real;
        case Kind::absent:
        case Kind::other: break;
        }
        return std::nullopt;
    }
    /// As `fitUnsignedBelow`.
    std::optional<std::uint64_t> unsignedBelow(std::uint64_t limit) const noexcept
    {
        if (kind == Kind::unsignedInteger && bits < limit)
            return bits;
        return std::nullopt;
    }
};

struct FITFieldDefinition {
    std::uint8_t fieldNumber = 0;
    std::uint8_t size = 0;     ///< bytes
    std::uint8_t baseType = 0; ///< for a developer field, its developer data index
};

/// The fields of a record message the track is made of, and the timestamp
/// that any message may carry.
enum class FITRecordField : std::uint8_t {
    timestamp,
    latitude,
    longitude,
    altitude,
    enhancedAltitude,
    heartRate,
    cadence,
    power,
};
inline constexpr std::size_t fitRecordFieldCount = 8;

/// Where one field lies in a data message.
struct FITFieldSlot {
    std::uint32_t offset = 0;
    std::uint8_t size = 0;     ///< 0: the message has no such number
    std::uint8_t baseType = 0; ///< its low five bits: a numeric type
};

/// How one integer field of a record is read: its bytes, sign and the raw
/// value that marks it invalid. A width of 0: the message has no such field.
struct FITIntegerSlot {
    std::uint32_t offset = 0;
    std::uint8_t width = 0;
    bool isSigned = false;
    std::uint32_t invalid = 0;
};

struct FITDefinition {
    std::uint16_t globalMessageNumber = 0;
    bool bigEndian = false;
    std::vector<FITFieldDefinition> fields;
    std::vector<FITFieldDefinition> developerFields;
    /// Bytes of one data message, developer fields included.
    std::size_t messageSize = 0;
    /// By FITRecordField: the record fields of a record definition, and the
    /// timestamp of any definition; only the fields of a numeric type with
    /// all the bytes of one element (any other reads as absent).
    std::array<FITFieldSlot, fitRecordFieldCount> fieldSlots{};
    /// The FITRecordField numbers of the filled slots.
    std::array<std::uint8_t, fitRecordFieldCount> filledSlots{};
    std::size_t filledSlotCount = 0;
    /// A field number listed twice: the later valid value counts, which only
    /// the general list of values tells.
    bool repeatsAField = false;
    /// The FITRecordField bits of the slots filled from developer fields,
    /// which the general list of values does not hold.
    std::uint8_t developerSlots = 0;
    /// Every filled slot is an integer of at most four bytes (an unsigned one
    /// for the timestamp) and no field is listed twice: the shape of nearly
    /// every record, read through `integerSlots` without the general kinds.
    bool integerRecord = false;
    std::array<FITIntegerSlot, fitRecordFieldCount> integerSlots{};

    const FITFieldSlot& slot(FITRecordField field) const noexcept { return fieldSlots[static_cast<std::size_t>(field)]; }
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

/// The record fields of one message, by FITRecordField.
using FITRecordValues = std::array<FITNumber, fitRecordFieldCount>;

/// A developer field that its field description says stands for a record
/// field of the profile (its native field), as some applications write the
/// heart rate.
struct FITDeveloperStandIn {
    std::uint8_t developerIndex = 0;
    std::uint8_t fieldNumber = 0;
    std::uint8_t baseType = 0;
    FITRecordField field = FITRecordField::heartRate;
};

struct FITDecoder {
    std::span<const std::uint8_t> data;
    std::size_t offset = 0;
    std::size_t dataEndOffset = 0;
    /// The latest full time of the file in seconds since the FIT epoch (a
    /// message's timestamp field, or the time of a record); the base of
    /// compressed timestamps. Whole seconds, so counted exactly as integers.
    std::optional<std::uint64_t> lastTime;
    /// The earliest time a record was given: the reader looks for times
    /// counted from the device's power-on only when one is below the limit.
    std::uint64_t earliestRecordTime = std::numeric_limits<std::uint64_t>::max();
    /// The file holds less than its header announces: `dataEndOffset` is
    /// where its bytes end.
    bool cut = false;
    /// The developer fields described so far that stand for record fields;
    /// a definition read later takes them into its slots.
    std::vector<FITDeveloperStandIn> standIns;
    /// The longest data message (after its header byte) of the definitions
    /// read so far: a reader that holds a window of the file keeps that much
    /// ahead of `offset`.
    std::size_t longestMessageSize = 0;

    explicit FITDecoder(std::span<const std::uint8_t> bytes) : data(bytes) {}

    /// Checks the header and sets `offset`, `dataEndOffset` and `cut`; throws FITParseError.
    void readHeader();
    /// What a file's header says: its own size and that of the data area that
    /// follows it, as far as the file holds it.
    struct Header {
        std::size_t size;
        std::uint64_t dataSize;
        bool cut; ///< the file ends before the data area it announces
    };
    /// Checks the header among a file's first bytes (14 are enough) against
    /// the file's whole size, before the rest is read. Throws FITParseError as
    /// `readHeader`.
    static Header checkHeader(std::span<const std::uint8_t> head, std::uint64_t fileSize);
    /// Takes a field description message's values: a developer field whose
    /// native field is a record field we read stands for it from then on.
    void describeDeveloperField(const FITValues& values);
    /// Reads a definition message body at `offset`; throws `truncated`.
    FITDefinition readDefinition(bool hasDeveloperData);
    /// The bytes of a data message of `definition` at `offset`, which moves
    /// past them; throws `truncated` when they run past the data area.
    const std::uint8_t* takeMessage(const FITDefinition& definition)
    {
        // Inline: it runs once for every message of the file.
        if (definition.messageSize > dataEndOffset - offset) [[unlikely]]
            throwTruncated();
        const std::uint8_t* message = data.data() + offset;
        offset += definition.messageSize;
        return message;
    }
    [[noreturn]] static void throwTruncated();
    /// The values of a data message taken by `takeMessage` (`values` cleared first).
    static void readMessage(const FITDefinition& definition, const std::uint8_t* message, FITValues& values);
    /// The record fields of a data message taken by `takeMessage`.
    static FITRecordValues readRecord(const FITDefinition& definition, const std::uint8_t* message) noexcept;
    /// Reads a record message taken by `takeMessage`, of a definition that
    /// lists no field twice: its time becomes the base of later compressed
    /// times, and its point goes to the end of `points` (the caller makes room
    /// first: it chooses how the list grows) or, without a position, its
    /// sample to `samples`.
    void takeRecord(const FITDefinition& definition, const std::uint8_t* message,
                    std::optional<std::uint8_t> timeOffset, std::vector<TrackPoint>& points,
                    std::vector<SensorSample>& samples);
    /// As `takeRecord`, from fields already read.
    void takeRecordValues(const FITRecordValues& values, std::optional<std::uint8_t> timeOffset,
                          std::vector<TrackPoint>& points, std::vector<SensorSample>& samples);
    /// The record fields among general values.
    static FITRecordValues recordValues(const FITValues& values) noexcept;
    /// The same, with the developer fields of `definition` that stand for record fields.
    static FITRecordValues recordValues(const FITDefinition& definition, const std::uint8_t* message,
                                        const FITValues& values) noexcept;

    /// The first element of a field, or nothing when it holds its type's
    /// invalid value or, for a float, a value that is not finite.
    static std::optional<FITValue> decodeValue(std::span<const std::uint8_t> bytes, std::uint8_t baseType,
                                               bool bigEndian);
    /// As `decodeValue`, for the numeric types.
    static FITNumber decodeNumber(const std::uint8_t* bytes, std::size_t size, std::uint8_t baseType,
                                  bool bigEndian) noexcept;
    static std::optional<std::uint16_t> readUInt16(std::span<const std::uint8_t> bytes, bool bigEndian) noexcept;
    static std::optional<std::uint32_t> readUInt32(std::span<const std::uint8_t> bytes, bool bigEndian) noexcept;
    static std::optional<std::uint64_t> readUInt64(std::span<const std::uint8_t> bytes, bool bigEndian) noexcept;

    /// The time of a compressed-timestamp header with a five-bit `timeOffset`
    /// after `last`: a step of 0 to 31 seconds.
    static Date compressedTime(Date last, std::uint8_t timeOffset) noexcept;
    /// The same on seconds since the FIT epoch.
    static std::uint64_t compressedSeconds(std::uint64_t last, std::uint8_t timeOffset) noexcept
    {
        return last + ((static_cast<std::uint64_t>(timeOffset) - last) & 31);
    }

    /// The time of a message in seconds since the FIT epoch: its timestamp
    /// field, else a compressed header's offset (none for a normal header)
    /// after `lastTime`.
    static std::optional<std::uint64_t> messageTime(const FITNumber& timestamp, std::optional<std::uint8_t> timeOffset,
                                                    std::optional<std::uint64_t> lastTime) noexcept;

    /// A track point from a record's fields at `time`; nothing without both
    /// coordinates or with a position off the globe (latitude beyond ±90,
    /// longitude beyond ±180).
    static std::optional<TrackPoint> makeTrackPoint(const FITRecordValues& values, std::optional<std::uint64_t> time);
    /// A sensor sample from a record without a position; it needs a time and one reading.
    static std::optional<SensorSample> makeSensorSample(const FITRecordValues& values,
                                                        std::optional<std::uint64_t> time);
    /// The activity hint of a FIT sport and sub-sport number.
    static std::string sportName(std::uint8_t sport, std::optional<std::uint8_t> subSport);
    /// The creator name of a FIT manufacturer number, when it is one we name.
    static std::optional<std::string> manufacturerName(std::uint32_t manufacturer);
};

} // namespace corvel
