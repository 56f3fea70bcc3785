/*
 * Runs the elevation enricher over real HTTP against a loopback server that plays both services,
 * and calls its static sampling and gap filling directly. Each test point carries its index in its
 * latitude, so a handler can turn a query back into indices, record them and pass them to the
 * fixture's ign or otd function, whose Answer becomes the response. A test replaces those
 * functions before it calls fetchElevations and reads the records once the call has returned.
 * Because the default terrain gives point i the altitude i, a wrong index, a shifted batch or a
 * bad interpolation shows up as a wrong altitude.
 */
#include "CorvelCore/Import/ElevationEnricher.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Platform/Numbers.h"
#include "tests/Platform/LoopbackServer.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

// Point i lies at latitude 45 + i/10000, so the server can tell which points
// it is asked for; its "terrain" puts point i at altitude i.
TrackPoint pointAt(std::size_t i, std::optional<double> altitude = {})
{
    // Point 250 becomes 45.025, 6.025. A step of 1/10000 degree survives the six decimals the
    // queries are written with, so neighbouring points stay distinct on the server.
    return TrackPoint{45 + static_cast<double>(i) / 10000, 6 + static_cast<double>(i) / 10000, altitude, {}, {}, {}, {}};
}

Track trackOf(std::size_t count, std::optional<double> altitude = {})
{
    Track track;
    for (std::size_t i = 0; i < count; ++i)
        track.push_back(pointAt(i, altitude));
    return track;
}

