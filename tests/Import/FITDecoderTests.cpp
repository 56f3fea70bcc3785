/*
 * Builds small FIT files byte by byte and checks either the track the parser returns or the error
 * it throws; value decoding, byte order and compressed times are tested on FITDecoder's static
 * functions directly. In each file a definition has to come before the messages of its local type,
 * and message bytes follow the field order of that definition. Several tests build two files that
 * differ in one respect, such as header size, developer fields or a repeated field, and require
 * equal tracks from both.
 */
#include <cmath>
#include <random>
#include <gtest/gtest.h>

#include "CorvelCore/Import/FITParser.h"
#include "tests/Import/FitBuilder.h"

using namespace corvel;
using namespace corvel::test;
using FitBytes = FitBuilder::Bytes;

namespace {

// Runs f and hands back the error it threw, so a test can compare its kind, its local type or the
// whole error. Other exceptions pass through and fail the test in the framework.
template <typename F>
FITParseError fitErrorOf(F&& f)
{
    try {
        f();
    } catch (const FITParseError& e) {
        return e;
    }
    // Records the failure without leaving the function, which still has to return something; the
    // error below is only a filler for that case.
    ADD_FAILURE() << "no FITParseError";
    return FITParseError(FITParseErrorKind::unsupportedBaseType);
}

ParsedTrack parse(const FitBytes& b) { return FITParser{}.parse(b); }

// A record with a timestamp, a position and a heart rate.
FitBuilder& timedRecords(FitBuilder& b)
{
    // Defines local type 0 as global message 20. Each entry is field number, size in bytes and
    // base type, so a message has 4 + 4 + 4 + 1 = 13 bytes.
    return b.define(0, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {3, 1, fit::uint8}});
}

// Must write its values in the order and sizes timedRecords defines, because message bytes carry
// no field numbers. The casts keep the bit pattern of negative coordinates.
FitBytes timedRecord(std::uint32_t t, std::int32_t lat, std::int32_t lon, std::uint8_t hr)
{
    return FitBuilder::le({{t, 4}, {static_cast<std::uint32_t>(lat), 4}, {static_cast<std::uint32_t>(lon), 4}, {hr, 1}});
}

} // namespace

TEST(FITDecoder, RefusesBadHeaders)
{
    // Long enough and with the right signature, but its first byte gives a header size of 13,
    // which is neither 12 nor 14.
    FitBytes twelve(12, 0);
    twelve[0] = 13;
    std::copy_n(".FIT", 4, twelve.begin() + 8);
    FitBytes badMagic = FitBuilder().build();
    badMagic[9] = 'f';
    FitBytes shortData = FitBuilder().build(false);
    // Byte 4 is the lowest byte of the little-endian data size, so the file claims 14 + 100 bytes
    // while it has 50.
    shortData[4] = 100; // data size 100 …
    shortData.resize(50, 0); // … in a 50-byte file
    struct Case {
        FitBytes data;
        FITParseErrorKind kind;
    };
    // FitBytes(11, 14) is eleven bytes of value 14: the size byte is valid, but the file is
    // shorter than the smallest header.
    for (const auto& c : std::vector<Case>{{FitBytes(11, 14), FITParseErrorKind::headerTooShort},
                                           {twelve, FITParseErrorKind::invalidSignature},
                                           {badMagic, FITParseErrorKind::invalidSignature},
                                           {shortData, FITParseErrorKind::truncated}})
        EXPECT_EQ(fitErrorOf([&] { parse(c.data); }).kind(), c.kind) << errorKindName(c.kind);
}

TEST(FITDecoder, ReadsAFileWithoutItsCrcAndAFileWithA12ByteHeader)
{
    FitBuilder b;
    timedRecords(b).message(0, timedRecord(1000, 1 << 30, -(1 << 29), 140));
    const auto withoutCrc = parse(b.build(false));
    ASSERT_EQ(withoutCrc.points.size(), 1u);
    // Positions are in units of 180 / 2^31 degrees, so 2^30 is 90 degrees and -2^29 is -45. Times
    // count from the FIT epoch, 631065600 seconds after the Unix epoch.
    EXPECT_DOUBLE_EQ(withoutCrc.points[0].latitude, 90.0);
    EXPECT_DOUBLE_EQ(withoutCrc.points[0].longitude, -45.0);
    EXPECT_EQ(withoutCrc.points[0].timestamp, dateFromSeconds(631065600.0 + 1000));

    FitBytes twelve = b.build();
    // Bytes 12 and 13 are the header's own CRC, present only in the 14-byte form. The size byte
    // must change with them, or the data would be read from the wrong offset.
    twelve.erase(twelve.begin() + 12, twelve.begin() + 14);
    twelve[0] = 12;
    twelve.back() = 0x55; // a wrong CRC is never looked at
    EXPECT_EQ(parse(twelve), withoutCrc);
}

