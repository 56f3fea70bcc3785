/*
 * Checks how smart filter rules judge an activity, how a filter combines its rules, and how rules
 * and filters survive JSON. A single sample activity feeds the rule table: each row adjusts a
 * copy, then asks the plain rule and its prepared form the same question and expects one answer.
 * Later tests reuse the sample to look at time zones and at matching all or any of the rules. The
 * JSON tests encode values, decode them again and compare, then feed in damaged lists that must
 * decode to nothing.
 */
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/SmartFilter.h"

namespace corvel {
namespace {

using F = SmartFilterField;
using O = SmartFilterOperator;

// The expected results in the rule table are worked out from these values, so changing one here
// can flip rows far below. Several values sit exactly on a rule's bound, such as 100 km and 1500
// m, to show whether the bound is included.
ActivitySummary baseSummary()
{
    ActivitySummary s;
    s.id = Uuid::random();
    s.title = "Col de la Croix";
    s.activityType = ActivityType::cyclingRoad;
    s.startDate = UtcCalendar::date(2024, 6, 15, 8);
    s.endDate = UtcCalendar::date(2024, 6, 15, 12);
    s.distance = 100'000;      // 100 km
    s.duration = 7200;         // 120 min
    // Differs from duration on purpose: 6000 s is 100 min and 7200 s is 120 min. A "greater than
    // 100" duration rule therefore passes with the elapsed time and would fail if the moving time
    // were read.
    s.movingDuration = 6000;
    s.elevationGain = 1500;
    s.avgSpeed = 25 / 3.6;     // 25 km/h
    s.maxSpeed = 20;
    s.maxSlope = 12;
    s.avgHeartRate = 140;
    s.sourceApp = "Garmin Edge 540";
    s.tags = {"Alpes-2024", "cols"};
    s.notes = "Retour par Colombier";
    return s;
}

// The defaults let a row give just the operands its operator reads. Date rules carry the year in
// n1, and a range takes both numbers.
SmartFilterRule rule(F field, O op, std::string text = {}, double n1 = 0, double n2 = 0)
{
    return SmartFilterRule{Uuid::random(), field, op, std::move(text), n1, n2};
}

struct Case {
    const char* name;
    SmartFilterRule rule;
    // Applied to a fresh copy of the sample before either form of the rule runs, so both see the
    // same adjusted activity.
    std::function<void(ActivitySummary&)> change;
    bool expected;
};

TEST(SmartFilterRule, casesOverEveryFieldAndOperator)
{
    const auto none = [](ActivitySummary&) {};
    // Operators that do not belong to a field still get an answer: type and year fall back to
    // equality, distance to strictly greater, published to "is true", and text ignores the
    // operator. Ranges include both ends and accept them in either order, so 2024 to 2020 holds
    // 2024. Rules use display units: 100'000 m is compared as 100 km. The speed rows use a narrow
    // range around 25 because converting 25 / 3.6 back may not give exactly 25.
    const Case cases[] = {
        {"type equal", rule(F::activityType, O::isEqual, "cycling.road"), none, true},
        {"type equal is exact", rule(F::activityType, O::isEqual, "Cycling.Road"), none, false},
        {"type not", rule(F::activityType, O::isNot, "cycling.road"), none, false},
        {"type not other", rule(F::activityType, O::isNot, "hiking"), none, true},
        {"type other op is equality", rule(F::activityType, O::contains, "cycling"), none, false},

        {"year equal", rule(F::date, O::isEqual, {}, 2024), none, true},
        {"year after strict", rule(F::date, O::after, {}, 2024), none, false},
        {"year after", rule(F::date, O::after, {}, 2023), none, true},
        {"year before strict", rule(F::date, O::before, {}, 2024), none, false},
        {"year before", rule(F::date, O::before, {}, 2025), none, true},
        {"year between inclusive", rule(F::date, O::between, {}, 2024, 2020), none, true},
        {"year between outside", rule(F::date, O::between, {}, 2020, 2023), none, false},
        {"year other op is equality", rule(F::date, O::greater, {}, 2024), none, true},

        {"distance greater strict", rule(F::distance, O::greater, {}, 100), none, false},
        {"distance greater", rule(F::distance, O::greater, {}, 99.9), none, true},
        {"distance less strict", rule(F::distance, O::less, {}, 100), none, false},
        {"distance less", rule(F::distance, O::less, {}, 100.1), none, true},
        {"distance between low bound", rule(F::distance, O::between, {}, 100, 150), none, true},
        {"distance between high bound reversed", rule(F::distance, O::between, {}, 100, 50), none, true},
        {"distance between outside", rule(F::distance, O::between, {}, 101, 150), none, false},
        {"distance other op is greater", rule(F::distance, O::isEqual, {}, 100), none, false},
        {"elevation greater", rule(F::elevationGain, O::greater, {}, 1499), none, true},
        {"elevation less strict", rule(F::elevationGain, O::less, {}, 1500), none, false},
        {"slope between", rule(F::maxSlope, O::between, {}, 12, 12), none, true},
        {"slope greater strict", rule(F::maxSlope, O::greater, {}, 12), none, false},
        {"duration in minutes", rule(F::duration, O::between, {}, 120, 120), none, true},
        {"duration not moving", rule(F::duration, O::greater, {}, 100), none, true},
        {"speed in km/h", rule(F::avgSpeed, O::between, {}, 24.999, 25.001), none, true},
        {"speed less", rule(F::avgSpeed, O::less, {}, 24), none, false},
        {"heart rate greater", rule(F::avgHeartRate, O::greater, {}, 139), none, true},
        {"heart rate less strict", rule(F::avgHeartRate, O::less, {}, 140), none, false},
        {"no heart rate never matches less", rule(F::avgHeartRate, O::less, {}, 200),
         [](ActivitySummary& s) { s.avgHeartRate.reset(); }, false},
        {"no heart rate never matches between", rule(F::avgHeartRate, O::between, {}, 0, 300),
         [](ActivitySummary& s) { s.avgHeartRate.reset(); }, false},

        {"source equal", rule(F::source, O::isEqual, "Garmin"), none, true},
        {"source not", rule(F::source, O::isNot, "Garmin"), none, false},
        {"source not without app", rule(F::source, O::isNot, "Garmin"),
         [](ActivitySummary& s) { s.sourceApp.reset(); }, true},
        {"source other name", rule(F::source, O::isEqual, "other:MonAppli"),
         [](ActivitySummary& s) { s.sourceApp = "MonAppli"; }, true},
        {"source unknown", rule(F::source, O::isEqual, "Inconnue"),
         [](ActivitySummary& s) { s.sourceApp.reset(); }, true},

        {"tag equal exact", rule(F::tag, O::isEqual, "cols"), none, true},
        {"tag equal case counts", rule(F::tag, O::isEqual, "Cols"), none, false},
        {"tag contains ignoring case", rule(F::tag, O::contains, "ALP"), none, true},
        {"tag contains nothing", rule(F::tag, O::contains, "pyr"), none, false},
        {"tag without tags", rule(F::tag, O::contains, ""), [](ActivitySummary& s) { s.tags.clear(); }, false},
        {"tag equal alpes vs Alpes", rule(F::tag, O::isEqual, "Alpes"),
         [](ActivitySummary& s) { s.tags = {"alpes"}; }, false},

        {"raid true", rule(F::raid, O::isTrue), [](ActivitySummary& s) { s.raidId = Uuid::random(); }, true},
        {"raid true without raid", rule(F::raid, O::isTrue), none, false},
        {"raid false", rule(F::raid, O::isFalse), none, true},
        {"published true", rule(F::published, O::isTrue), [](ActivitySummary& s) { s.isPublished = true; }, true},
        {"published false", rule(F::published, O::isFalse), none, true},
        {"published other op is true", rule(F::published, O::isEqual), none, false},

        {"text empty", rule(F::text, O::contains, ""), none, true},
        {"text title", rule(F::text, O::contains, "croix"), none, true},
        {"text notes", rule(F::text, O::contains, "COLOMBIER"), none, true},
        {"text spans title and notes", rule(F::text, O::contains, "croix retour"), none, true},
        {"text accents count", rule(F::text, O::contains, "e"),
         [](ActivitySummary& s) { s.title = "Été"; s.notes.reset(); }, false},
        {"text any op", rule(F::text, O::isFalse, "col"), none, true},
    };
    // Fixing the calendar to UTC keeps the year rows independent of the machine's time zone.
    const auto utc = ZonedCalendar::utc();
    for (const auto& c : cases) {
        // A new copy for each row, so a change such as clearing the tags cannot leak into the next
        // one.
        auto summary = baseSummary();
        c.change(summary);
        EXPECT_EQ(c.rule.matches(summary, utc), c.expected) << c.name;
        // Made ready to test many activities, the rule answers the same.
        std::vector<std::string> loweredTags;
        // The subject takes lowered copies besides the summary itself: "ALP" has to find
        // "Alpes-2024", while tag equality must still tell "Cols" from "cols".
        for (const std::string& tag : summary.tags)
            loweredTags.push_back(Text::lowercased(tag));
        // Title and notes are searched as one text, which is why "croix retour" matches across the
        // two. The lowered strings live in locals declared before the subject, so they outlast it
        // however it holds them.
        const std::string loweredText = SmartFilterSubject::loweredTextOf(summary);
        // The year must come from the same calendar as the plain match above, or the two forms
        // could disagree near New Year.
        const SmartFilterSubject subject{summary, utc.components(summary.startDate).year, loweredText, loweredTags};
        EXPECT_EQ(PreparedSmartFilterRule(c.rule).matches(subject), c.expected) << c.name << " (prepared)";
    }
}

// One instant lies in 2024 or 2025 depending on the zone, so the same rule must give opposite
// answers for the two calendars.
TEST(SmartFilterRule, yearsAreThoseOfTheUsersTimeZone)
{
    auto s = baseSummary();
    s.startDate = UtcCalendar::date(2025, 1, 1, 4, 30); // 23:30 on 31 December 2024 at UTC−5
    const auto r = rule(F::date, O::isEqual, {}, 2024);
    // The offset is in seconds and negative west of UTC: -5 * 3600 is -18000.
    EXPECT_TRUE(r.matches(s, ZonedCalendar::fixedOffset(-5 * 3600)));
    EXPECT_FALSE(r.matches(s, ZonedCalendar::utc()));

    const char* saved = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards the pointer
    // serves as a mere "was it set" test.
    const std::string keep = saved ? saved : "";
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // With no calendar given, the rule uses the process's local zone. In POSIX notation EST5 means
    // five hours behind UTC, the opposite sign to fixedOffset. EXPECT rather than ASSERT lets the
    // restoring code below run even when this fails.
    EXPECT_TRUE(r.matches(s));
    // The variable is shared by the whole process. If it was unset it has to be unset again, since
    // an empty TZ is not the same as none.
    if (saved)
        ::setenv("TZ", keep.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(SmartFilter, combinesRulesAllOrAny)
{
    SmartFilter filter{Uuid::random(), "Alpes", true, {}, Date{}, Date{}};
    auto tagged = baseSummary();
    // Above the strict 100 km rule used below, so both copies pass on distance and differ in their
    // tags alone.
    tagged.distance = 120'000;
    auto untagged = tagged;
    untagged.tags.clear();

    // A filter without rules lets everything through in both modes. A plain "any" over an empty
    // list would give false, so this case needs its own handling.
    EXPECT_TRUE(filter.matches(untagged));
    filter.matchAll = false;
    EXPECT_TRUE(filter.matches(untagged));

    filter.rules = {rule(F::distance, O::greater, {}, 100), rule(F::tag, O::contains, "alpes")};
    filter.matchAll = true;
    EXPECT_TRUE(filter.matches(tagged));
    EXPECT_FALSE(filter.matches(untagged));
    filter.matchAll = false;
    EXPECT_TRUE(filter.matches(tagged));
    EXPECT_TRUE(filter.matches(untagged));
    // At exactly 100 km the strict distance rule fails as well, leaving no rule to satisfy "any".
    untagged.distance = 100'000;
    EXPECT_FALSE(filter.matches(untagged));
}

TEST(SmartFilterRules, jsonKeepsEveryFieldAndKeyOrder)
{
    // The values are picked to be awkward: an identifier parsed from lower case, 0.1 and 1e-7 for
    // number formatting, and an accent, an apostrophe and quotes that need escaping.
    const std::vector<SmartFilterRule> rules{
        {*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), F::distance, O::between, "", 0.1, 1e-7},
        rule(F::text, O::contains, "Col de l'Iséran \"x\""),
    };
    const auto bytes = encodeSmartFilterRules(rules);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    // Pins the key order, the upper-case identifier and the number form 1e-07. Just the beginning
    // is compared because the second rule has a random identifier.
    EXPECT_TRUE(text.starts_with(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","field":"distance","op":"between",)"
                                 R"("stringValue":"","number1":0.1,"number2":1e-07},)"))
        << text;
    EXPECT_EQ(decodeSmartFilterRules(*bytes), rules);
    const auto empty = encodeSmartFilterRules({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::string(empty->begin(), empty->end()), "[]");

    // JSON has no way to write infinity, so encoding yields no bytes at all rather than a list
    // with an altered number.
    std::vector<SmartFilterRule> infinite{rule(F::distance, O::greater, {}, std::numeric_limits<double>::infinity())};
    EXPECT_FALSE(encodeSmartFilterRules(infinite));
}

TEST(SmartFilterRules, aListThatDoesNotReadAsAWholeIsEmpty)
{
    const std::string good = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","field":"tag","op":"contains","stringValue":"a","number1":0,"number2":0})";
    const auto decode = [](const std::string& text) {
        return decodeSmartFilterRules(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    // Shows that the shared record is valid by itself, so the lists below that begin with it fail
    // because of what follows it.
    EXPECT_EQ(decode("[" + good + "]").size(), 1u);
    // Keys in another order and unknown keys are fine.
    EXPECT_EQ(decode(R"([{"number2":0,"extra":1,"number1":0,"stringValue":"","op":"isTrue","field":"raid","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}])").size(), 1u);
    // One unknown field, unknown operator, missing key, wrongly typed number or malformed
    // identifier empties the whole list, even after a valid first rule. A bare object, an unclosed
    // array, empty input and null give the same result.
    for (const std::string& bad : {
             "[" + good + R"(,{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","field":"weather","op":"contains","stringValue":"","number1":0,"number2":0}])",
             "[" + good + R"(,{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","field":"tag","op":"like","stringValue":"","number1":0,"number2":0}])",
             std::string(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","field":"tag","op":"contains","number1":0,"number2":0}])"),
             std::string(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","field":"tag","op":"contains","stringValue":"","number1":"0","number2":0}])"),
             std::string(R"([{"id":"not-a-uuid","field":"tag","op":"contains","stringValue":"","number1":0,"number2":0}])"),
             good, "[" + good, std::string(""), std::string("null"),
         })
        EXPECT_TRUE(decode(bad).empty()) << bad;
}

