#include "CorvelCore/Import/FITDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "CorvelCore/Import/FITProfile.h"

namespace corvel {

namespace {

using fitprofile::numericWidth;
using fitprofile::recordField;

constexpr double semicircleToDegrees = 180.0 / 2147483648.0;
constexpr std::uint64_t below32Bits = std::uint64_t(1) << 32;

template <std::size_t Width>
std::uint64_t load(const std::uint8_t* p, bool bigEndian) noexcept
{
    using Word = std::conditional_t<Width == 2, std::uint16_t, std::conditional_t<Width == 4, std::uint32_t, std::uint64_t>>;
    static_assert(sizeof(Word) == Width);
    Word v;
    std::memcpy(&v, p, Width);
    if (bigEndian != (std::endian::native == std::endian::big)) {
        if constexpr (Width == 2)
            v = __builtin_bswap16(v);
        else if constexpr (Width == 4)
            v = __builtin_bswap32(v);
        else
            v = __builtin_bswap64(v);
    }
    return v;
}

template <std::size_t Width>
std::uint64_t signExtend(std::uint64_t v) noexcept
{
    constexpr unsigned shift = static_cast<unsigned>(64 - 8 * Width);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v << shift) >> shift);
}

FITNumber unsignedNumber(std::uint64_t v) noexcept
{
    FITNumber n;
    n.kind = FITNumber::Kind::unsignedInteger;
    n.bits = v;
    return n;
}
FITNumber integerNumber(std::uint64_t twosComplement) noexcept
{
    FITNumber n;
    n.kind = FITNumber::Kind::integer;
    n.bits = twosComplement;
    return n;
}
FITNumber realNumber(double v) noexcept
{
    // A float that is not a number, or infinite, measures nothing: one such
    // sample would make every figure of the track NaN or infinite.
    FITNumber n;
    if (std::isfinite(v)) {
        n.kind = FITNumber::Kind::real;
        n.real = v;
    }
    return n;
}
FITNumber otherNumber() noexcept
{
    FITNumber n;
    n.kind = FITNumber::Kind::other;
    return n;
}

// The first element of a numeric `type` (low five bits) whose bytes are all
// there: the body of FITDecoder::decodeNumber, inlined where records are read.
[[gnu::always_inline]] inline FITNumber numberAt(const std::uint8_t* bytes, std::uint8_t type, bool bigEndian) noexcept
{
    switch (type) {
    case 0: // enum
    case 2: // uint8
        return bytes[0] == 0xff ? FITNumber{} : unsignedNumber(bytes[0]);
    case 1: // sint8
        return bytes[0] == 0x7f ? FITNumber{} : integerNumber(signExtend<1>(bytes[0]));
    case 3: { // sint16
        const auto v = load<2>(bytes, bigEndian);
        return v == 0x7fff ? FITNumber{} : integerNumber(signExtend<2>(v));
    }
    case 4: { // uint16
        const auto v = load<2>(bytes, bigEndian);
        return v == 0xffff ? FITNumber{} : unsignedNumber(v);
    }
    case 5: { // sint32
        const auto v = load<4>(bytes, bigEndian);
        return v == 0x7fffffff ? FITNumber{} : integerNumber(signExtend<4>(v));
    }
    case 6: { // uint32
        const auto v = load<4>(bytes, bigEndian);
        return v == 0xffffffff ? FITNumber{} : unsignedNumber(v);
    }
    case 8: // float32
        return realNumber(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(load<4>(bytes, bigEndian)))));
    case 9: // float64
        return realNumber(std::bit_cast<double>(load<8>(bytes, bigEndian)));
    case 10: // uint8z
        return bytes[0] == 0 ? FITNumber{} : unsignedNumber(bytes[0]);
    case 11: { // uint16z
        const auto v = load<2>(bytes, bigEndian);
        return v == 0 ? FITNumber{} : unsignedNumber(v);
    }
    case 12: { // uint32z
        const auto v = load<4>(bytes, bigEndian);
        return v == 0 ? FITNumber{} : unsignedNumber(v);
    }
    case 14: // sint64
        return integerNumber(load<8>(bytes, bigEndian));
    case 15: // uint64
    case 16: // uint64z
        return unsignedNumber(load<8>(bytes, bigEndian));
    default: return otherNumber();
    }
}

