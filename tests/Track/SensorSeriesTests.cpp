/*
 * Checks how sensor samples become a series of parallel columns and how that series travels
 * through its JSON form. Samples are split into the instants t and optional value columns, the
 * codec writes and reads these, and the queries pair each value with the instant at the same
 * index. Bad input is treated differently by direction: encoding a non-finite number throws, while
 * decoding an unusable document returns no series.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Track/RecordEncodingError.h"
#include "CorvelCore/Track/SensorSeriesCodec.h"
#include "RecordTestSupport.h"

using namespace corvel;
using corvel::test::bytes;
using corvel::test::text;

namespace {
const std::optional<double> none;
} // namespace

TEST(SensorSeries, BuildsOneEntryPerSampleAndOnlyColumnsThatHaveValues)
{
    const std::vector<SensorSample> samples{{dateFromSeconds(100.25), none, none, none, none},
                                            {dateFromSeconds(101), 150.0, none, none, none},
                                            {dateFromSeconds(99), none, none, none, none}};
    const SensorSeries series(samples);
    EXPECT_EQ(series.t, (std::vector<double>{100.25, 101, 99})); // not sorted
    // One value among three samples is enough for a column, which is then padded to the length of
    // t so that index k still belongs to instant k.
    EXPECT_EQ(series.hr, (SensorSeries::Column{none, 150.0, none}));
    EXPECT_FALSE(series.alt || series.cad || series.pw);
    EXPECT_EQ(SensorSeriesCodec::makeSeries(samples), series);
    EXPECT_FALSE(samples[0].hasValues());
    EXPECT_TRUE(samples[1].hasValues());

    const auto encoded = SensorSeriesCodec::encode(series);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(text(*encoded), R"({"t":[100.25,101.0,99.0],"hr":[null,150.0,null]})");
    EXPECT_EQ(SensorSeriesCodec::decode(*encoded), series);

    // Without instants there is nothing to store, so the encoder returns no bytes instead of an
    // empty document.
    const SensorSeries empty(std::span<const SensorSample>{});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(SensorSeriesCodec::encode(empty), std::nullopt);
}

TEST(SensorSeries, EveryColumnRoundTripsAtFullPrecision)
{
    const double t0 = 1700000000.25;
    // The second instant is the next double above the first, about 0.0000002 s later; an encoder
    // that rounds to fewer digits would merge the two.
    const SensorSeries series({t0, std::nextafter(t0, 2e9), 1e-300}, SensorSeries::Column{1.0 / 3.0, none, 60.0},
                              SensorSeries::Column{-12.5, 4808.123456789, none},
                              SensorSeries::Column{none, 90.0, none}, SensorSeries::Column{250.0, none, 1e6});
    const auto encoded = SensorSeriesCodec::encode(series);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(SensorSeriesCodec::decode(*encoded), series);
    EXPECT_EQ(text(*encoded).find("\"hr\""), text(*encoded).find(",\"hr\"") + 1); // t first, then hr, alt, cad, pw
    EXPECT_LT(text(*encoded).find("\"alt\""), text(*encoded).find("\"cad\""));
    EXPECT_LT(text(*encoded).find("\"cad\""), text(*encoded).find("\"pw\""));
}

TEST(SensorSeries, ANonFiniteValueIsReported)
{
    SensorSeries series({1, 2}, SensorSeries::Column{NAN, 100.0}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_THROW(SensorSeriesCodec::encode(series), RecordEncodingError);
    // The bad column goes first, so that the second throw can come only from the instants.
    series.hr.reset();
    series.t[1] = INFINITY;
    EXPECT_THROW(SensorSeriesCodec::encode(series), RecordEncodingError);
}

TEST(SensorSeriesCodec, HandWrittenDocument)
{
    // Keys may come in any order, the unknown "device" is ignored, and "cad" keeps its single
    // value although there are two instants.
    const auto read = SensorSeriesCodec::decode(bytes(R"({"pw":null,"device":"Edge","alt":[300,null],"t":[1,2.5],"cad":[80]})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, SensorSeries({1, 2.5}, std::nullopt, SensorSeries::Column{300.0, none},
                                  SensorSeries::Column{80.0}, std::nullopt));
}

TEST(SensorSeriesCodec, UndecodableDocumentsGiveNoSeries)
{
    const char* cases[] = {
        "",
        "[]",
        "{}",
        R"({"hr":[1]})",
        R"({"t":null})",
        R"({"t":[1,"2"]})",
        R"({"t":[1],"hr":"x"})",
        R"({"t":[1],"hr":[true]})",
        R"({"t":[1]} x)",
    };
    for (const char* c : cases)
        EXPECT_EQ(SensorSeriesCodec::decode(bytes(c)), std::nullopt) << c;
    // A null column just counts as absent, whereas a null t, as in the table above, makes the
    // whole document undecodable.
    const auto noHr = SensorSeriesCodec::decode(bytes(R"({"t":[1],"hr":null})"));
    ASSERT_TRUE(noHr);
    EXPECT_FALSE(noHr->hr);
}

TEST(SensorSeries, QueriesStayWithinTheInstants)
{
    struct Case {
        std::optional<SensorSeries::Column> column;
        SensorSeries::AverageAndMax expected;
    };
    // Empty entries do not count in the average: 100 and 140 give 120, not 80. The negative column
    // guards against a maximum that starts at 0.
    const Case cases[] = {
        {SensorSeries::Column{none, 100.0, 140.0}, {120, 140, false}},
        {SensorSeries::Column{-5.0, -1.0}, {-3, -1, false}},
        {SensorSeries::Column{none, none}, {0, 0, true}},
        {std::nullopt, {0, 0, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SensorSeries::averageAndMax(c.column), c.expected);

    SensorSeries series({10, 20}, SensorSeries::Column{none, 130.0, 150.0}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(series.hasHeartRate());
    const auto timeline = series.heartRateTimeline(); // the third value has no instant
    ASSERT_EQ(timeline.size(), 1u);
    EXPECT_EQ(timeline[0], std::make_pair(dateFromSeconds(20), 130.0));
    EXPECT_TRUE(series.altitudeTimeline().empty());
    series.hr = SensorSeries::Column{none, none};
    // The column is present here but holds no value, which is not enough.
    EXPECT_FALSE(series.hasHeartRate());
}