TEST(FITDecoder, NamesTheUndefinedLocalType)
{
    const FitBytes normal = FitBuilder().message(5, {}).build();
    EXPECT_EQ(fitErrorOf([&] { parse(normal); }), FITParseError::undefinedLocalMessageType(5));
    EXPECT_EQ(fitErrorOf([&] { parse(normal); }).localType(), 5);
    FitBuilder compressed;
    // Local type 0 is defined and type 2 is not, so the error has to name the type taken from the
    // compressed header, which stores it in other bits than a normal header does.
    timedRecords(compressed).compressed(2, 7, {});
    EXPECT_EQ(fitErrorOf([&] { parse(compressed.build()); }), FITParseError::undefinedLocalMessageType(2));
}

TEST(FITDecoder, RefusesMessagesThatRunPastTheDataArea)
{
    // A header byte of 0x40 starts a definition, 0x60 a definition with developer fields, and the
    // later 0x00 or 0x01-free data header a message of local type 0. In the last body nine
    // developer bytes are announced and one is there.
    const std::vector<FitBytes> bodies{
        {0x40, 0, 0, 20},                       // definition cut in its fixed part
        {0x40, 0, 0, 20, 0, 2, 253, 4},         // field definitions cut
        {0x60, 0, 0, 20, 0, 0},                 // developer count missing
        {0x60, 0, 0, 20, 0, 0, 1, 0, 4},        // developer definition cut
        {0x40, 0, 0, 20, 0, 1, 3, 2, 0x84, 0, 0x01}, // field bytes cut
        {0x60, 0, 0, 20, 0, 1, 3, 1, 2, 1, 0, 9, 0, 0, 5, 6}, // developer bytes cut
    };
    for (const auto& body : bodies) {
        // build() adds a CRC after the data area. The fifth body lacks a single byte, which the
        // CRC could supply, so the parser has to stop at the end of the data area and not at the
        // end of the file.
        FitBytes file = FitBuilder().raw(body).build();
        EXPECT_EQ(fitErrorOf([&] { parse(file); }).kind(), FITParseErrorKind::truncated) << body.size();
    }
}