[[gnu::always_inline]] inline const FITNumber& field(const FITRecordValues& values, FITRecordField f) noexcept
{
    return values[static_cast<std::size_t>(f)];
}

[[gnu::always_inline]] inline std::optional<double> degrees(const FITNumber& n) noexcept
{
    if (n.kind == FITNumber::Kind::integer)
        return static_cast<double>(static_cast<std::int64_t>(n.bits)) * semicircleToDegrees;
    if (const auto u = n.unsignedBelow(std::uint64_t(1) << 63))
        return static_cast<double>(*u) * semicircleToDegrees;
    return std::nullopt;
}

// A record's altitude field in metres: scale 5, offset 500.
constexpr double altitudeMetres(double raw) noexcept { return raw / 5.0 - 500.0; }

// The raw 0, −500 m exactly, is what devices write before their barometer
// settles: no altitude, as an absent field.
[[gnu::always_inline]] inline std::optional<double> altitude(const FITRecordValues& values) noexcept
{
    auto raw = field(values, FITRecordField::altitude).number();
    if (!raw || *raw == 0)
        raw = field(values, FITRecordField::enhancedAltitude).number();
    if (!raw || *raw == 0)
        return std::nullopt;
    return altitudeMetres(*raw);
}

// One integer field, and whether it holds a value rather than its invalid
// one: what numberAt and then FITNumber::number give for these types, before
// the double.
struct IntegerField {
    std::int64_t value;
    bool present;
};
[[gnu::always_inline]] inline IntegerField integerAt(const std::uint8_t* message, const FITIntegerSlot& slot,
                                                     bool bigEndian) noexcept
{
    if (slot.width == 0)
        return {0, false};
    const std::uint8_t* p = message + slot.offset;
    std::uint32_t raw;
    std::int64_t value;
    if (slot.width == 4) {
        raw = static_cast<std::uint32_t>(load<4>(p, bigEndian));
        value = slot.isSigned ? static_cast<std::int32_t>(raw) : static_cast<std::int64_t>(raw);
    } else if (slot.width == 2) {
        raw = static_cast<std::uint32_t>(load<2>(p, bigEndian));
        value = slot.isSigned ? static_cast<std::int16_t>(raw) : static_cast<std::int64_t>(raw);
    } else {
        raw = p[0];
        value = slot.isSigned ? static_cast<std::int8_t>(raw) : static_cast<std::int64_t>(raw);
    }
    return {value, raw != slot.invalid};
}

