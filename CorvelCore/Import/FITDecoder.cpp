#include "CorvelCore/Import/FITDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

// Profile numbers of the sub-sports that change a hint.
constexpr std::uint8_t subSportMountain = 8;
constexpr std::uint8_t subSportBackcountry = 37;
constexpr std::uint8_t subSportGravelCycling = 46;

constexpr double semicircleToDegrees = 180.0 / 2147483648.0;

std::uint64_t readUnsigned(const std::uint8_t* p, std::size_t width, bool bigEndian) noexcept
{
    std::uint64_t v = 0;
    if (bigEndian) {
        for (std::size_t i = 0; i < width; ++i)
            v = (v << 8) | p[i];
    } else {
        for (std::size_t i = width; i-- > 0;)
            v = (v << 8) | p[i];
    }
    return v;
}

std::int64_t signExtend(std::uint64_t v, std::size_t width) noexcept
{
    const unsigned shift = static_cast<unsigned>(64 - 8 * width);
    return static_cast<std::int64_t>(v << shift) >> shift;
}

std::optional<double> numberField(const FITValues& values, std::uint8_t field) noexcept
{
    const FITValue* v = values.find(field);
    return v ? fitNumber(*v) : std::nullopt;
}

std::optional<double> degreesField(const FITValues& values, std::uint8_t field) noexcept
{
    const FITValue* v = values.find(field);
    if (v == nullptr)
        return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(v))
        return static_cast<double>(*i) * semicircleToDegrees;
    if (const auto u = fitUnsignedBelow(*v, std::uint64_t(1) << 63))
        return static_cast<double>(*u) * semicircleToDegrees;
    return std::nullopt;
}

std::optional<double> altitudeField(const FITValues& values) noexcept
{
    auto raw = numberField(values, 2);
    if (!raw)
        raw = numberField(values, 78);
    if (!raw)
        return std::nullopt;
    return *raw / 5.0 - 500.0;
}

std::optional<Date> recordTime(const FITValues& values, std::optional<std::uint8_t> timeOffset,
                               std::optional<Date> lastTimestamp) noexcept
{
    if (const FITValue* v = values.find(253))
        if (const auto s = fitUnsignedBelow(*v, std::uint64_t(1) << 32))
            return fitDate(*s);
    if (timeOffset && lastTimestamp)
        return FITDecoder::compressedTime(*lastTimestamp, *timeOffset);
    return std::nullopt;
}

} // namespace

std::optional<double> fitNumber(const FITValue& value) noexcept
{
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&value))
        return static_cast<double>(*u);
    if (const auto* d = std::get_if<double>(&value))
        return *d;
    return std::nullopt;
}

std::optional<std::uint64_t> fitUnsignedBelow(const FITValue& value, std::uint64_t limit) noexcept
{
    if (const auto* u = std::get_if<std::uint64_t>(&value); u && *u < limit)
        return *u;
    return std::nullopt;
}

void FITValues::set(std::uint8_t field, FITValue value)
{
    for (auto& [number, held] : values_) {
        if (number == field) {
            held = std::move(value);
            return;
        }
    }
    values_.emplace_back(field, std::move(value));
}

const FITValue* FITValues::find(std::uint8_t field) const noexcept
{
    for (const auto& [number, held] : values_)
        if (number == field)
            return &held;
    return nullptr;
}

void FITDecoder::readHeader()
{
    if (data.size() < 12)
        throw FITParseError(FITParseErrorKind::headerTooShort);
    const std::uint8_t headerSize = data[0];
    if (headerSize != 12 && headerSize != 14)
        throw FITParseError(FITParseErrorKind::invalidSignature);
    if (std::memcmp(data.data() + 8, ".FIT", 4) != 0)
        throw FITParseError(FITParseErrorKind::invalidSignature);
    const std::uint64_t dataSize = readUnsigned(data.data() + 4, 4, false);
    if (headerSize + dataSize > data.size())
        throw FITParseError(FITParseErrorKind::truncated);
    offset = headerSize;
    dataEndOffset = headerSize + static_cast<std::size_t>(dataSize);
}

