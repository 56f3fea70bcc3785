/*
 * Checks stravaActivityId over a table of paths: the identifier is the run of numeric characters
 * that opens the file name, kept as text so that "007" keeps its zeros, and a name that opens
 * otherwise, even with a space, gives nullopt.
 */
#include <gtest/gtest.h>

#include "strava/StravaIdentifier.h"

using namespace corvel;

TEST(StravaIdentifier, LeadingNumericRunOfTheNameWithoutItsLastExtension)
{
    const struct { const char* path; std::optional<std::string> id; } cases[] = {
        {"activities/123.gpx", "123"},
        {"/x/123.fit.gz", "123"},
        {"123_Morning_Ride.tcx", "123"},
        {"007.gpx", "007"},
        {"4242", "4242"},
        {"export.gpx", std::nullopt},
        {" 123.gpx", std::nullopt},
        {"a123.gpx", std::nullopt},
        {"\xD9\xA1\xD9\xA2.gpx", "\xD9\xA1\xD9\xA2"},   // Arabic-Indic digits
        {"12\xC2\xBD" "x.gpx", "12\xC2\xBD"},           // a vulgar fraction is numeric
        {".gpx", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stravaActivityId(c.path), c.id) << c.path;
}
