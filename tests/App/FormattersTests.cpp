// The figures of the screens as text, whatever the process locale
// (the suites run under fr_FR, whose decimal comma must not leak in).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "Corvel/Style/Formatters.h"
#include "tests/App/HubFixtures.h"

namespace corvel {
namespace {

using namespace Formatters;

// The two inputs that have no figure to show. The display formatters answer them with a dash,
// durationText and wholeNumber with no value. NaN compares false with every number, so a plain
// range test does not catch it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(FormattersTest, FiguresOfTheRowAndOfTheReview)
{
    struct Case {
        QString (*format)(double);
        double value;
        const char* text;
    };
    // Metres are cut, not rounded: 999.9 stays "999 m", so "1000 m" never stands beside "1.0 km".
    // Climb and percentages round halves up: 12.5 gives 13, and 0.125 becomes 12.5 and then 13,
    // where rounding to even would give 12. Durations drop what they do not show: 37230 s is 10 h
    // 20 min 30 s and reads "10h 20m".
    const Case cases[] = {
        {rowDistance, 999.9, "999 m"},
        {rowDistance, 1000, "1.0 km"},
        {rowDistance, 0, "0 m"},
        {rowDistance, 12345, "12.3 km"},
        {rowDistance, nan, "—"},
        {rowElevationGain, 12.5, "13 m D+"},
        {rowElevationGain, 12.4, "12 m D+"},
        {rowElevationGain, inf, "—"},
        {reviewDistance, 999.9, "999 m"},
        {reviewDistance, 1000, "1.00 km"},
        {reviewDistance, 12345, "12.35 km"},
        {reviewDistance, nan, "—"},
        {reviewDuration, 59.9, "0m 59s"},
        {reviewDuration, 3599, "59m 59s"},
        {reviewDuration, 3600, "1h 00m"},
        {reviewDuration, 37230, "10h 20m"},
        {reviewDuration, nan, "—"},
        {reviewElevationGain, 12.5, "13 m"},
        {reviewElevationGain, 12.4, "12 m"},
        {percent, 0.426, "43 %"},
        {percent, 0.125, "13 %"},
        {percent, 0, "0 %"},
        {percent, 1, "100 %"},
        {percent, nan, "—"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.format(c.value), QString::fromUtf8(c.text)) << c.value;
}

TEST(FormattersTest, DatesInFrench)
{
    EXPECT_EQ(reviewDate(std::nullopt), QStringLiteral("—"));
    // 5 January 2024 12:00 UTC is the 5th everywhere.
    EXPECT_EQ(rowDate(dateFromSeconds(1704456000)), QStringLiteral("5 janv. 2024"));
    // Only the start is compared, which leaves the text after the day free.
    EXPECT_TRUE(reviewDate(dateFromSeconds(1704456000)).startsWith(QStringLiteral("5 janv. 2024")));
}

TEST(FormattersTest, DurationInMinutesOrHoursAndNothingBelowAMinute)
{
    // 59.6 gives nothing although it would round to 60, while 3599.6 does round up to "1 h 00":
    // the one-minute floor looks at the value before rounding.
    const struct {
        double seconds;
        std::optional<std::string> text;
    } cases[] = {
        {125, "2 min"},      {3725, "1 h 02"}, {59.6, std::nullopt}, {3599.6, "1 h 00"},
        {60, "1 min"},       {0, std::nullopt}, {-120, std::nullopt}, {36'000, "10 h 00"},
        {nan, std::nullopt}, {inf, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

TEST(FormattersTest, WholeNumberRoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit)
{
    // 9.0e18 would still fit a long long, which ends near 9.22e18, yet it is refused: the accepted
    // range stops somewhere between 8.9e18 and 9.0e18.
    const struct {
        double value;
        std::optional<long long> whole;
    } cases[] = {
        {2.5, 3}, {-2.5, -3}, {2.49, 2}, {0, 0}, {-0.4, 0}, {8.9e18, 8'900'000'000'000'000'000},
        {9.0e18, std::nullopt}, {-9.5e18, std::nullopt}, {nan, std::nullopt}, {inf, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wholeNumber(c.value), c.whole) << c.value;
}

} // namespace
} // namespace corvel