FITDefinition FITDecoder::readDefinition(bool hasDeveloperData)
{
    auto take = [this](std::size_t n) {
        if (n > dataEndOffset - offset)
            throw FITParseError(FITParseErrorKind::truncated);
        const std::uint8_t* p = data.data() + offset;
        offset += n;
        return p;
    };
    auto readFields = [&](std::vector<FITFieldDefinition>& into, std::size_t count) {
        const std::uint8_t* p = take(3 * count);
        into.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            into[i] = FITFieldDefinition{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    };

    FITDefinition definition;
    const std::uint8_t* fixed = take(5);
    definition.bigEndian = fixed[1] == 1;
    definition.globalMessageNumber = static_cast<std::uint16_t>(readUnsigned(fixed + 2, 2, definition.bigEndian));
    readFields(definition.fields, fixed[4]);
    if (hasDeveloperData)
        readFields(definition.developerFields, *take(1));
    return definition;
}

void FITDecoder::readMessage(const FITDefinition& definition, FITValues& values)
{
    values.clear();
    for (const auto& field : definition.fields) {
        if (field.size > dataEndOffset - offset)
            throw FITParseError(FITParseErrorKind::truncated);
        const auto bytes = data.subspan(offset, field.size);
        offset += field.size;
        if (auto value = decodeValue(bytes, field.baseType, definition.bigEndian))
            values.set(field.fieldNumber, std::move(*value));
    }
    for (const auto& field : definition.developerFields) {
        if (field.size > dataEndOffset - offset)
            throw FITParseError(FITParseErrorKind::truncated);
        offset += field.size;
    }
}

std::optional<FITValue> FITDecoder::decodeValue(std::span<const std::uint8_t> bytes, std::uint8_t baseType,
                                                bool bigEndian)
{
    const auto width = [&](std::size_t n) { return bytes.size() >= n; };
    const auto u = [&](std::size_t n) { return readUnsigned(bytes.data(), n, bigEndian); };
    switch (baseType & 0x1f) {
    case 0: // enum
    case 2: // uint8
        if (!width(1) || bytes[0] == 0xff)
            return std::nullopt;
        return FITValue(std::uint64_t(bytes[0]));
    case 1: // sint8
        if (!width(1) || bytes[0] == 0x7f)
            return std::nullopt;
        return FITValue(signExtend(bytes[0], 1));
    case 3: // sint16
        if (!width(2) || u(2) == 0x7fff)
            return std::nullopt;
        return FITValue(signExtend(u(2), 2));
    case 4: // uint16
        if (!width(2) || u(2) == 0xffff)
            return std::nullopt;
        return FITValue(u(2));
    case 5: // sint32
        if (!width(4) || u(4) == 0x7fffffff)
            return std::nullopt;
        return FITValue(signExtend(u(4), 4));
    case 6: // uint32
        if (!width(4) || u(4) == 0xffffffff)
            return std::nullopt;
        return FITValue(u(4));
    case 7: { // string: the first run of non-zero bytes
        const auto begin = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
        const auto end = std::find(begin, bytes.end(), std::uint8_t(0));
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + (begin - bytes.begin()),
                                    static_cast<std::size_t>(end - begin));
        if (text.empty() || !Text::isValidUtf8(text))
            return FITValue(std::string());
        return FITValue(std::string(text));
    }
    case 8: // float32
        if (!width(4))
            return std::nullopt;
        return FITValue(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(u(4)))));
    case 9: // float64
        if (!width(8))
            return std::nullopt;
        return FITValue(std::bit_cast<double>(u(8)));
    case 10: // uint8z
        if (!width(1) || bytes[0] == 0)
            return std::nullopt;
        return FITValue(std::uint64_t(bytes[0]));
    case 11: // uint16z
        if (!width(2) || u(2) == 0)
            return std::nullopt;
        return FITValue(u(2));
    case 12: // uint32z
        if (!width(4) || u(4) == 0)
            return std::nullopt;
        return FITValue(u(4));
    case 14: // sint64
        if (!width(8))
            return std::nullopt;
        return FITValue(static_cast<std::int64_t>(u(8)));
    case 15: // uint64
    case 16: // uint64z
        if (!width(8))
            return std::nullopt;
        return FITValue(u(8));
    default: // byte (13) and the numbers the profile leaves unused
        return FITValue(FITRaw(bytes.begin(), bytes.end()));
    }
}

