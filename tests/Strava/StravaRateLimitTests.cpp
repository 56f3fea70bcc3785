// Strava's request limits: what its headers say, when the next request may
// go, and the API client reading them from the fake site, which counts the
// calls in its windows as Strava does.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "strava/StravaAPI.h"
#include "strava/StravaRateLimit.h"
#include "tests/Strava/FakeStrava.h"

namespace corvel {
namespace {

using test::FakeStrava;
using Window = StravaRateLimit::Window;

HttpResponse answerWith(std::vector<HttpHeader> headers) { return HttpResponse{200, "[]", std::move(headers)}; }

TEST(StravaRateLimit, HeadersGiveTheTighterOfTheOverallAndReadLimits)
{
    const struct {
        std::vector<HttpHeader> headers;
        std::optional<Window> quarter;
        std::optional<Window> day;
        std::optional<std::chrono::seconds> retryAfter;
    } cases[] = {
        {{{"X-RateLimit-Limit", "100,1000"}, {"X-RateLimit-Usage", "12,300"}}, Window{100, 12}, Window{1000, 300}, {}},
        // Lower case, spaces; the read limit is tighter on the quarter only.
        {{{"x-ratelimit-limit", "200, 2000"},
          {"x-ratelimit-usage", "150,1900"},
          {"X-ReadRateLimit-Limit", "100,1000"},
          {"X-ReadRateLimit-Usage", "90,290"}},
         Window{100, 90},
         Window{2000, 1900},
         {}},
        {{{"X-RateLimit-Limit", "100"}, {"X-RateLimit-Usage", "12,300"}}, {}, {}, {}},
        {{{"X-RateLimit-Limit", "100,1000"}, {"X-RateLimit-Usage", "-1,x"}}, {}, {}, {}},
        {{{"X-RateLimit-Limit", "100,1000"}}, {}, {}, {}},
        {{{"Retry-After", "120"}}, {}, {}, std::chrono::seconds(120)},
        // The moment itself: counted from the answer's Date, in any of HTTP's
        // three forms; a moment past is now; without a Date, from this clock.
        {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:27:40 GMT"}},
         {}, {}, std::chrono::seconds(20)},
        {{{"Retry-After", "Wednesday, 21-Oct-15 07:28:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:27:40 GMT"}},
         {}, {}, std::chrono::seconds(20)},
        {{{"Retry-After", "Wed Oct 21 07:29:00 2015"}, {"Date", "Wed, 21 Oct 2015 07:27:40 GMT"}},
         {}, {}, std::chrono::seconds(80)},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, {}, {}, std::chrono::seconds(0)},
        {{{"Retry-After", "demain"}}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const StravaRateLimit limits = StravaRateLimit::fromHeaders(answerWith(c.headers));
        EXPECT_EQ(limits.quarter, c.quarter) << c.headers.front().value;
        EXPECT_EQ(limits.day, c.day) << c.headers.front().value;
        EXPECT_EQ(limits.retryAfter, c.retryAfter) << c.headers.front().value;
    }
}

// A moment given without the server's Date is counted from this clock.
TEST(StravaRateLimit, ARetryAfterDateWithoutTheServersDateIsCountedFromThisClock)
{
    const std::string in90 = [] {
        const CalendarComponents c = UtcCalendar::components(addSeconds(now(), 90));
        static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        return fmt::format("Mon, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", c.day, months[c.month - 1], c.year, c.hour,
                           c.minute, c.second);
    }();
    const auto wait = StravaRateLimit::fromHeaders(answerWith({{"Retry-After", in90}})).retryAfter;
    ASSERT_TRUE(wait);
    EXPECT_GE(wait->count(), 88);
    EXPECT_LE(wait->count(), 90);
}

TEST(StravaRateLimit, TheNextRequestWaitsForTheEndOfTheSpentWindow)
{
    const Date at = *UtcCalendar::parseRfc3339("2026-12-17T14:31:20Z");
    const auto date = [](const char* text) { return std::optional<Date>(*UtcCalendar::parseRfc3339(text)); };
    const struct {
        StravaRateLimit limits;
        bool refused;
        std::optional<Date> until;
    } cases[] = {
        {{Window{100, 99}, Window{1000, 300}, {}}, false, std::nullopt},
        {{Window{100, 100}, Window{1000, 300}, {}}, false, date("2026-12-17T14:45:05Z")},
        {{Window{100, 40}, Window{1000, 1000}, {}}, false, date("2026-12-18T00:00:05Z")},
        {{Window{100, 100}, Window{1000, 1000}, {}}, false, date("2026-12-18T00:00:05Z")},
        // Refused with nothing readable: the next quarter; Retry-After first.
        {{}, true, date("2026-12-17T14:45:05Z")},
        {{{}, {}, std::chrono::seconds(60)}, true, date("2026-12-17T14:32:20Z")},
        {{{}, {}, std::chrono::seconds(60)}, false, std::nullopt},
        {{}, false, std::nullopt},
        // A far Retry-After (a month, a date in year 9999) is bounded by the
        // window that holds the requests back: the quarter when it is spent,
        // else the day, which starts every window afresh.
        {{Window{100, 100}, Window{1000, 300}, std::chrono::seconds(30 * 86400)}, true, date("2026-12-17T14:45:05Z")},
        {{Window{100, 12}, Window{1000, 300}, std::chrono::seconds(30 * 86400)}, true, date("2026-12-18T00:00:05Z")},
        {{{}, {}, std::chrono::seconds(253'402'300'799 - 1'797'517'880)}, true, date("2026-12-18T00:00:05Z")},
        {{Window{100, 40}, Window{1000, 1000}, std::chrono::seconds(30 * 86400)}, true, date("2026-12-18T00:00:05Z")},
        {{Window{100, 100}, Window{1000, 300}, std::chrono::seconds(120)}, true, date("2026-12-17T14:33:20Z")},
    };
    for (const auto& c : cases) {
        const auto until = c.limits.blockedUntil(at, c.refused);
        ASSERT_EQ(until.has_value(), c.until.has_value());
        if (until)
            EXPECT_EQ(UtcCalendar::formatRfc3339(*until), UtcCalendar::formatRfc3339(*c.until));
    }
}

// The fake counts the calls of its window on its own clock and refuses the
// one past the limit; the client reads what every answer says, a refusal's
// too, and lists what started before a date.
TEST(StravaRateLimitSite, EveryAnswerSaysTheUsageAndTheCallPastTheLimitIsRefused)
{
    FakeStrava strava;
    double clock = 1'000'000'000.0 - 2; // two seconds before a window ends
    strava.clock = [&clock] { return clock; };
    strava.quarterLimit = 2;
    strava.dayLimit = 1000;
    strava.window = std::chrono::seconds(10);
    strava.sendRetryAfter = true;
    for (int i = 1; i <= 3; ++i)
        strava.activities.push_back(FakeStrava::activity(i, fmt::format("2024-05-0{}T07:00:00Z", i)));
    const StravaAPI api(strava.base());

    StravaRateLimit limits;
    const auto before = UtcCalendar::parseRfc3339("2024-05-03T07:00:00Z");
    const auto listed = api.listActivities("tok", std::nullopt, 1, 50, before, &limits);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, 2); // the newest first
    EXPECT_EQ(limits.quarter, (Window{2, 1}));
    EXPECT_EQ(limits.day, (Window{1000, 1}));
    api.listActivities("tok", std::nullopt, 1, 50, std::nullopt, &limits);
    EXPECT_EQ(limits.quarter, (Window{2, 2}));
    try {
        api.listActivities("tok", std::nullopt, 1, 50, std::nullopt, &limits);
        ADD_FAILURE() << "not refused";
    } catch (const StravaError& e) {
        EXPECT_EQ(e.kind(), StravaErrorKind::rateLimited);
    }
    EXPECT_EQ(limits.quarter, (Window{2, 2}));
    EXPECT_EQ(limits.retryAfter, std::chrono::seconds(2));
    EXPECT_EQ(strava.refusedForLimit, 1u);
    EXPECT_EQ(strava.requestsTo("/api/v3/athlete/activities").front().target,
              "/api/v3/athlete/activities?page=1&per_page=50&before=1714719600");

    // The next window takes calls again.
    clock += 2;
    EXPECT_EQ(api.listActivities("tok", std::nullopt, 1, 50, std::nullopt, &limits).size(), 3u);
    EXPECT_EQ(limits.quarter, (Window{2, 1}));
    EXPECT_EQ(limits.day, (Window{1000, 3})); // the refused call is not counted
}

} // namespace
} // namespace corvel