TEST(FITDecoder, DecodesEveryBaseTypeWithItsInvalidValue)
{
    // An empty value means the field counts as absent.
    struct Case {
        FitBytes bytes;
        std::uint8_t baseType;
        bool bigEndian;
        std::optional<FITValue> value;
    };
    // The expected value fixes the stored type as well as the number: unsigned types give uint64,
    // signed ones int64. The z types use zero as their invalid value, so 0xff is 255 for uint8z
    // but absent for uint8. A string starts after leading zeros and ends at the next zero, and an
    // empty one is present, not absent. 0xe2 & 0x1f is 2, which is read as uint8.
    const std::vector<Case> cases{
        {{0xff}, fit::enumType, false, std::nullopt},
        {{0x03}, fit::enumType, false, FITValue(std::uint64_t(3))},
        {{0x7f}, fit::sint8, false, std::nullopt},
        {{0xfe}, fit::sint8, false, FITValue(std::int64_t(-2))},
        {{0xff}, fit::uint8, false, std::nullopt},
        {{0xff, 0x7f}, fit::sint16, false, std::nullopt},
        {{0x7f, 0xff}, fit::sint16, true, std::nullopt},
        {{0x00, 0x80}, fit::sint16, false, FITValue(std::int64_t(-32768))},
        {{0xff, 0xff}, fit::uint16, false, std::nullopt},
        {{0x01, 0x02}, fit::uint16, true, FITValue(std::uint64_t(258))},
        {{0x01, 0x02}, fit::uint16, false, FITValue(std::uint64_t(513))},
        {{0x01, 0x00, 0x02, 0x00, 0x03, 0x00}, fit::uint16, false, FITValue(std::uint64_t(1))}, // array: first only
        {{0x01}, fit::uint16, false, std::nullopt}, // shorter than its type
        {{0xff, 0xff, 0xff, 0x7f}, fit::sint32, false, std::nullopt},
        {{0xff, 0xff, 0xff, 0xff}, fit::sint32, false, FITValue(std::int64_t(-1))},
        {{0xff, 0xff, 0xff, 0xff}, fit::uint32, false, std::nullopt},
        {{0x00, 0x00, 0x00, 0x00}, fit::uint32, false, FITValue(std::uint64_t(0))},
        {{0x00}, fit::uint8z, false, std::nullopt},
        {{0xff}, fit::uint8z, false, FITValue(std::uint64_t(255))},
        {{0x00, 0x00}, fit::uint16z, false, std::nullopt},
        {{0x00, 0x00, 0x00, 0x00}, fit::uint32z, false, std::nullopt},
        {{0, 0, 0, 0, 0, 0, 0xf0, 0x3f}, fit::float64, false, FITValue(1.0)},
        {{0x3f, 0xc0, 0, 0}, fit::float32, true, FITValue(1.5)},
        // Floats that are not finite, the invalid value among them, are absent.
        {{0xff, 0xff, 0xff, 0xff}, fit::float32, false, std::nullopt},
        {{0x7f, 0xc0, 0, 0}, fit::float32, true, std::nullopt},
        {{0, 0, 0x80, 0x7f}, fit::float32, false, std::nullopt},
        {{0, 0, 0x80, 0xff}, fit::float32, false, std::nullopt},
        {{0, 0, 0, 0, 0, 0, 0xf8, 0x7f}, fit::float64, false, std::nullopt},
        {{0, 0, 0, 0, 0, 0, 0xf0, 0x7f}, fit::float64, false, std::nullopt},
        {{0xff, 0xf0, 0, 0, 0, 0, 0, 0}, fit::float64, true, std::nullopt},
        {{0xff, 0xef, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, fit::float64, true, FITValue(-1.7976931348623157e308)},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, fit::sint64, false, FITValue(std::int64_t(-1))},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, fit::uint64, false, FITValue(~std::uint64_t(0))},
        {{0, 0, 0, 0, 0, 0, 0, 1}, fit::uint64z, true, FITValue(std::uint64_t(1))},
        {{'w', 'o', 'r', 'd', 0, 0, 0, 0}, fit::string, false, FITValue(std::string("word"))},
        {{0, 0, 'a', 'b', 0, 'c'}, fit::string, false, FITValue(std::string("ab"))},
        {{0, 0, 0, 0}, fit::string, false, FITValue(std::string())},
        {{0xc3, 0x28}, fit::string, false, FITValue(std::string())}, // not UTF-8
        {{0xc3, 0xa9}, fit::string, false, FITValue(std::string("\xc3\xa9"))},
        {{0xff, 0x00}, fit::byte, false, FITValue(FITRaw{0xff, 0x00})},
        {{0x01, 0x02}, 0x14, false, FITValue(FITRaw{0x01, 0x02})}, // unused type number 20
        {{0x05}, 0xe2, false, FITValue(std::uint64_t(5))},          // only the low five bits count
    };
    // The index goes into the failure message because the cases have no names.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(FITDecoder::decodeValue(c.bytes, c.baseType, c.bigEndian), c.value) << "case " << i;
    }
}

