/*
 * Checks activity summaries and descriptors as plain values: equality, hashing, copies with a
 * field replaced, and the source worked out from the app name. The summary tests start from a
 * fully filled fixture, so changing a field on a copy leaves that field as the sole difference.
 * Expected copies are built by direct assignment and compared as whole objects, which also catches
 * a with-method that disturbs another field. The tests share no mutable state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "CorvelCore/Track/ActivityDescriptor.h"
#include "CorvelCore/Track/ActivitySummary.h"

using namespace corvel;

namespace {

// Builds a new object on each call, with a value in every optional. That is what makes a reset()
// in the equality table a real change.
ActivitySummary fullSummary()
{
    // Initialised by position, so the order must follow the struct's declaration. The four
    // booleans in a row are the easiest to swap: isCourse, isPublished, isStagedRoute,
    // isEditableRoute, with just the second one true.
    return ActivitySummary{
        *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Col de la Croix", ActivityType::cyclingRoad,
        dateFromSeconds(1.7e9), dateFromSeconds(1.7e9 + 7200.5), 52345.5, 7200.5, 6800.25, 1234.5, 1200.0,
        7.27, 18.4, 12.5, 142.0, 181.0, "Vélo/2024/col.gpx", SourceFileFormat::gpx, "Garmin Edge 830",
        {"col", "été"}, "Belle journée", *Uuid::parse("0D6B3A3E-9E43-4C57-8F43-3F2D2B8E1A10"), false, true,
        false, false, std::vector<std::uint8_t>{0xFF, 0xD8, 0x00}};
}

} // namespace

TEST(ActivitySummary, EveryFieldTakesPartInEquality)
{
    const ActivitySummary base = fullSummary();
    EXPECT_EQ(base, fullSummary());
    // Two objects built separately must hash alike because they compare equal. Nothing is asked of
    // the hashes of unequal summaries, since collisions are legal.
    EXPECT_EQ(std::hash<ActivitySummary>{}(base), std::hash<ActivitySummary>{}(fullSummary()));

    using Change = std::function<void(ActivitySummary&)>;
    // Each row touches one field and must move it off the fixture's value. Some rows are
    // deliberately small: one millisecond on the start date, one letter's case in the title, the
    // same two tags in the other order.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"id", [](auto& s) { s.id = Uuid(); }},
        {"title", [](auto& s) { s.title = "Col de la croix"; }},
        {"activityType", [](auto& s) { s.activityType = ActivityType::cyclingGravel; }},
        {"startDate", [](auto& s) { s.startDate = addSeconds(s.startDate, 0.001); }},
        {"endDate", [](auto& s) { s.endDate = addSeconds(s.endDate, -1); }},
        {"distance", [](auto& s) { s.distance = NAN; }},
        {"duration", [](auto& s) { s.duration += 1; }},
        {"movingDuration", [](auto& s) { s.movingDuration += 1; }},
        {"elevationGain", [](auto& s) { s.elevationGain += 1; }},
        {"elevationLoss", [](auto& s) { s.elevationLoss += 1; }},
        {"avgSpeed", [](auto& s) { s.avgSpeed += 1; }},
        {"maxSpeed", [](auto& s) { s.maxSpeed += 1; }},
        {"maxSlope", [](auto& s) { s.maxSlope += 1; }},
        {"avgHeartRate", [](auto& s) { s.avgHeartRate.reset(); }},
        {"maxHeartRate", [](auto& s) { s.maxHeartRate = 180.0; }},
        {"sourceFileName", [](auto& s) { s.sourceFileName = "Vélo/2024/col (1).gpx"; }},
        {"sourceFileFormat", [](auto& s) { s.sourceFileFormat = SourceFileFormat::fit; }},
        {"sourceApp", [](auto& s) { s.sourceApp.reset(); }},
        {"tags", [](auto& s) { s.tags = {"été", "col"}; }},
        {"notes", [](auto& s) { s.notes = ""; }},
        {"raidId", [](auto& s) { s.raidId.reset(); }},
        {"isCourse", [](auto& s) { s.isCourse = true; }},
        {"isPublished", [](auto& s) { s.isPublished = false; }},
        {"isStagedRoute", [](auto& s) { s.isStagedRoute = true; }},
        {"isEditableRoute", [](auto& s) { s.isEditableRoute = true; }},
        {"coverImageData", [](auto& s) { s.coverImageData = std::vector<std::uint8_t>{0xFF, 0xD8}; }},
    };
    // Keeps the table from silently losing a row. A new field in the struct needs its own row here
    // and this count raised.
    EXPECT_EQ(changes.size(), 26u);
    for (const auto& [field, change] : changes) {
        ActivitySummary changed = base;
        change(changed);
        EXPECT_NE(changed, base) << field;
        // Wrapping the literal in std::string compares text; two const char pointers would compare
        // addresses.
        EXPECT_EQ(changed == changed, field != std::string("distance")) << field; // NaN never equals
    }
}

TEST(ActivitySummary, CopiesReplaceOnlyTheNamedFields)
{
    const ActivitySummary base = fullSummary();

    // Expected values are assigned by hand, not through another with-method, so an error there
    // cannot cancel itself out.
    auto expected = base;
    expected.title = "Autre titre";
    EXPECT_EQ(base.withTitle("Autre titre"), expected);

    // New dates spanning another length of time leave the durations alone.
    const auto dated = base.withDates(dateFromSeconds(1.8e9), dateFromSeconds(1.8e9 + 60));
    // Starting again from base drops the title changed above.
    expected = base;
    expected.startDate = dateFromSeconds(1.8e9);
    expected.endDate = dateFromSeconds(1.8e9 + 60);
    EXPECT_EQ(dated, expected);
    EXPECT_EQ(dated.duration, 7200.5);
    EXPECT_EQ(dated.movingDuration, 6800.25);

    // Passing nullopt clears the notes; it does not mean "leave as is".
    const auto noNotes = base.withNotes(std::nullopt);
    EXPECT_FALSE(noNotes.notes.has_value());
    expected = base;
    expected.notes.reset();
    EXPECT_EQ(noNotes, expected);
    EXPECT_EQ(noNotes.coverImageData, base.coverImageData);

    expected = base;
    expected.coverImageData.reset();
    EXPECT_EQ(base.withCoverImageData(std::nullopt), expected);

    expected = base;
    expected.activityType = ActivityType::eBike;
    EXPECT_EQ(base.withActivityType(ActivityType::eBike), expected);

    expected = base;
    expected.isCourse = true;
    EXPECT_EQ(base.withIsCourse(true), expected);

    expected = base;
    expected.isEditableRoute = true;
    EXPECT_EQ(base.withIsEditableRoute(true), expected);
}

TEST(ActivitySummary, SourceIsRecomputedFromSourceApp)
{
    EXPECT_EQ(fullSummary().source(), ActivitySource::Kind::garmin);
    const struct { std::optional<std::string> app; ActivitySource::Kind kind; } cases[] = {
        {std::string(), ActivitySource::Kind::unknown},
        {std::nullopt, ActivitySource::Kind::unknown},
        {std::string("Strava"), ActivitySource::Kind::strava},
    };
    for (const auto& c : cases) {
        auto s = fullSummary();
        // The app name is replaced after construction, so a source worked out once and stored
        // would still say garmin and fail.
        s.sourceApp = c.app;
        EXPECT_EQ(s.source(), c.kind) << c.app.value_or("(none)");
    }
}

TEST(ActivityDescriptor, EqualityOverTheFiveFields)
{
    const ActivityDescriptor a{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), dateFromSeconds(1.7e9),
                               ActivityType::hiking, "Lac Blanc", SourceFileFormat::gpx};
    auto b = a;
    EXPECT_EQ(a, b);
    b.sourceFileFormat = SourceFileFormat::tcx;
    EXPECT_NE(a, b);
    // Copying a again undoes the previous change, so each inequality rests on a single field.
    b = a;
    b.title = "Lac blanc";
    EXPECT_NE(a, b);
    b = a;
    b.startDate = addSeconds(b.startDate, 1);
    EXPECT_NE(a, b);
}