// Turns the decoded coordinate list of a query back into point indices. The IGN latitude list
// holds one number per item, while the OpenTopoData list holds "lat,lon" pairs, of which only the
// part before the comma is kept. Every item must parse as a number, because the parsed value is
// dereferenced unchecked.
std::vector<std::size_t> indicesIn(const std::string& list, bool latitudeFirstOfPair)
{
    std::vector<std::size_t> out;
    std::size_t start = 0;
    // The last item has no '|' after it, so end becomes list.size() and start then moves to size()
    // + 1, which ends the loop. Comparing with <= also means that a trailing '|' would yield one
    // more, empty item.
    while (start <= list.size()) {
        auto end = list.find('|', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        if (latitudeFirstOfPair)
            item = item.substr(0, item.find(','));
        const double lat = *Numbers::parseDouble(item);
        // Rounds instead of truncating: (45.0003 - 45) * 10000 may come out just under 3 in
        // floating point, and a plain cast would then give point 2.
        out.push_back(static_cast<std::size_t>(std::lround((lat - 45) * 10000)));
        start = end + 1;
    }
    return out;
}

// What a simulated service replies. A test picks the status and the body separately, so it can
// pair an error status with a well-formed body or the reverse.
struct Answer {
    int status = 200;
    std::string body;
};

class ElevationEnricherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Routes are registered before server.start(). Handlers may run on several server threads
        // at once, which is why the counters are atomic and the record vectors are filled under
        // the mutex.
        server.http.Get("/altimetrie/1.0/calcul/alti/rest/elevation.json",
                        [this](const httplib::Request& req, httplib::Response& res) {
                            const int now = ++ignInFlight;
                            // Raises the recorded peak to now without a lock. A failed exchange
                            // reloads seen with the current peak, so the loop ends as soon as
                            // another thread has stored a value at least as high.
                            int seen = ignMaxInFlight.load();
                            while (now > seen && !ignMaxInFlight.compare_exchange_weak(seen, now)) {
                            }
                            ++ignStarted;
                            // Holds each request until eight are in flight (or
                            // every batch has started), so the peak shows the
                            // client's limit however slowly threads start.
                            const auto deadline = std::chrono::steady_clock::now() + 5s;
                            // With ignGate false the loop is skipped. With it true, the second
                            // condition releases the last batches, which could not reach eight in
                            // flight on their own, and the deadline keeps a client with a lower
                            // limit from hanging the test.
                            while (ignGate && ignInFlight.load() < 8 && ignStarted.load() < ignGateBatches
                                   && std::chrono::steady_clock::now() < deadline)
                                std::this_thread::sleep_for(1ms);
                            std::this_thread::sleep_for(ignDelay);
                            const auto indices = indicesIn(req.get_param_value("lat"), false);
                            {
                                std::lock_guard lock(mutex);
                                // req.target is the raw, still percent-encoded request line
                                // target, which lets a test compare the exact query text;
                                // get_param_value above returns the decoded form.
                                ignTargets.push_back(req.target);
                                for (auto i : indices)
                                    ignIndices.push_back(i);
                            }
                            const Answer answer = ign(indices);
                            // Counted down before the response leaves the handler. The client can
                            // only start its next request after it has received this answer, so
                            // the counter cannot exceed what the client really has open.
                            --ignInFlight;
                            res.status = answer.status;
                            res.set_content(answer.body, "application/json");
                        });
        server.http.Get("/v1/aster30m", [this](const httplib::Request& req, httplib::Response& res) {
            const auto indices = indicesIn(req.get_param_value("locations"), true);
            {
                std::lock_guard lock(mutex);
                otdTargets.push_back(req.target);
                // Arrival times are taken on the steady clock, so the spacing test is not
                // disturbed by changes of the system time.
                otdTimes.push_back(std::chrono::steady_clock::now());
                otdBatches.push_back(indices);
            }
            const Answer answer = otd(indices);
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        });
        server.start();
    }

    // Points both services at the same server, where only the path tells them apart. The pause
    // between OpenTopoData requests defaults to zero so that tests with many fallback batches
    // finish quickly; the spacing test passes its own.
    ElevationEnricher enricher(std::chrono::nanoseconds pause = 0ns)
    {
        ElevationEnricher::Configuration configuration;
        configuration.ignBaseUrl = server.base();
        configuration.openTopoDataBaseUrl = server.base();
        configuration.openTopoDataPause = pause;
        configuration.requestTimeout = 5000ms;
        return ElevationEnricher(configuration, client);
    }

    // Answers each index with itself as altitude, in the order asked. Longitude and latitude are
    // all zero, so the values can only be matched to points by their position in the list.
    static Answer ignTerrain(const std::vector<std::size_t>& indices)
    {
        std::string body = "{\"elevations\":[";
        for (std::size_t k = 0; k < indices.size(); ++k)
            body += (k ? "," : "") + std::string("{\"lon\":0,\"lat\":0,\"z\":") + std::to_string(indices[k]) + "}";
        return {200, body + "]}"};
    }
    static Answer otdTerrain(const std::vector<std::size_t>& indices)
    {
        std::string body = "{\"results\":[";
        for (std::size_t k = 0; k < indices.size(); ++k)
            body += (k ? "," : "") + std::string("{\"elevation\":") + std::to_string(indices[k]) + "}";
        return {200, body + "],\"status\":\"OK\"}"};
    }

    test::LoopbackServer server;
    HttpClient client;
    // Replaceable per test. They are called from server threads, so they are set while no request
    // is running.
    std::function<Answer(const std::vector<std::size_t>&)> ign = ignTerrain;
    std::function<Answer(const std::vector<std::size_t>&)> otd = otdTerrain;
    std::chrono::milliseconds ignDelay{0};
    std::atomic<int> ignInFlight{0}, ignMaxInFlight{0}, ignStarted{0};
    bool ignGate = false;
    int ignGateBatches = 0;
    // Guards the vectors declared below it. Tests read them without the lock, after
    // fetchElevations has returned.
    std::mutex mutex;
    std::vector<std::string> ignTargets, otdTargets;
    std::vector<std::size_t> ignIndices;
    // Kept per request, unlike ignIndices, because the tests check which points were grouped into
    // one fallback batch.
    std::vector<std::vector<std::size_t>> otdBatches;
    std::vector<std::chrono::steady_clock::time_point> otdTimes;
};

