#pragma once
// One rule of a smart filter: a field of an activity summary, an operator and
// its operands ("distance greater 100", "tag contains alpes", "date between
// 2020 and 2023"), and the JSON list in which a filter's rules are stored.
// Pure values and functions, usable on any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

enum class SmartFilterField {
    activityType, date, distance, elevationGain, maxSlope, duration, avgSpeed, avgHeartRate,
    source, tag, raid, published, text,
};

enum class SmartFilterOperator {
    isEqual, isNot, contains, greater, less, between, before, after, isTrue, isFalse,
};

std::string_view rawValue(SmartFilterField f) noexcept;
std::string_view rawValue(SmartFilterOperator o) noexcept;
template <> std::optional<SmartFilterField> fromRawValue<SmartFilterField>(std::string_view text);
template <> std::optional<SmartFilterOperator> fromRawValue<SmartFilterOperator>(std::string_view text);
template <> std::span<const SmartFilterField> allCases<SmartFilterField>();
template <> std::span<const SmartFilterOperator> allCases<SmartFilterOperator>();

struct SmartFilterRule {
    Uuid id;
    SmartFilterField field = SmartFilterField::text;
    SmartFilterOperator op = SmartFilterOperator::contains;
    std::string stringValue;   ///< type key, source id, tag or searched text
    double number1 = 0;        ///< first number (a year for `date`)
    double number2 = 0;        ///< second number, for `between`

    /// The test in the user's current time zone (years of `date`).
    bool matches(const ActivitySummary& summary) const;
    /// The same test with years taken in `calendar`.
    bool matches(const ActivitySummary& summary, const ZonedCalendar& calendar) const;

    Json toJson() const;
    /// Nothing unless every key is present with its kind and known values.
    static std::optional<SmartFilterRule> fromJson(const Json& json);

    friend bool operator==(const SmartFilterRule&, const SmartFilterRule&) = default;
};

std::size_t hashValue(const SmartFilterRule& rule) noexcept;

/// What the rules read of one activity, worked out once so that many rules of
/// many filters test it without redoing the work: its year in the calendar of
/// the test, `Text::lowercased(title + ' ' + notes)` and each tag lower-cased.
struct SmartFilterSubject {
    const ActivitySummary& summary;
    int year;
    std::string_view loweredText;
    std::span<const std::string> loweredTags;

    /// The lower-cased text that a subject's `loweredText` holds.
    static std::string loweredTextOf(const ActivitySummary& summary);
};

/// A rule made ready to test many subjects: its operand lower-cased once. It
/// gives the answer that `SmartFilterRule::matches` gives.
class PreparedSmartFilterRule {
public:
    explicit PreparedSmartFilterRule(SmartFilterRule rule);
    bool matches(const SmartFilterSubject& subject) const;
    /// True when the rule reads the subject's year.
    bool readsYear() const noexcept { return rule_.field == SmartFilterField::date; }

private:
    SmartFilterRule rule_;
    std::string loweredValue_;
};

/// The stored `rulesData`: a compact JSON array; nothing when a number is not finite.
std::optional<std::vector<std::uint8_t>> encodeSmartFilterRules(const std::vector<SmartFilterRule>& rules);
/// The rules of stored bytes; an empty list for anything that does not read as a whole.
std::vector<SmartFilterRule> decodeSmartFilterRules(std::span<const std::uint8_t> bytes);
/// The same over a parsed JSON value.
std::vector<SmartFilterRule> smartFilterRulesFromJson(const Json& json);

} // namespace corvel

template <>
struct std::hash<corvel::SmartFilterRule> {
    std::size_t operator()(const corvel::SmartFilterRule& r) const noexcept { return corvel::hashValue(r); }
};