TEST(FITDecoder, ReadsUnsignedIntegersInBothByteOrders)
{
    const FitBytes b{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(FITDecoder::readUInt16(b, false), 0x0201);
    EXPECT_EQ(FITDecoder::readUInt16(b, true), 0x0102);
    EXPECT_EQ(FITDecoder::readUInt32(b, true), 0x01020304u);
    EXPECT_EQ(FITDecoder::readUInt64(b, false), 0x0807060504030201u);
    // One byte too few gives no value instead of a partial number.
    EXPECT_EQ(FITDecoder::readUInt64(std::span(b).first(7), false), std::nullopt);
}

TEST(FITDecoder, ComputesCompressedTimesFromTheLastTimestamp)
{
    const Date last = fitDate(1'000'000'030); // S mod 32 = 30
    // The result is the first time at or after the last timestamp whose low five bits equal the
    // offset. From 30, offset 3 means (3 - 30) mod 32 = 5 seconds later, and an equal offset means
    // no time has passed.
    EXPECT_EQ(FITDecoder::compressedTime(last, 3), addSeconds(last, 5));
    EXPECT_EQ(FITDecoder::compressedTime(last, 31), addSeconds(last, 1));
    EXPECT_EQ(FITDecoder::compressedTime(last, 30), last);
    // This time mod 32 is 1, so offset 0 is 31 seconds on. The sum must not be cut to 32 bits, or
    // the result would fall back by 2^32 seconds.
    const Date far = fitDate((std::uint64_t(1) << 32) + 33); // past 2^32 seconds
    EXPECT_EQ(FITDecoder::compressedTime(far, 0), addSeconds(far, 31));
}

TEST(FITDecoder, UsesTheLatestDefinitionOfALocalType)
{
    FitBuilder b;
    b.define(0, 20, {{0, 4, fit::sint32}, {1, 4, fit::sint32}})
        .message(0, FitBuilder::le({{100, 4}, {200, 4}}))
        .define(0, 20, {{1, 4, fit::sint32}, {0, 4, fit::sint32}, {2, 2, fit::uint16}}, true)
        .message(0, {0, 0, 0, 1, 0, 0, 0, 2, 0x0a, 0x28});
    const auto track = parse(b.build());
    ASSERT_EQ(track.points.size(), 2u);
    EXPECT_DOUBLE_EQ(track.points[0].latitude, 100 * 180.0 / 2147483648.0);
    EXPECT_DOUBLE_EQ(track.points[1].latitude, 2 * 180.0 / 2147483648.0);
    EXPECT_DOUBLE_EQ(track.points[1].longitude, 1 * 180.0 / 2147483648.0);
    // 0x0a28 is 2600; altitude is stored in fifths of a metre with an offset of 500, so this is 20
    // m.
    EXPECT_DOUBLE_EQ(*track.points[1].altitude, 2600 / 5.0 - 500);
}

TEST(FITDecoder, SkipsDeveloperFieldsOfAnySize)
{
    FitBuilder plain;
    timedRecords(plain).message(0, timedRecord(10, 1000, 2000, 100)).message(0, timedRecord(11, 1001, 2001, 101));
    FitBuilder developer;
    // Developer fields of 1, 200 and 0 bytes. Their total of 201 has to be skipped after the
    // normal fields, and the empty one must not upset the count.
    developer.define(0, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {3, 1, fit::uint8}},
                     false, {{0, 1, 0}, {1, 200, 0}, {2, 0, 1}});
    for (std::uint32_t i = 0; i < 2; ++i) {
        FitBytes m = timedRecord(10 + i, static_cast<std::int32_t>(1000 + i), static_cast<std::int32_t>(2000 + i),
                              static_cast<std::uint8_t>(100 + i));
        // 0x4a has the definition bit set, so a decoder that skipped too few bytes would take the
        // next one for a new definition.
        m.insert(m.end(), 201, 0x4a); // developer bytes that look like record headers
        developer.message(0, m);
    }
    EXPECT_EQ(parse(developer.build()), parse(plain.build()));
    // Without this check, two empty tracks would also count as equal.
    EXPECT_EQ(parse(plain.build()).points.size(), 2u);
}

// Records of integer fields are read by a shorter way than other messages; a
// field listed twice sends the same records through the general values, so
// the two must give the same points and samples for every integer type, both
// byte orders, invalid values, compressed times and positions off the globe.
TEST(FITDecoder, ReadsIntegerRecordsAsTheGeneralValuesDo)
{
    // The invalid pattern is given at the type's own width, so it can be written into a message
    // directly.
    struct Type {
        std::uint8_t baseType;
        std::uint8_t size;
        std::uint32_t invalid;
    };
    const std::vector<Type> types{{fit::enumType, 1, 0xff}, {fit::uint8, 1, 0xff},    {fit::sint8, 1, 0x7f},
                                  {fit::uint8z, 1, 0},      {fit::uint16, 2, 0xffff}, {fit::sint16, 2, 0x7fff},
                                  {fit::uint16z, 2, 0},     {fit::uint32, 4, 0xffffffff},
                                  {fit::sint32, 4, 0x7fffffff}, {fit::uint32z, 4, 0}};
    // The fixed seed makes each run produce the same files, so a failure can be repeated.
    std::mt19937 random(12345);
    const auto next = [&] { return static_cast<std::uint32_t>(random()); };
    for (const bool bigEndian : {false, true}) {
        for (const Type& reading : types) {
            for (const bool positioned : {true, false}) {
                for (const std::uint8_t coordinate : {fit::sint32, fit::uint32}) {
                    const std::vector<FitBuilder::Field> fields{{253, 4, fit::uint32}, {0, 4, coordinate},
                                                                {1, 4, coordinate},    {2, reading.size, reading.baseType},
                                                                {3, reading.size, reading.baseType},
                                                                {78, 4, fit::uint32},  {7, reading.size, reading.baseType},
                                                                {4, reading.size, reading.baseType}};
                    const auto define = [&](FitBuilder& b, bool repeated) {
                        auto all = fields;
                        if (repeated)
                            all.insert(all.end(), {{99, 1, fit::uint8}, {99, 1, fit::uint8}});
                        // The definition is written raw because the byte order affects more than
                        // the values: global number 20 is itself two bytes in the declared order,
                        // giving 20, 0 or 0, 20.
                        b.raw({0x40, 0, static_cast<std::uint8_t>(bigEndian ? 1 : 0),
                               static_cast<std::uint8_t>(bigEndian ? 0 : 20), static_cast<std::uint8_t>(bigEndian ? 20 : 0),
                               static_cast<std::uint8_t>(all.size())});
                        for (const auto& f : all)
                            b.raw({f.number, f.size, f.baseType});
                    };
                    FitBuilder plain, repeated;
                    define(plain, false);
                    define(repeated, true);
                    std::uint32_t time = 1'000'000;
                    for (int i = 0; i < 64; ++i) {
                        FitBytes message;
                        const auto put = [&](std::uint64_t v, std::uint8_t size) {
                            // Writes the low size bytes of v. For a 4-byte value, big-endian
                            // starts with a shift of 24 and little-endian with 0; higher bits of a
                            // random number are dropped for smaller types.
                            for (std::uint8_t k = 0; k < size; ++k)
                                message.push_back(static_cast<std::uint8_t>(v >> (8 * (bigEndian ? size - 1 - k : k))));
                        };
                        const auto chosen = [&](std::uint32_t invalid) { return next() % 4 == 0 ? invalid : next(); };
                        // Steps of 0 to 39 seconds include repeated times and jumps beyond the
                        // 32-second span of a compressed offset.
                        time += next() % 40;
                        // About one timestamp in five is the invalid value, so both ways must also
                        // agree on records without a time.
                        put(next() % 5 == 0 ? 0xffffffff : time, 4);
                        // A quarter of the positions lie off the globe.
                        const auto coordinateValue = [&] {
                            // Both coordinates get the invalid pattern of their type, so these
                            // records yield sensor samples instead of points.
                            if (!positioned)
                                return coordinate == fit::sint32 ? 0x7fffffffu : 0xffffffffu;
                            // 0x70000000 is 157.5 degrees as a signed coordinate, impossible as a
                            // latitude but allowed as a longitude; the other values stay below
                            // 67.5 degrees.
                            return next() % 4 == 0 ? 0x7000'0000u : next() % 0x3000'0000u;
                        };
                        put(coordinateValue(), 4);
                        put(coordinateValue(), 4);
                        put(chosen(reading.invalid), reading.size);
                        put(chosen(reading.invalid), reading.size);
                        put(chosen(0xffffffff), 4);
                        put(chosen(reading.invalid), reading.size);
                        put(chosen(reading.invalid), reading.size);
                        FitBytes withRepeats = message;
                        // The two values of the repeated field 99, matching the extra entries in
                        // the definition. Everything before them is the same bytes as in the plain
                        // file.
                        withRepeats.insert(withRepeats.end(), {7, 8});
                        if (i % 3 == 1) {
                            // A compressed header of the same local type needs no timestamp field's value.
                            const auto offset = static_cast<std::uint8_t>(time & 31);
                            plain.compressed(0, offset, message);
                            repeated.compressed(0, offset, withRepeats);
                        } else {
                            plain.message(0, message);
                            repeated.message(0, withRepeats);
                        }
                    }
                    // The plain file takes the short way and the repeated one the general way; the
                    // points and samples must match exactly, not just approximately.
                    const auto fast = parse(plain.build());
                    const auto general = parse(repeated.build());
                    const std::string name = "type " + std::to_string(reading.baseType) + (bigEndian ? " big" : " little")
                        + (positioned ? " positioned" : " samples") + " coordinate " + std::to_string(coordinate);
                    EXPECT_EQ(fast, general) << name;
                    // Guards against agreement on nothing: positioned records must have produced
                    // points, the others samples.
                    EXPECT_EQ(positioned ? fast.points.empty() : fast.sensorSamples.empty(), false) << name;
                }
            }
        }
    }
}
