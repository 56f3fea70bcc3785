// The container side of the FIT decoder: file headers, definition messages
// and the general values of any message. The records, the bulk of a file, are
// read in FITDecoder.cpp.

#include "CorvelCore/Import/FITDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "CorvelCore/Import/FITProfile.h"
#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

using fitprofile::numericWidth;
using fitprofile::recordField;

// Only this message gets slots for fields other than the timestamp, and only its fields can be
// replaced by a developer field.
constexpr std::uint16_t messageRecord = 20;

// The caller must have checked that `width` bytes, at most 8, are there. The bytes 34 12 read as
// 0x1234 in little-endian order and as 0x3412 in big-endian order.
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

// The integer reading of a slot of a type of at most four bytes, the 64-bit
// and float types excepted.
std::optional<FITIntegerSlot> integerSlot(const FITFieldSlot& slot) noexcept
{
    const auto at = [&](std::uint8_t width, bool isSigned, std::uint32_t invalid) {
        return FITIntegerSlot{slot.offset, width, isSigned, invalid};
    };
    // The slot's type is already masked to its low five bits. The last argument is the raw pattern
    // that means no value, compared before any sign is applied. These patterns must agree with
    // numberAt, since a record can be read either way.
    switch (slot.baseType) {
    case 0: case 2: return at(1, false, 0xff);
    case 1: return at(1, true, 0x7f);
    case 3: return at(2, true, 0x7fff);
    case 4: return at(2, false, 0xffff);
    case 5: return at(4, true, 0x7fffffff);
    case 6: return at(4, false, 0xffffffff);
    case 10: return at(1, false, 0);
    case 11: return at(2, false, 0);
    case 12: return at(4, false, 0);
    default: return std::nullopt;
    }
}

} // namespace

// Keeps one entry per field number: a later value replaces an earlier one in place.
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

// Null when the field was absent or held its invalid value. The pointer leads into the held list
// and should not be kept across a later set or clear.
const FITValue* FITValues::find(std::uint8_t field) const noexcept
{
    for (const auto& [number, held] : values_)
        if (number == field)
            return &held;
    return nullptr;
}

// `head` may be just the start of the file, as the size is passed separately. The layout used here
// is the header size at byte 0, the data size at 4 and the signature at 8, hence the minimum of 12
// bytes.
FITDecoder::Header FITDecoder::checkHeader(std::span<const std::uint8_t> head, std::uint64_t fileSize)
{
    if (head.size() < 12 || fileSize < 12)
        throw FITParseError(FITParseErrorKind::headerTooShort);
    const std::uint8_t headerSize = head[0];
    if (headerSize != 12 && headerSize != 14)
        throw FITParseError(FITParseErrorKind::invalidSignature);
    if (std::memcmp(head.data() + 8, ".FIT", 4) != 0)
        throw FITParseError(FITParseErrorKind::invalidSignature);
    // The header is little-endian whatever byte order the messages declare.
    const std::uint64_t dataSize = readUnsigned(head.data() + 4, 4, false);
    // A file cut short (a watch whose battery died) is read as far as it goes.
    if (headerSize + dataSize > fileSize)
        return {headerSize, fileSize - headerSize, true};
    // Bytes after the declared data are no sign of a cut: a 14-byte header and 1,000 data bytes in
    // a file of 1,016 give 1,000, and the last two stay outside.
    return {headerSize, dataSize, false};
}

// Must run before readDefinition, which measures what is left against the two offsets set here.
void FITDecoder::readHeader()
{
    const Header header = checkHeader(data, data.size());
    offset = header.size;
    dataEndOffset = header.size + static_cast<std::size_t>(header.dataSize);
    cut = header.cut;
}