TEST(SmartFilter, wholeFilterJsonRoundTrips)
{
    // The fractions .25 and .5 are exact in a double of this size, so the dates can be compared
    // for equality after the round trip.
    const SmartFilter filter{Uuid::random(), "Cols > 2000 m", false,
                             {rule(F::elevationGain, O::greater, {}, 2000), rule(F::date, O::between, {}, 2020, 2023)},
                             dateFromSeconds(1'700'000'000.25), dateFromSeconds(1'710'000'000.5)};
    const auto json = filter.toJson();
    std::string keys;
    // Collects the keys in the order the object yields them. Sorted keys would start with
    // createdAt, so this fails if the object stops keeping insertion order.
    for (const auto& [key, value] : json.items())
        keys += key + ",";
    EXPECT_EQ(keys, "id,name,matchAll,rules,createdAt,updatedAt,");
    EXPECT_EQ(SmartFilter::fromJson(json), filter);
    // Equal filters must have equal hashes, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<SmartFilter>{}(*SmartFilter::fromJson(json)), std::hash<SmartFilter>{}(filter));
    auto changed = filter;
    // Equality has to reach into the nested rules: moving one range end from 2023 to 2024 is
    // enough to make the filters differ.
    changed.rules[1].number2 = 2024;
    EXPECT_NE(changed, filter);
}

} // namespace
} // namespace corvel