std::optional<std::uint16_t> FITDecoder::readUInt16(std::span<const std::uint8_t> bytes, bool bigEndian) noexcept
{
    if (bytes.size() < 2)
        return std::nullopt;
    return static_cast<std::uint16_t>(readUnsigned(bytes.data(), 2, bigEndian));
}

std::optional<std::uint32_t> FITDecoder::readUInt32(std::span<const std::uint8_t> bytes, bool bigEndian) noexcept
{
    if (bytes.size() < 4)
        return std::nullopt;
    return static_cast<std::uint32_t>(readUnsigned(bytes.data(), 4, bigEndian));
}

std::optional<std::uint64_t> FITDecoder::readUInt64(std::span<const std::uint8_t> bytes, bool bigEndian) noexcept
{
    if (bytes.size() < 8)
        return std::nullopt;
    return readUnsigned(bytes.data(), 8, bigEndian);
}

Date FITDecoder::compressedTime(Date last, std::uint8_t timeOffset) noexcept
{
    // Whole seconds since the FIT epoch, taken in full: a time pushed past
    // 2^32 seconds by compressed steps must still work.
    const double seconds = std::floor(secondsSince1970(last) - fitEpochSeconds);
    const auto low = static_cast<std::int64_t>(std::fmod(seconds, 32.0) + 32.0) % 32;
    const auto step = ((static_cast<std::int64_t>(timeOffset & 0x1f) - low) % 32 + 32) % 32;
    return addSeconds(last, static_cast<double>(step));
}

std::optional<TrackPoint> FITDecoder::makeTrackPoint(const FITValues& values, std::optional<std::uint8_t> timeOffset,
                                                     std::optional<Date> lastTimestamp)
{
    const auto latitude = degreesField(values, 0);
    const auto longitude = degreesField(values, 1);
    if (!latitude || !longitude)
        return std::nullopt;
    return TrackPoint{*latitude,
                      *longitude,
                      altitudeField(values),
                      recordTime(values, timeOffset, lastTimestamp),
                      numberField(values, 3),
                      numberField(values, 4),
                      numberField(values, 7)};
}

std::optional<SensorSample> FITDecoder::makeSensorSample(const FITValues& values,
                                                         std::optional<std::uint8_t> timeOffset,
                                                         std::optional<Date> lastTimestamp)
{
    const auto time = recordTime(values, timeOffset, lastTimestamp);
    if (!time)
        return std::nullopt;
    SensorSample sample{*time, numberField(values, 3), altitudeField(values), numberField(values, 4),
                        numberField(values, 7)};
    if (!sample.heartRate && !sample.altitude && !sample.cadence && !sample.power)
        return std::nullopt;
    return sample;
}

std::string FITDecoder::sportName(std::uint8_t sport, std::optional<std::uint8_t> subSport)
{
    switch (sport) {
    case 1: return "running";
    case 2:
        if (subSport == subSportMountain)
            return "mountain_biking";
        if (subSport == subSportGravelCycling)
            return "gravel_cycling";
        return "cycling";
    case 4: return "fitness_equipment";
    case 5: return "swimming";
    case 10: return "training";
    case 11: return "walking";
    case 12: return "cross_country_skiing";
    case 13: return subSport == subSportBackcountry ? "backcountry_skiing" : "alpine_skiing";
    case 15: return "rowing";
    case 16: return "mountaineering";
    case 17: return "hiking";
    case 22: return "motorcycling";
    case 31: return "rock_climbing";
    case 38: return "surfing";
    case 48: return "floor_climbing";
    default: return "sport_" + std::to_string(sport);
    }
}

std::optional<std::string> FITDecoder::manufacturerName(std::uint32_t manufacturer)
{
    switch (manufacturer) {
    case 1:
    case 15: return "Garmin";
    case 23: return "Suunto";
    case 32: return "Wahoo";
    case 70: return "Sigma";
    case 89: return "TomTom";
    case 95: return "Stryd";
    case 260: return "Zwift";
    case 267: return "Bryton";
    case 282: return "Hammerhead";
    default: return std::nullopt;
    }
}

} // namespace corvel
