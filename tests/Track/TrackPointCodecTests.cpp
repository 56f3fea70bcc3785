/*
 * Pins the binary track format byte by byte: a ten-byte header, one fixed-size record of
 * little-endian doubles per point, and an optional list of part starts, all in a raw deflate
 * stream. Layout tests look at the payload before compression or after inflating it. Error and
 * tolerance tests build payloads by hand and deflate them, which reaches inputs the encoder does
 * not produce. Round trips then compare whole points, exactly and without a tolerance.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "CorvelCore/Platform/Deflate.h"
#include "CorvelCore/Track/TrackPointCodec.h"

using namespace corvel;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes deflate(const Bytes& payload) { return *Deflate::compress(payload); }

// A bad status is recorded as a failure, but the data is still returned, so the caller's
// comparison runs as well.
Bytes inflate(const Bytes& blob)
{
    auto r = Deflate::inflate(blob);
    EXPECT_EQ(r.status, Deflate::InflateStatus::ok);
    return r.data;
}

// Shifting takes the low byte first whatever the byte order of the machine, so the expected bytes
// are the same everywhere.
void appendDouble(Bytes& b, double d)
{
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Takes the raw pattern rather than a double, so a test can name one exact NaN among the many that
// exist.
void appendBits(Bytes& b, std::uint64_t bits)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// If nothing is thrown, the failure is recorded and a kind is returned only because one is needed.
// No test here expects compressionFailed, so the caller's comparison fails too.
TrackPointCodecErrorKind decodeError(const Bytes& blob)
{
    try {
        TrackPointCodec::decodePointsOnly(blob);
    } catch (const TrackPointCodecError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "decoding succeeded";
    return TrackPointCodecErrorKind::compressionFailed;
}

} // namespace

TEST(TrackPointCodec, EmptyTrackIsTenBytesOfHeader)
{
    // The four magic bytes spell GPXP; then come version 1, a flags byte of 0 and a four-byte
    // count of 0.
    const Bytes blob = TrackPointCodec::encode({});
    EXPECT_EQ(inflate(blob), (Bytes{0x47, 0x50, 0x58, 0x50, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(TrackPointCodec::decodePointsOnly(blob).empty());
}

TEST(TrackPointCodec, PinsTheByteLayoutOfMixedColumns)
{
    // Two points: only the first has a heart rate, only the second a time.
    const std::vector<TrackPoint> pts = {
        {45.5, 6.25, {}, {}, 150.0, {}, {}},
        {-12.125, 170.0, {}, dateFromSeconds(1720000000.5), {}, {}, {}},
    };
    // Flags 0x06 combine 0x02 for time and 0x04 for heart rate. A column that one point needs is
    // written for both, so each record holds four doubles and the payload is 10 + 2 × 32 = 74
    // bytes. The gaps are filled with one fixed NaN pattern.
    Bytes expected = {'G', 'P', 'X', 'P', 1, 0x06, 2, 0, 0, 0};
    appendDouble(expected, 45.5);
    appendDouble(expected, 6.25);
    appendBits(expected, 0x7FF8000000000000ull); // time missing
    appendDouble(expected, 150.0);
    appendDouble(expected, -12.125);
    appendDouble(expected, 170.0);
    appendDouble(expected, 1720000000.5);
    appendBits(expected, 0x7FF8000000000000ull); // heart rate missing
    EXPECT_EQ(TrackPointCodec::encodePayload(pts), expected);
    EXPECT_EQ(inflate(TrackPointCodec::encodePoints(pts)), expected);

    const auto back = TrackPointCodec::decodePointsOnly(TrackPointCodec::encode(pts));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], pts[0]);
    EXPECT_EQ(back[1], pts[1]);
}

TEST(TrackPointCodec, TimeOnlyTrackHasThreeColumns)
{
    std::vector<TrackPoint> pts(5, TrackPoint{1, 2, {}, dateFromSeconds(3), {}, {}, {}});
    const Bytes payload = TrackPointCodec::encodePayload(pts);
    EXPECT_EQ(payload[5], 0x02);
    // Each record is latitude, longitude and time, 24 bytes, so five points make 130 bytes with
    // the header.
    EXPECT_EQ(payload.size(), 10u + 24u * 5u);
    const auto h = TrackPointCodec::peekHeader(TrackPointCodec::encode(pts));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->count, 5u);
    EXPECT_TRUE(h->hasTimestamps);
}

TEST(TrackPointCodec, NaNValuesReadAsMissingExceptPositions)
{
    // A position has no missing state, so its NaN survives as a value, while an optional field
    // turns it into an empty one.
    const std::vector<TrackPoint> pts = {{NAN, 2, NAN, {}, {}, {}, {}}, {1, 2, 300.0, {}, {}, {}, {}}};
    const auto back = TrackPointCodec::decodePointsOnly(TrackPointCodec::encode(pts));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(std::isnan(back[0].latitude));
    EXPECT_FALSE(back[0].altitude); // present NaN comes back empty
    EXPECT_EQ(back[1].altitude, 300.0);

    // Any NaN pattern reads as missing, and so does an infinity (no altitude holds it).
    Bytes payload = {'G', 'P', 'X', 'P', 1, 0x01, 2, 0, 0, 0};
    appendDouble(payload, 1);
    appendDouble(payload, 2);
    // A NaN with another sign and payload than the one the encoder writes: a reader that compared
    // against that single pattern would let it through as an altitude.
    appendBits(payload, 0xFFF0000000000001ull);
    appendDouble(payload, 1);
    appendDouble(payload, 2);
    appendDouble(payload, INFINITY);
    const auto odd = TrackPointCodec::decodePointsOnly(deflate(payload));
    EXPECT_FALSE(odd[0].altitude);
    EXPECT_FALSE(odd[1].altitude);
}

TEST(TrackPointCodec, ErrorsComeInTheirOrder)
{
    using K = TrackPointCodecErrorKind;
    EXPECT_EQ(decodeError(Bytes{1, 2, 3, 4}), K::decompressionFailed);
    EXPECT_EQ(decodeError(Bytes{}), K::decompressionFailed);
    // zlib-wrapped data is not a raw stream.
    const Bytes zlibWrapped = {0x78, 0x9c, 0x73, 0x0f, 0x88, 0x08, 0x60, 0x64, 0x00, 0x02, 0x00,
                               0x04, 0x31, 0x01, 0x0a};
    EXPECT_EQ(decodeError(zlibWrapped), K::decompressionFailed);
    // Nine bytes, one short of a header, with a good magic and version so that only the length can
    // be at fault.
    EXPECT_EQ(decodeError(deflate({'G', 'P', 'X', 'P', 1, 0, 0, 0, 0})), K::dataTooShort);
    // Bad magic wins over a bad version.
    EXPECT_EQ(decodeError(deflate({'G', 'P', 'X', 'Q', 9, 0, 0, 0, 0, 0})), K::badMagic);
    try {
        TrackPointCodec::decodePointsOnly(deflate({'G', 'P', 'X', 'P', 2, 0, 0, 0, 0, 0}));
        FAIL();
    } catch (const TrackPointCodecError& e) {
        // Equality covers the version as well as the kind, so the error must carry the number
        // found in the data.
        EXPECT_EQ(e, TrackPointCodecError(K::unsupportedVersion, 2));
        EXPECT_NE(e, TrackPointCodecError(K::unsupportedVersion, 3));
        EXPECT_EQ(e.version(), 2);
    }
    // Count asks for one record of 16 bytes more than there is.
    Bytes shortPayload = {'G', 'P', 'X', 'P', 1, 0, 2, 0, 0, 0};
    appendDouble(shortPayload, 1);
    appendDouble(shortPayload, 2);
    EXPECT_EQ(decodeError(deflate(shortPayload)), K::dataTooShort);
    // Extra bytes after the last record are ignored.
    shortPayload[6] = 1;
    // With the count lowered to 1 the payload needs 26 bytes and now has 27.
    shortPayload.push_back(0xAB);
    EXPECT_EQ(TrackPointCodec::decodePointsOnly(deflate(shortPayload)).size(), 1u);
}

TEST(TrackPointCodec, PeekSkipsTheVersionAndLengthChecks)
{
    // The count bytes E8 03 are 3 × 256 + 232 = 1000, low byte first. Version 7 and the absent
    // records would make a full decode fail.
    EXPECT_EQ(TrackPointCodec::peekHeader(deflate({'G', 'P', 'X', 'P', 7, 0x02, 0xE8, 0x03, 0, 0})),
              (TrackPointCodec::Header{1000, true}));
    EXPECT_FALSE(TrackPointCodec::peekHeader(deflate({'G', 'P', 'X', 'Q', 1, 0, 0, 0, 0, 0})));
    EXPECT_FALSE(TrackPointCodec::peekHeader(deflate({'G', 'P', 'X', 'P', 1})));
    EXPECT_FALSE(TrackPointCodec::peekHeader(Bytes{0xde, 0xad}));
}

namespace {

// Dense points have every field. Sparse ones have altitude on every 7th, time on every 3rd, heart
// rate on every 11th, cadence on the middle point alone and no power, so columns are mostly gaps
// or absent. The seed makes runs repeatable, but the standard leaves the distribution's algorithm
// to the library: do not pin the values themselves.
std::vector<TrackPoint> generated(std::size_t n, bool sparse)
{
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<TrackPoint> pts;
    pts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        TrackPoint p{45 + u(rng), 6 + u(rng), {}, {}, {}, {}, {}};
        const bool keep = !sparse || i % 7 == 0;
        if (keep || !sparse) p.altitude = 1000 + 500 * u(rng);
        if (!sparse || i % 3 == 0) p.timestamp = dateFromSeconds(1.7e9 + static_cast<double>(i) + u(rng));
        if (!sparse || i % 11 == 0) p.heartRate = 60 + 100 * u(rng);
        if (!sparse || i == n / 2) p.cadence = 80 + u(rng);
        if (!sparse) p.power = 200 * u(rng);
        pts.push_back(p);
    }
    return pts;
}

} // namespace

TEST(TrackPointCodec, RoundTripsAHundredThousandPoints)
{
    // 100,000 does not fit in 16 bits, so the upper bytes of the count matter too. Exact equality
    // can be asked for because doubles are stored bit for bit.
    for (const bool sparse : {false, true}) {
        const auto pts = generated(100000, sparse);
        const auto back = TrackPointCodec::decodePointsOnly(TrackPointCodec::encode(pts));
        ASSERT_EQ(back.size(), pts.size());
        for (std::size_t i = 0; i < pts.size(); ++i)
            ASSERT_EQ(back[i], pts[i]) << "point " << i << (sparse ? " (sparse)" : "");
        const auto h = TrackPointCodec::peekHeader(TrackPointCodec::encode(pts));
        EXPECT_EQ(h->count, 100000u);
    }
}

TEST(TrackPointCodec, PartsFollowThePointsAndAReaderOfPointsAloneReadsPastThem)
{
    const std::vector<TrackPoint> points{{45, 6, {}, {}, {}, {}, {}}, {45.1, 6, {}, {}, {}, {}, {}},
                                         {46, 7, {}, {}, {}, {}, {}}, {46.1, 7, {}, {}, {}, {}, {}}};
    // One part: written exactly as before parts existed.
    EXPECT_EQ(TrackPointCodec::encodePayload(points, {}).size(), 10u + 2 * 8 * 4);
    // None of these starts opens a further part: 0 is where the first one begins anyway, and 4 and
    // 9 lie past the last index, 3. With nothing left, no list is written.
    EXPECT_EQ(TrackPointCodec::encode(points, std::vector<std::size_t>{0, 4, 9}), TrackPointCodec::encode(points));

    const std::vector<std::size_t> parts{1, 2};
    const Bytes payload = TrackPointCodec::encodePayload(points, parts);
    Bytes expected = TrackPointCodec::encodePayload(points);
    // The tag PRTS, then the number of starts and each start, all as four-byte little-endian
    // integers.
    const Bytes trailer{0x50, 0x52, 0x54, 0x53, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(payload, expected);

    const Bytes blob = TrackPointCodec::encode(points, parts);
    // Works because the header's count tells where the records end, and bytes after them are
    // ignored.
    EXPECT_EQ(TrackPointCodec::decodePointsOnly(blob), points);
    const auto parted = TrackPointCodec::decodeParted(blob);
    EXPECT_EQ(parted.points, points);
    EXPECT_EQ(parted.partStarts, parts);
    EXPECT_EQ(TrackPointCodec::peekHeader(blob), (TrackPointCodec::Header{4, false}));
    EXPECT_TRUE(TrackPointCodec::decodeParted(TrackPointCodec::encode(points)).partStarts.empty());

    // What follows the points and is not a whole list of parts is left alone.
    struct Case {
        const char* name;
        Bytes tail;
        std::vector<std::size_t> parts;
    };
    // The cut list announces two starts but holds one, so it is dropped whole. The last list is
    // complete and is filtered entry by entry: 2 is kept, 1 and 0 do not come after it, and 9 is
    // outside the four points.
    const std::vector<Case> cases = {
        {"other bytes", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        {"cut list", {0x50, 0x52, 0x54, 0x53, 2, 0, 0, 0, 1, 0, 0, 0}, {}},
        {"starts out of order or outside", {0x50, 0x52, 0x54, 0x53, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}, {2}},
    };
    for (const Case& c : cases) {
        Bytes tailed = TrackPointCodec::encodePayload(points);
        tailed.insert(tailed.end(), c.tail.begin(), c.tail.end());
        const auto read = TrackPointCodec::decodeParted(deflate(tailed));
        EXPECT_EQ(read.points, points) << c.name;
        EXPECT_EQ(read.partStarts, c.parts) << c.name;
    }
}