void FITDecoder::describeDeveloperField(const FITValues& values)
{
    // Field description: 0 developer data index, 1 field number, 2 base type,
    // 14 native message, 15 native field.
    const auto byte = [&](std::uint8_t number) -> std::optional<std::uint8_t> {
        if (const FITValue* v = values.find(number))
            if (const auto u = fitUnsignedBelow(*v, 256))
                return static_cast<std::uint8_t>(*u);
        return std::nullopt;
    };
    const auto index = byte(0);
    const auto number = byte(1);
    const auto baseType = byte(2);
    if (!index || !number || !baseType)
        return;
    // Done before the checks below, so a field described anew as something else stops standing in,
    // and one described twice is not listed twice.
    std::erase_if(standIns, [&](const FITDeveloperStandIn& s) {
        return s.developerIndex == *index && s.fieldNumber == *number;
    });
    // A description that names no native message is accepted; one that names another message is
    // not.
    if (const FITValue* message = values.find(14))
        if (fitUnsignedBelow(*message, 1u << 16) != std::optional<std::uint64_t>(messageRecord))
            return;
    // Only the heart rate is taken so: applications that read a heart-rate
    // strap of their own write it there.
    if (byte(15) == std::optional<std::uint8_t>(3))
        standIns.push_back({*index, *number, *baseType, FITRecordField::heartRate});
}

FITDefinition FITDecoder::readDefinition(bool hasDeveloperData)
{
    auto take = [this](std::size_t n) {
        // Compared with what is left rather than added to `offset`, which must therefore never lie
        // past the end. A part that does not fit leaves `offset` in front of it.
        if (n > dataEndOffset - offset)
            throw FITParseError(FITParseErrorKind::truncated);
        const std::uint8_t* p = data.data() + offset;
        offset += n;
        return p;
    };
    auto readFields = [&](std::vector<FITFieldDefinition>& into, std::size_t count) {
        // Each entry is three bytes: number, size and base type. For a developer field the third
        // byte is the developer data index, although it lands in `baseType`.
        const std::uint8_t* p = take(3 * count);
        into.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            into[i] = FITFieldDefinition{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    };

    FITDefinition definition;
    const std::uint8_t* fixed = take(5);
    definition.bigEndian = fixed[1] == 1;
    // The number is itself written in the message's byte order, so `bigEndian` has to be set
    // first.
    definition.globalMessageNumber = static_cast<std::uint16_t>(readUnsigned(fixed + 2, 2, definition.bigEndian));
    readFields(definition.fields, fixed[4]);
    // The developer list has its own count byte: two developer fields take 1 + 3 × 2 = 7 bytes.
    if (hasDeveloperData)
        readFields(definition.developerFields, *take(1));

    const bool record = definition.globalMessageNumber == messageRecord;
    std::array<bool, 256> listed{};
    // Offset of the current field within the message. It advances over every field, with or
    // without a slot: sizes 4, 4 and 2 put the fields at 0, 4 and 8.
    std::size_t at = 0;
    for (const auto& f : definition.fields) {
        if (listed[f.fieldNumber])
            definition.repeatsAField = true;
        listed[f.fieldNumber] = true;
        // A field of a type that holds no number, or shorter than its type,
        // reads as absent: it gets no slot.
        const auto type = static_cast<std::uint8_t>(f.baseType & 0x1f);
        const std::size_t width = numericWidth(type);
        const auto slot = recordField(f.fieldNumber);
        if (slot && (record || *slot == FITRecordField::timestamp)) {
            auto& filled = definition.fieldSlots[static_cast<std::size_t>(*slot)];
            // The first usable field takes the slot. A size above the width is an array, of which
            // only the first element is read.
            if (filled.size == 0 && width != 0 && f.size >= width) {
                filled = FITFieldSlot{static_cast<std::uint32_t>(at), f.size, type};
                // Lists the filled slots, so that recordAt visits those alone. A slot is entered
                // once, as it is no longer empty afterwards.
                definition.filledSlots[definition.filledSlotCount++] = static_cast<std::uint8_t>(*slot);
            }
        }
        at += f.size;
    }
    for (const auto& f : definition.developerFields) {
        // A developer field standing for a record field the message lacks fills its slot.
        if (record)
            for (const FITDeveloperStandIn& standIn : standIns) {
                // `baseType` is the developer data index here, see readFields.
                if (standIn.developerIndex != f.baseType || standIn.fieldNumber != f.fieldNumber)
                    continue;
                const auto type = static_cast<std::uint8_t>(standIn.baseType & 0x1f);
                const std::size_t width = numericWidth(type);
                auto& filled = definition.fieldSlots[static_cast<std::size_t>(standIn.field)];
                // The message's own fields were placed first, so a native heart rate wins over a
                // developer one.
                if (filled.size == 0 && width != 0 && f.size >= width) {
                    filled = FITFieldSlot{static_cast<std::uint32_t>(at), f.size, type};
                    definition.filledSlots[definition.filledSlotCount++] = static_cast<std::uint8_t>(standIn.field);
                    // Marks the slot for recordValues, which reads it from the message bytes
                    // because readMessage passes over developer fields.
                    definition.developerSlots |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(standIn.field));
                }
            }
        at += f.size;
    }
    definition.messageSize = at;
    longestMessageSize = std::max(longestMessageSize, at);

    // Starts true and is cleared by a single slot without an integer reading: one float field
    // sends the whole record through the general route in takeRecord.
    definition.integerRecord = record && !definition.repeatsAField;
    for (std::size_t k = 0; k < definition.filledSlotCount; ++k) {
        const std::size_t i = definition.filledSlots[k];
        const FITFieldSlot& slot = definition.fieldSlots[i];
        // A signed timestamp is refused because takeRecord casts it to an unsigned count of
        // seconds, where a negative value would become an enormous time.
        if (const auto integer = integerSlot(slot);
            integer && (i != static_cast<std::size_t>(FITRecordField::timestamp) || !integer->isSigned))
            definition.integerSlots[i] = *integer;
        else
            definition.integerRecord = false;
    }
    return definition;
}