// What OptionalAltitude stores for a record's raw altitude, worked out on
// integers: raw / 5 − 500 metres is a whole number of millimetres, which the
// double's rounding on the way never moves, clamped as the codec clamps.
constexpr OptionalAltitude storedAltitude(std::int64_t raw) noexcept
{
    constexpr std::int64_t limit = 2'000'000'000; // ±2,000 km
    return OptionalAltitude::fromStored(static_cast<std::int32_t>(std::clamp<std::int64_t>(raw * 200 - 500'000, -limit, limit)));
}

// What a whole-number field stores for an integer: clamped to 0 … the largest
// value but one, the largest marking absence.
template <class Optional>
constexpr Optional storedWhole(IntegerField f) noexcept
{
    using Raw = typename Optional::Raw;
    constexpr auto largest = static_cast<std::int64_t>(std::numeric_limits<Raw>::max()) - 1;
    if (!f.present)
        return std::nullopt;
    return Optional::fromStored(static_cast<Raw>(std::clamp<std::int64_t>(f.value, 0, largest)));
}

// The body of FITDecoder::readRecord, inlined where records are read.
[[gnu::always_inline]] inline FITRecordValues recordAt(const FITDefinition& definition,
                                                       const std::uint8_t* message) noexcept
{
    FITRecordValues values;
    for (std::size_t k = 0; k < definition.filledSlotCount; ++k) {
        const std::size_t i = definition.filledSlots[k];
        const FITFieldSlot& slot = definition.fieldSlots[i];
        values[i] = numberAt(message + slot.offset, slot.baseType, definition.bigEndian);
    }
    return values;
}

// The point of a record's fields at `time`, put at the end of a point list or
// into an empty optional; false without both coordinates or with a position
// off the globe.
template <typename Into>
[[gnu::always_inline]] inline bool appendTrackPoint(const FITRecordValues& values, std::optional<std::uint64_t> time,
                                                    Into& into)
{
    const auto latitude = degrees(field(values, FITRecordField::latitude));
    const auto longitude = degrees(field(values, FITRecordField::longitude));
    if (!latitude || !longitude)
        return false;
    // A position off the globe is a broken sample, not a place: kept, it
    // would throw every distance of the track.
    if (std::fabs(*latitude) > 90.0 || std::fabs(*longitude) > 180.0)
        return false;
    TrackPoint point{*latitude,
                     *longitude,
                     altitude(values),
                     time ? std::optional<Date>(fitDate(*time)) : std::nullopt,
                     field(values, FITRecordField::heartRate).number(),
                     field(values, FITRecordField::cadence).number(),
                     field(values, FITRecordField::power).number()};
    if constexpr (std::is_same_v<Into, std::optional<TrackPoint>>)
        into.emplace(point);
    else
        into.push_back(point);
    return true;
}

FITNumber numberOf(const FITValue& value) noexcept
{
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return integerNumber(static_cast<std::uint64_t>(*i));
    if (const auto* u = std::get_if<std::uint64_t>(&value))
        return unsignedNumber(*u);
    if (const auto* d = std::get_if<double>(&value))
        return realNumber(*d);
    return otherNumber();
}

} // namespace

std::optional<double> fitNumber(const FITValue& value) noexcept { return numberOf(value).number(); }

std::optional<std::uint64_t> fitUnsignedBelow(const FITValue& value, std::uint64_t limit) noexcept
{
    return numberOf(value).unsignedBelow(limit);
}

FITRecordValues FITDecoder::readRecord(const FITDefinition& definition, const std::uint8_t* message) noexcept
{
    return recordAt(definition, message);
}

void FITDecoder::takeRecord(const FITDefinition& definition, const std::uint8_t* message,
                            std::optional<std::uint8_t> timeOffset, std::vector<TrackPoint>& points,
                            std::vector<SensorSample>& samples)
{
    if (!definition.integerRecord) {
        takeRecordValues(recordAt(definition, message), timeOffset, points, samples);
        return;
    }
    const auto read = [&](FITRecordField f) {
        return integerAt(message, definition.integerSlots[static_cast<std::size_t>(f)], definition.bigEndian);
    };
    const IntegerField latitude = read(FITRecordField::latitude);
    const IntegerField longitude = read(FITRecordField::longitude);
    const double lat = static_cast<double>(latitude.value) * semicircleToDegrees;
    const double lon = static_cast<double>(longitude.value) * semicircleToDegrees;
    if (!latitude.present || !longitude.present || std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0) {
        // No point: the general reading tells a sample.
        takeRecordValues(recordAt(definition, message), timeOffset, points, samples);
        return;
    }
    const IntegerField timestamp = read(FITRecordField::timestamp);
    std::optional<std::uint64_t> time;
    if (timestamp.present)
        time = static_cast<std::uint64_t>(timestamp.value);
    else if (timeOffset && lastTime)
        time = compressedSeconds(*lastTime, *timeOffset);
    if (time) {
        lastTime = time;
        earliestRecordTime = std::min(earliestRecordTime, *time);
    }
    IntegerField altitudeField = read(FITRecordField::altitude);
    if (!altitudeField.present || altitudeField.value == 0)
        altitudeField = read(FITRecordField::enhancedAltitude);
    const bool hasAltitude = altitudeField.present && altitudeField.value != 0;
    // Written field by field where it lies: a point put together on the
    // stack and copied whole was read back in 16-byte halves before its
    // narrow fields had been stored, which stalled every record.
    TrackPoint& point = points.emplace_back();
    point.latitude = lat;
    point.longitude = lon;
    if (hasAltitude)
        point.altitude = storedAltitude(altitudeField.value);
    if (time)
        point.timestamp = fitDate(*time);
    point.heartRate = storedWhole<OptionalBeats>(read(FITRecordField::heartRate));
    point.cadence = storedWhole<OptionalCadence>(read(FITRecordField::cadence));
    point.power = storedWhole<OptionalWatts>(read(FITRecordField::power));
}

void FITDecoder::takeRecordValues(const FITRecordValues& values, std::optional<std::uint8_t> timeOffset,
                                  std::vector<TrackPoint>& points, std::vector<SensorSample>& samples)
{
    const auto time = messageTime(field(values, FITRecordField::timestamp), timeOffset, lastTime);
    if (time) {
        lastTime = time;
        earliestRecordTime = std::min(earliestRecordTime, *time);
    }
    if (!appendTrackPoint(values, time, points))
        if (auto sample = makeSensorSample(values, time))
            samples.push_back(*sample);
}

FITRecordValues FITDecoder::recordValues(const FITValues& values) noexcept
{
    FITRecordValues fields;
    constexpr std::array<std::uint8_t, fitRecordFieldCount> numbers{253, 0, 1, 2, 78, 3, 4, 7};
    for (const std::uint8_t number : numbers)
        if (const FITValue* v = values.find(number))
            fields[static_cast<std::size_t>(*recordField(number))] = numberOf(*v);
    return fields;
}

FITRecordValues FITDecoder::recordValues(const FITDefinition& definition, const std::uint8_t* message,
                                         const FITValues& values) noexcept
{
    FITRecordValues fields = recordValues(values);
    for (std::size_t i = 0; i < fitRecordFieldCount; ++i)
        if ((definition.developerSlots >> i) & 1u) {
            const FITFieldSlot& slot = definition.fieldSlots[i];
            fields[i] = numberAt(message + slot.offset, slot.baseType, definition.bigEndian);
        }
    return fields;
}

FITNumber FITDecoder::decodeNumber(const std::uint8_t* bytes, std::size_t size, std::uint8_t baseType,
                                   bool bigEndian) noexcept
{
    const auto type = static_cast<std::uint8_t>(baseType & 0x1f);
    const std::size_t width = numericWidth(type);
    if (width == 0)
        return otherNumber();
    if (size < width) // shorter than its type
        return {};
    return numberAt(bytes, type, bigEndian);
}

Date FITDecoder::compressedTime(Date last, std::uint8_t timeOffset) noexcept
{
    // Whole seconds since the FIT epoch, taken in full: a time pushed past
    // 2^32 seconds by compressed steps must still work.
    const auto seconds = static_cast<std::int64_t>(std::floor(secondsSince1970(last) - fitEpochSeconds));
    const auto step = (static_cast<std::int64_t>(timeOffset) - seconds) & 31;
    return addSeconds(last, static_cast<double>(step));
}

std::optional<std::uint64_t> FITDecoder::messageTime(const FITNumber& timestamp, std::optional<std::uint8_t> timeOffset,
                                                     std::optional<std::uint64_t> lastTime) noexcept
{
    if (const auto s = timestamp.unsignedBelow(below32Bits))
        return *s;
    if (timeOffset && lastTime)
        return compressedSeconds(*lastTime, *timeOffset);
    return std::nullopt;
}

std::optional<TrackPoint> FITDecoder::makeTrackPoint(const FITRecordValues& values, std::optional<std::uint64_t> time)
{
    std::optional<TrackPoint> point;
    if (!appendTrackPoint(values, time, point))
        return std::nullopt;
    return point;
}

std::optional<SensorSample> FITDecoder::makeSensorSample(const FITRecordValues& values,
                                                         std::optional<std::uint64_t> time)
{
    if (!time)
        return std::nullopt;
    SensorSample sample{fitDate(*time), field(values, FITRecordField::heartRate).number(), altitude(values),
                        field(values, FITRecordField::cadence).number(), field(values, FITRecordField::power).number()};
    if (!sample.hasValues())
        return std::nullopt;
    return sample;
}

} // namespace corvel
