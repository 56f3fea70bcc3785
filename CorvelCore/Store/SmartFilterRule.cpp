/*
 * Tests activities against single filter rules and turns lists of rules into stored JSON and back.
 * A rule is matched either directly against a summary, working out the year or the lower-cased
 * text when its field needs them, or through PreparedSmartFilterRule, which takes those values
 * from a subject filled beforehand. Both routes share yearMatches and plainFieldMatches, while
 * their tag and text branches are written separately and must be changed together to keep giving
 * the same answer. Reading a list is all or nothing: one rule that cannot be read empties it.
 */
#include "CorvelCore/Store/SmartFilterRule.h"

#include <algorithm>
#include <array>

#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

namespace {

// Reading a stored name searches this list, so an enumerator left out here could still be written
// by rawValue but never read back. The size must follow too: with fewer values than 13, the spare
// elements would silently become activityType, the enumerator with value 0.
constexpr std::array<SmartFilterField, 13> fieldCases{
    SmartFilterField::activityType, SmartFilterField::date, SmartFilterField::distance,
    SmartFilterField::elevationGain, SmartFilterField::maxSlope, SmartFilterField::duration,
    SmartFilterField::avgSpeed, SmartFilterField::avgHeartRate, SmartFilterField::source,
    SmartFilterField::tag, SmartFilterField::raid, SmartFilterField::published, SmartFilterField::text,
};

constexpr std::array<SmartFilterOperator, 10> operatorCases{
    SmartFilterOperator::isEqual, SmartFilterOperator::isNot, SmartFilterOperator::contains,
    SmartFilterOperator::greater, SmartFilterOperator::less, SmartFilterOperator::between,
    SmartFilterOperator::before, SmartFilterOperator::after, SmartFilterOperator::isTrue,
    SmartFilterOperator::isFalse,
};

// Compares with the strings of rawValue, so each name is spelled in one place. The match is exact,
// case included, and an unknown name gives nothing.
template <typename E, std::size_t N>
std::optional<E> findCase(const std::array<E, N>& cases, std::string_view text)
{
    for (const E value : cases) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

// The shifted seed makes the order of the calls count, so exchanging number1 and number2 normally
// changes the hash. The arithmetic is unsigned, so overflow simply wraps.
void combine(std::size_t& seed, std::size_t value) noexcept
{
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Numeric fields: greater unless `less` or `between`; strict except for the
// inclusive bounds of `between`, which may come in either order.
bool compare(double value, const SmartFilterRule& rule)
{
    // A value that is NaN fails all three branches, as every comparison with it is false.
    switch (rule.op) {
    case SmartFilterOperator::less: return value < rule.number1;
    case SmartFilterOperator::between:
        // With the bounds entered as 80 and 20, min gives 20 and max 80, so 20, 50 and 80 all
        // pass.
        return std::min(rule.number1, rule.number2) <= value && value <= std::max(rule.number1, rule.number2);
    default: return value > rule.number1;
    }
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle)
{
    // A needle that is empty once lower-cased is found at position 0, so it matches any tag; an
    // activity without tags still fails, because any_of over nothing is false.
    return Text::lowercased(haystack).find(Text::lowercased(needle)) != std::string::npos;
}

} // namespace

// These strings are the stored form of a rule. Renaming one makes rules saved under the old name
// unreadable, and with them the whole list they belong to.
std::string_view rawValue(SmartFilterField f) noexcept
{
    switch (f) {
    case SmartFilterField::activityType: return "activityType";
    case SmartFilterField::date: return "date";
    case SmartFilterField::distance: return "distance";
    case SmartFilterField::elevationGain: return "elevationGain";
    case SmartFilterField::maxSlope: return "maxSlope";
    case SmartFilterField::duration: return "duration";
    case SmartFilterField::avgSpeed: return "avgSpeed";
    case SmartFilterField::avgHeartRate: return "avgHeartRate";
    case SmartFilterField::source: return "source";
    case SmartFilterField::tag: return "tag";
    case SmartFilterField::raid: return "raid";
    case SmartFilterField::published: return "published";
    case SmartFilterField::text: return "text";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new enumerator lacks its case.
    return "";
}

std::string_view rawValue(SmartFilterOperator o) noexcept
{
    switch (o) {
    case SmartFilterOperator::isEqual: return "isEqual";
    case SmartFilterOperator::isNot: return "isNot";
    case SmartFilterOperator::contains: return "contains";
    case SmartFilterOperator::greater: return "greater";
    case SmartFilterOperator::less: return "less";
    case SmartFilterOperator::between: return "between";
    case SmartFilterOperator::before: return "before";
    case SmartFilterOperator::after: return "after";
    case SmartFilterOperator::isTrue: return "isTrue";
    case SmartFilterOperator::isFalse: return "isFalse";
    }
    return "";
}

template <> std::optional<SmartFilterField> fromRawValue<SmartFilterField>(std::string_view text)
{
    return findCase(fieldCases, text);
}
template <> std::optional<SmartFilterOperator> fromRawValue<SmartFilterOperator>(std::string_view text)
{
    return findCase(operatorCases, text);
}
// The span points into an array with static storage, so it stays valid for the whole program.
template <> std::span<const SmartFilterField> allCases<SmartFilterField>() { return fieldCases; }
template <> std::span<const SmartFilterOperator> allCases<SmartFilterOperator>() { return operatorCases; }

bool SmartFilterRule::matches(const ActivitySummary& summary) const
{
    // The calendar is fetched on each call; a caller testing many summaries can fetch it once and
    // use the other overload, which also keeps one time zone for the whole pass.
    return matches(summary, ZonedCalendar::current());
}

namespace {

// Whole years are compared, so "after 2020" starts with 2021 and "before 2020" ends with 2019,
// while `between` includes both bounds in either order.
bool yearMatches(double year, const SmartFilterRule& rule)
{
    switch (rule.op) {
    case SmartFilterOperator::after: return year > rule.number1;
    case SmartFilterOperator::before: return year < rule.number1;
    case SmartFilterOperator::between:
        return std::min(rule.number1, rule.number2) <= year && year <= std::max(rule.number1, rule.number2);
    default: return year == rule.number1;
    }
}

/// The fields whose test needs neither the year nor a lower-cased text.
bool plainFieldMatches(const ActivitySummary& s, const SmartFilterRule& rule)
{
    switch (rule.field) {
    case SmartFilterField::activityType:
        // The outer != works as an exclusive or that flips the answer for isNot: an equal key
        // gives true != true, hence false, and a different key gives false != true, hence true.
        return (rawValue(s.activityType) == rule.stringValue) != (rule.op == SmartFilterOperator::isNot);
    // The rule's number is in thousands of the summary's unit: a distance of 120000 is tested as
    // 120 and passes "greater 100".
    case SmartFilterField::distance: return compare(s.distance / 1000, rule);
    case SmartFilterField::elevationGain: return compare(s.elevationGain, rule);
    case SmartFilterField::maxSlope: return compare(s.maxSlope, rule);
    // A duration of 5400 is tested as 90, and on the next line a speed of 10 is tested as 36.
    case SmartFilterField::duration: return compare(s.duration / 60, rule);
    case SmartFilterField::avgSpeed: return compare(s.avgSpeed * 3.6, rule);
    // An activity without a heart rate fails whatever the operator, so "less 120" does not pick up
    // those that have none.
    case SmartFilterField::avgHeartRate: return s.avgHeartRate && compare(*s.avgHeartRate, rule);
    case SmartFilterField::source:
        return (s.source().id() == rule.stringValue) != (rule.op == SmartFilterOperator::isNot);
    // Every operator except isFalse asks for the value to be present; isFalse flips the answer,
    // here and for `published`.
    case SmartFilterField::raid: return s.raidId.has_value() != (rule.op == SmartFilterOperator::isFalse);
    case SmartFilterField::published: return s.isPublished != (rule.op == SmartFilterOperator::isFalse);
    // Both callers handle these three before coming here; they are named rather than left to a
    // default so that the switch covers the whole enum.
    case SmartFilterField::date:
    case SmartFilterField::tag:
    case SmartFilterField::text: break;
    }
    return false;
}

} // namespace

bool SmartFilterRule::matches(const ActivitySummary& s, const ZonedCalendar& calendar) const
{
    switch (field) {
    // The calendar decides the year: an activity started close to New Year can belong to different
    // years in different time zones.
    case SmartFilterField::date: return yearMatches(calendar.components(s.startDate).year, *this);
    case SmartFilterField::tag:
        // Equality wants the whole tag with its case, so "alpes" does not equal "Alpes 2023"; any
        // other operator looks for the value inside the tag and ignores case, so there it matches.
        if (op == SmartFilterOperator::isEqual)
            return std::find(s.tags.begin(), s.tags.end(), stringValue) != s.tags.end();
        return std::any_of(s.tags.begin(), s.tags.end(),
                           [&](const std::string& tag) { return containsIgnoringCase(tag, stringValue); });
    case SmartFilterField::text:
        // An empty search text accepts every activity and is tested first, which spares building
        // the lowered text.
        return stringValue.empty() ||
               SmartFilterSubject::loweredTextOf(s).find(Text::lowercased(stringValue)) != std::string::npos;
    default: return plainFieldMatches(s, *this);
    }
}

std::string SmartFilterSubject::loweredTextOf(const ActivitySummary& summary)
{
    // The space keeps the last word of the title from running into the first of the notes: "Col"
    // and "Lac" give "col lac", which a search for "collac" does not find.
    std::string text = summary.title;
    text += ' ';
    text += summary.notes.value_or("");
    return Text::lowercased(text);
}

// The operand is lowered from rule_, not from the parameter, which has been moved from by then.
// This needs rule_ to stay declared before loweredValue_, since members are initialised in
// declaration order.
PreparedSmartFilterRule::PreparedSmartFilterRule(SmartFilterRule rule)
    : rule_(std::move(rule)), loweredValue_(Text::lowercased(rule_.stringValue))
{
}

// The answer is only as good as the subject: its lowered text has to come from loweredTextOf, its
// lowered tags from the same summary, and its year from the calendar of the test. The year matters
// only when readsYear() is true.
bool PreparedSmartFilterRule::matches(const SmartFilterSubject& subject) const
{
    const ActivitySummary& s = subject.summary;
    switch (rule_.field) {
    case SmartFilterField::date: return yearMatches(subject.year, rule_);
    case SmartFilterField::tag:
        // Equality goes back to the summary's own tags, because the lowered ones have lost the
        // case it depends on.
        if (rule_.op == SmartFilterOperator::isEqual)
            return std::find(s.tags.begin(), s.tags.end(), rule_.stringValue) != s.tags.end();
        return std::any_of(subject.loweredTags.begin(), subject.loweredTags.end(),
                           [&](const std::string& tag) { return tag.find(loweredValue_) != std::string::npos; });
    case SmartFilterField::text:
        return rule_.stringValue.empty() || subject.loweredText.find(loweredValue_) != std::string_view::npos;
    default: return plainFieldMatches(s, rule_);
    }
}

Json SmartFilterRule::toJson() const
{
    // All six keys are written even when the field uses no number or text, because fromJson
    // refuses a rule that lacks one.
    return Json{
        {"id", id.toString()},
        {"field", rawValue(field)},
        {"op", rawValue(op)},
        {"stringValue", stringValue},
        {"number1", number1},
        {"number2", number2},
    };
}

std::optional<SmartFilterRule> SmartFilterRule::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto id = JsonText::string(json, "id");
    const auto field = JsonText::string(json, "field");
    const auto op = JsonText::string(json, "op");
    const auto text = JsonText::string(json, "stringValue");
    const auto n1 = JsonText::number(json, "number1");
    const auto n2 = JsonText::number(json, "number2");
    if (!id || !field || !op || !text || !n1 || !n2)
        return std::nullopt;
    auto uuid = Uuid::parse(*id);
    auto fieldValue = fromRawValue<SmartFilterField>(*field);
    auto opValue = fromRawValue<SmartFilterOperator>(*op);
    if (!uuid || !fieldValue || !opValue)
        return std::nullopt;
    // The values follow the declaration order of the struct; swapping number1 and number2 there
    // would still compile and exchange the bounds.
    return SmartFilterRule{*uuid, *fieldValue, *opValue, *text, *n1, *n2};
}

// Covers the same six members as operator==, so equal rules hash alike; a new member has to be
// compared before it may be hashed.
std::size_t hashValue(const SmartFilterRule& r) noexcept
{
    std::size_t seed = std::hash<Uuid>{}(r.id);
    combine(seed, static_cast<std::size_t>(r.field));
    combine(seed, static_cast<std::size_t>(r.op));
    combine(seed, std::hash<std::string>{}(r.stringValue));
    // +0.0 and -0.0 compare equal, so they must hash alike.
    combine(seed, std::hash<double>{}(r.number1 == 0 ? 0.0 : r.number1));
    combine(seed, std::hash<double>{}(r.number2 == 0 ? 0.0 : r.number2));
    return seed;
}

std::optional<std::vector<std::uint8_t>> encodeSmartFilterRules(const std::vector<SmartFilterRule>& rules)
{
    Json array = Json::array();
    for (const auto& rule : rules)
        array.push_back(rule.toJson());
    // An empty list is still encoded as an array, so "no rules" stays distinct from rules that
    // could not be encoded.
    return JsonText::dumpBytes(array);
}

std::vector<SmartFilterRule> smartFilterRulesFromJson(const Json& json)
{
    if (!json.is_array())
        return {};
    std::vector<SmartFilterRule> rules;
    rules.reserve(json.size());
    for (const auto& item : json) {
        auto rule = SmartFilterRule::fromJson(item);
        // The rules already read are dropped as well, since a filter short of one condition would
        // select other activities than the saved one.
        if (!rule)
            return {};
        rules.push_back(std::move(*rule));
    }
    return rules;
}

std::vector<SmartFilterRule> decodeSmartFilterRules(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return {};
    const auto json = JsonText::parse(bytes);
    // Bytes that do not parse end as an empty list too, so a caller cannot tell a damaged filter
    // from one without rules.
    return json ? smartFilterRulesFromJson(*json) : std::vector<SmartFilterRule>{};
}

} // namespace corvel