void FITDecoder::throwTruncated() { throw FITParseError(FITParseErrorKind::truncated); }

// The caller must supply the full `messageSize` bytes; nothing is checked here. The values of the
// previous message are cleared first, so one object can serve many messages.
void FITDecoder::readMessage(const FITDefinition& definition, const std::uint8_t* message, FITValues& values)
{
    values.clear();
    for (const auto& field : definition.fields) {
        if (auto value = decodeValue({message, field.size}, field.baseType, definition.bigEndian))
            values.set(field.fieldNumber, std::move(*value));
        // Advances past absent values too, or each later field would be read from the wrong place.
        message += field.size;
    }
}

std::optional<FITValue> FITDecoder::decodeValue(std::span<const std::uint8_t> bytes, std::uint8_t baseType,
                                                bool bigEndian)
{
    // Only the first element of a numeric array is decoded; the rest of the bytes are ignored.
    const FITNumber n = decodeNumber(bytes.data(), bytes.size(), baseType, bigEndian);
    switch (n.kind) {
    case FITNumber::Kind::absent: return std::nullopt;
    case FITNumber::Kind::integer: return FITValue(static_cast<std::int64_t>(n.bits));
    case FITNumber::Kind::unsignedInteger: return FITValue(n.bits);
    case FITNumber::Kind::real: return FITValue(n.real);
    case FITNumber::Kind::other: break;
    }
    if ((baseType & 0x1f) == 7) { // string: the first run of non-zero bytes
        const auto begin = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
        const auto end = std::find(begin, bytes.end(), std::uint8_t(0));
        // Leading zeros are skipped and the text ends at the next one: 00 41 42 00 43 gives "AB".
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + (begin - bytes.begin()),
                                    static_cast<std::size_t>(end - begin));
        // Empty or badly encoded text still counts as a present, empty string, unlike an invalid
        // number, which is absent.
        if (text.empty() || !Text::isValidUtf8(text))
            return FITValue(std::string());
        return FITValue(std::string(text));
    }
    // What is neither number nor text is kept whole, byte for byte.
    return FITValue(FITRaw(bytes.begin(), bytes.end()));
}

// This and the two below read the first bytes of a span that may be longer. They know no invalid
// pattern: ff ff gives 65535, where decodeValue would report absence.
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

} // namespace corvel