TEST_F(ElevationEnricherTest, EmptyTrackMakesNoRequest)
{
    const auto result = enricher().fetchElevations({});
    EXPECT_TRUE(result.points.empty());
    EXPECT_EQ(result.updated, 0);
    EXPECT_TRUE(ignTargets.empty());
    EXPECT_TRUE(otdTargets.empty());
}

TEST(ElevationSampling, SamplesAtMost1200EvenlySpreadPoints)
{
    // Up to 1200 points, every index is sampled.
    EXPECT_EQ(ElevationEnricher::sampleIndices(3), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(ElevationEnricher::sampleIndices(1200).size(), 1200u);
    const auto at1201 = ElevationEnricher::sampleIndices(1201);
    ASSERT_EQ(at1201.size(), 1200u);
    EXPECT_EQ(at1201.front(), 0u);
    EXPECT_EQ(at1201.back(), 1200u);
    // Sample k lies at k * (count - 1) / 1199, rounded. For 1201 points k = 599 gives 599.4996, so
    // 599, and k = 600 gives 600.5004, so 601: index 600 is the one left out.
    for (std::size_t k = 0; k < 1199; ++k)
        EXPECT_EQ(at1201[k], static_cast<std::size_t>(std::lround(static_cast<double>(k) * 1200.0 / 1199.0)));
    // 2398 / 1199 is exactly 2, so every second point is taken and both ends are included.
    const auto at2399 = ElevationEnricher::sampleIndices(2399);
    ASSERT_EQ(at2399.size(), 1200u);
    for (std::size_t k = 0; k < 1200; ++k)
        EXPECT_EQ(at2399[k], 2 * k);
}

TEST_F(ElevationEnricherTest, AsksForTheSampledPointsAndInterpolatesBetween)
{
    struct Case {
        std::size_t points;
        std::size_t requests;
    };
    // Batches hold up to 100 points: 250 points make batches of 100, 100 and 50, while 1201 and
    // 2399 points are first reduced to 1200 samples and so need 12 requests, the same as 1200.
    for (const Case c : {Case{1200, 12}, Case{1201, 12}, Case{2399, 12}, Case{250, 3}}) {
        ignTargets.clear();
        ignIndices.clear();
        const auto result = enricher().fetchElevations(trackOf(c.points));
        EXPECT_EQ(ignTargets.size(), c.requests) << c.points;
        // Batches run concurrently and arrive in no fixed order, so the indices are sorted before
        // they are compared with the sample list.
        std::sort(ignIndices.begin(), ignIndices.end());
        EXPECT_EQ(ignIndices, ElevationEnricher::sampleIndices(c.points)) << c.points;
        // Points filled by interpolation count as updated too, not only the sampled ones.
        EXPECT_EQ(result.updated, static_cast<int>(c.points));
        ASSERT_EQ(result.points.size(), c.points);
        for (std::size_t i = 0; i < c.points; ++i) {
            ASSERT_TRUE(result.points[i].altitude) << i;
            // The terrain is linear in the index, so a point between two samples must get its own
            // index as well: for 2399 points, point 3 lies halfway between 2 and 4.
            EXPECT_NEAR(*result.points[i].altitude, static_cast<double>(i), 1e-9) << c.points << " " << i;
            EXPECT_EQ(result.points[i].latitude, pointAt(i).latitude);
        }
        EXPECT_TRUE(otdTargets.empty());
    }
}

TEST_F(ElevationEnricherTest, QueriesHaveTheServicesExactForm)
{
    // A failing IGN makes the enricher ask both services for the same points, so one run shows
    // both query forms.
    ign = [](const std::vector<std::size_t>&) { return Answer{500, ""}; };
    Track track{TrackPoint{45.8325612, 6.8651, {}, {}, {}, {}, {}}, TrackPoint{-0.5, -179.25, {}, {}, {}, {}, {}}};
    enricher().fetchElevations(track);
    ASSERT_EQ(ignTargets.size(), 1u);
    // Coordinates are written with six decimals, so 45.8325612 becomes 45.832561 and -0.5 becomes
    // -0.500000. IGN gets separate longitude and latitude lists, OpenTopoData gets latitude first
    // in each pair; %7C is the encoded '|' and %2C the encoded comma.
    EXPECT_EQ(ignTargets[0], "/altimetrie/1.0/calcul/alti/rest/elevation.json"
                             "?lon=6.865100%7C-179.250000&lat=45.832561%7C-0.500000"
                             "&resource=ign_rge_alti_wld&delimiter=%7C&measures=false&indent=false");
    ASSERT_EQ(otdTargets.size(), 1u);
    EXPECT_EQ(otdTargets[0], "/v1/aster30m?locations=45.832561%2C6.865100%7C-0.500000%2C-179.250000");
}

TEST_F(ElevationEnricherTest, KeepsAtMostEightIGNRequestsInFlight)
{
    ignGate = true;
    ignGateBatches = 12;
    // Keeps eight requests open for a while after the first one sees the count reach eight, so the
    // others, which look once per millisecond, see it as well.
    ignDelay = 50ms;
    const auto result = enricher().fetchElevations(trackOf(1200));
    EXPECT_EQ(ignTargets.size(), 12u);
    // Tests for equality, so a client that sent fewer at once would fail just like one that sent
    // more.
    EXPECT_EQ(ignMaxInFlight.load(), 8);
    EXPECT_EQ(result.updated, 1200);
}

TEST_F(ElevationEnricherTest, SpacesOpenTopoDataRequestsByOnePointOneSeconds)
{
    ign = [](const std::vector<std::size_t>&) { return Answer{503, "busy"}; };
    // Takes the pause from a default-constructed Configuration, so the test covers the real
    // default instead of the fixture's zero.
    ElevationEnricher withDefaultPause = enricher(ElevationEnricher::Configuration{}.openTopoDataPause);
    const auto result = withDefaultPause.fetchElevations(trackOf(250));
    EXPECT_EQ(result.updated, 250);
    ASSERT_EQ(otdTimes.size(), 3u);
    EXPECT_EQ(otdBatches[0].size(), 100u);
    EXPECT_EQ(otdBatches[2].size(), 50u);
    // Three batches leave two gaps, so this test takes at least 2.2 seconds.
    for (std::size_t k = 1; k < otdTimes.size(); ++k)
        EXPECT_GE(otdTimes[k] - otdTimes[k - 1], 1100ms);
    EXPECT_EQ(ignTargets.size(), 3u); // IGN is not asked again
}

TEST_F(ElevationEnricherTest, MissingIGNValuesGoToOpenTopoDataAndKeepTheirAltitudeWhenItFailsToo)
{
    ign = [](const std::vector<std::size_t>& indices) {
        std::string body = "{\"elevations\":[";
        for (std::size_t k = 0; k < indices.size(); ++k) {
            // Ten points inside the first batch come back as -99999, which counts as missing,
            // while their neighbours have real values.
            const bool hole = indices[k] >= 10 && indices[k] < 20;
            body += (k ? "," : "") + std::string("{\"z\":") + (hole ? "-99999" : std::to_string(indices[k])) + "}";
        }
        return Answer{200, body + "]}"};
    };
    otd = [](const std::vector<std::size_t>&) { return Answer{500, "{}"}; };
    const auto result = enricher().fetchElevations(trackOf(500, 7.0));
    ASSERT_EQ(otdBatches.size(), 1u);
    EXPECT_EQ(otdBatches[0], (std::vector<std::size_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    // All 500 points were sampled, so the ten missing ones are not interpolated from their
    // neighbours: they keep the altitude 7 they came with and are left out of the count.
    EXPECT_EQ(result.updated, 490);
    EXPECT_EQ(result.points[12], pointAt(12, 7.0));
    EXPECT_EQ(result.points[20].altitude, 20.0);
}

TEST_F(ElevationEnricherTest, AltitudesAtOrBelowMinusThousandCountAsMissing)
{
    // Puts values on both sides of the limit: -1000 is missing, -999.5 is a real altitude.
    ign = [](const std::vector<std::size_t>& indices) {
        std::string body = "{\"elevations\":[";
        for (std::size_t k = 0; k < indices.size(); ++k)
            body += (k ? "," : "") + std::string("{\"z\":") + (indices[k] < 3 ? "-1000" : "-999.5") + "}";
        return Answer{200, body + "]}"};
    };
    // Point 0 falls below the limit, point 1 is null, and only point 2 gets a value. With points 3
    // and 4 from IGN that makes three updates.
    otd = [](const std::vector<std::size_t>& indices) {
        std::string body = "{\"results\":[";
        for (std::size_t k = 0; k < indices.size(); ++k)
            body += (k ? "," : "") + std::string(indices[k] == 0 ? "{\"elevation\":-1000.5}"
                                                : indices[k] == 1 ? "{\"elevation\":null}"
                                                                  : "{\"elevation\":12.25}");
        return Answer{200, body + "]}"};
    };
    const auto result = enricher().fetchElevations(trackOf(5));
    EXPECT_EQ(otdBatches.size(), 1u);
    EXPECT_EQ(result.updated, 3);
    EXPECT_FALSE(result.points[0].altitude);
    EXPECT_FALSE(result.points[1].altitude);
    EXPECT_EQ(result.points[2].altitude, 12.25);
    EXPECT_EQ(result.points[3].altitude, -999.5);
}

TEST_F(ElevationEnricherTest, BadIGNAnswersFallBackToOpenTopoData)
{
    // A body that is not JSON, entries without z, a missing list, a wrong top-level type, cut
    // JSON, and a usable body under an error status. Each must lead to exactly one fallback batch
    // for the three points.
    const std::vector<Answer> bad = {
        {200, "not json"},
        {200, "{\"elevations\":[{\"x\":1}]}"},
        {200, "{\"other\":[]}"},
        {200, "[1,2]"},
        {200, "{\"elevations\":[{\"z\":1},"},
        {404, "{\"elevations\":[{\"z\":1}]}"},
    };
    for (const auto& answer : bad) {
        otdBatches.clear();
        ign = [answer](const std::vector<std::size_t>&) { return answer; };
        const auto result = enricher().fetchElevations(trackOf(3));
        EXPECT_EQ(result.updated, 3) << answer.body;
        ASSERT_EQ(otdBatches.size(), 1u) << answer.body;
        EXPECT_EQ(result.points[2].altitude, 2.0);
    }
}

TEST_F(ElevationEnricherTest, ShortIGNAnswerFillsOnlyTheFirstPoints)
{
    // Returns two values for five points. They belong to the first two points asked for, and the
    // remaining three are handed to OpenTopoData.
    ign = [](const std::vector<std::size_t>& indices) {
        return ignTerrain(std::vector<std::size_t>(indices.begin(), indices.begin() + 2));
    };
    const auto result = enricher().fetchElevations(trackOf(5));
    ASSERT_EQ(otdBatches.size(), 1u);
    EXPECT_EQ(otdBatches[0], (std::vector<std::size_t>{2, 3, 4}));
    EXPECT_EQ(result.updated, 5);
}

TEST_F(ElevationEnricherTest, LongTrackInterpolatesBetweenTheFewKnownSamples)
{
    ign = [](const std::vector<std::size_t>&) { return Answer{500, ""}; };
    // Only the first and the last point get a value; both are sampled, since sampling includes the
    // ends. An empty object stands for a point without data.
    otd = [](const std::vector<std::size_t>& indices) {
        std::string body = "{\"results\":[";
        for (std::size_t k = 0; k < indices.size(); ++k)
            body += (k ? "," : "") + std::string(indices[k] == 0 ? "{\"elevation\":100}"
                                                : indices[k] == 2999 ? "{\"elevation\":200}"
                                                                     : "{}");
        return Answer{200, body + "]}"};
    };
    const auto result = enricher().fetchElevations(trackOf(3000));
    EXPECT_EQ(otdBatches.size(), 12u);
    EXPECT_EQ(result.updated, 3000);
    // All other points lie on the line between the two: point 1500 gets 100 + 100 * 1500 / 2999,
    // about 150.017. The tolerance is half a millimetre.
    for (std::size_t i = 0; i < 3000; ++i)
        EXPECT_NEAR(*result.points[i].altitude, 100 + 100 * static_cast<double>(i) / 2999, 5e-4); // to the millimetre
}

TEST_F(ElevationEnricherTest, NoAnswerLeavesTheTrackUnchanged)
{
    ign = [](const std::vector<std::size_t>&) { return Answer{500, ""}; };
    otd = ign;
    // Longer than 1200 points, so this also shows that gap filling invents nothing when no sample
    // has a value and that the old altitude 5 survives.
    const Track track = trackOf(2000, 5.0);
    const auto result = enricher().fetchElevations(track);
    EXPECT_EQ(result.updated, 0);
    EXPECT_EQ(result.points, track);
}

TEST(ElevationGapFilling, HoldsTheEndsAndInterpolatesInside)
{
    // Only the samples at 4 and 8 have values. Points 0 to 3 hold the first one, 10, and points 9
    // to 11 the last one, 30; in between each step adds 20 / 4 = 5.
    const std::vector<std::size_t> indices{0, 4, 8, 10};
    const std::vector<std::optional<double>> sampled{std::nullopt, 10.0, 30.0, std::nullopt};
    const auto filled = ElevationEnricher::fillGaps(indices, sampled, 12);
    const std::vector<double> expected{10, 10, 10, 10, 10, 15, 20, 25, 30, 30, 30, 30};
    ASSERT_EQ(filled.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(filled[i], expected[i]) << i;
    // With every point sampled, a gap stays a gap even between two known values. With no known
    // value at all there is nothing to hold or interpolate.
    EXPECT_EQ(ElevationEnricher::fillGaps({0, 1, 2}, {1.0, std::nullopt, 3.0}, 3)[1], std::nullopt);
    EXPECT_EQ(ElevationEnricher::fillGaps(indices, std::vector<std::optional<double>>(4), 12)[5], std::nullopt);
}

TEST(ElevationGapFilling, NeverDrawsAnAltitudeAcrossTheStepIntoAPart)
{
    // Samples at 0, 4, 8 and 11 of 12 points; the second part opens at 6, and
    // a third, without any sample, at 9.
    const std::vector<std::size_t> indices{0, 4, 8, 11};
    const std::vector<std::optional<double>> sampled{100.0, 200.0, 900.0, 400.0};
    const std::vector<std::size_t> parts{6, 9};
    // Each entry of parts is the index at which a new part begins. Point 5 holds 200 from its own
    // part instead of moving towards 900, points 6 and 7 take 900 from the sample at 8, and points
    // 9 and 10 take 400 from the sample at 11.
    const auto filled = ElevationEnricher::fillGaps(indices, sampled, 12, parts);
    const std::vector<std::optional<double>> expected{100.0, 125.0, 150.0, 175.0, 200.0, 200.0,
                                                      900.0, 900.0, 900.0, 400.0, 400.0, 400.0};
    EXPECT_EQ(filled, expected);
    // A part with no sample of its own gets nothing.
    EXPECT_EQ(ElevationEnricher::fillGaps({0, 1, 2, 5}, {1.0, 2.0, 3.0, 6.0}, 6, std::vector<std::size_t>{3, 5})[4],
              std::nullopt);
}

} // namespace
