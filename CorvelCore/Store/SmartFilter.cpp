/*
 * Tests activities against a filter's rules, directly or through a prepared form, and converts
 * filters to and from JSON and to a hash. Preparing copies the match mode and converts each rule
 * once, so later tests no longer need the original filter's rule list. Both forms share the same
 * handling of empty rule lists and the same all-or-any choice, which must stay in step.
 */
#include "CorvelCore/Store/SmartFilter.h"

#include <algorithm>

namespace corvel {

bool SmartFilter::matches(const ActivitySummary& summary) const
{
    return matches(summary, ZonedCalendar::current());
}

bool SmartFilter::matches(const ActivitySummary& summary, const ZonedCalendar& calendar) const
{
    // Needed for the any-of mode: any_of over no rules is false, so the filter would match
    // nothing.
    if (rules.empty())
        return true;
    const auto holds = [&](const SmartFilterRule& rule) { return rule.matches(summary, calendar); };
    return matchAll ? std::all_of(rules.begin(), rules.end(), holds) : std::any_of(rules.begin(), rules.end(), holds);
}

PreparedSmartFilter::PreparedSmartFilter(const SmartFilter& filter) : matchAll_(filter.matchAll)
{
    rules_.reserve(filter.rules.size());
    for (const SmartFilterRule& rule : filter.rules) {
        rules_.emplace_back(rule);
        // One rule that reads the year is enough to set the flag for the whole filter.
        readsYear_ = readsYear_ || rules_.back().readsYear();
    }
}

bool PreparedSmartFilter::matches(const SmartFilterSubject& subject) const
{
    if (rules_.empty())
        return true;
    const auto holds = [&](const PreparedSmartFilterRule& rule) { return rule.matches(subject); };
    return matchAll_ ? std::all_of(rules_.begin(), rules_.end(), holds)
                     : std::any_of(rules_.begin(), rules_.end(), holds);
}

Json SmartFilter::toJson() const
{
    // Starts as an array so that a filter without rules still passes the array check in fromJson.
    Json ruleList = Json::array();
    for (const auto& rule : rules)
        ruleList.push_back(rule.toJson());
    return Json{
        {"id", id.toString()},
        {"name", name},
        {"matchAll", matchAll},
        {"rules", std::move(ruleList)},
        {"createdAt", secondsSince1970(createdAt)},
        {"updatedAt", secondsSince1970(updatedAt)},
    };
}

// All or nothing: a missing field, a malformed id or one unreadable rule gives nullopt, never a
// filter with fewer rules, which could select other activities.
std::optional<SmartFilter> SmartFilter::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto id = JsonText::string(json, "id");
    const auto name = JsonText::string(json, "name");
    const auto matchAll = JsonText::boolean(json, "matchAll");
    const auto created = JsonText::number(json, "createdAt");
    const auto updated = JsonText::number(json, "updatedAt");
    const auto rules = json.find("rules");
    if (!id || !name || !matchAll || !created || !updated || rules == json.end() || !rules->is_array())
        return std::nullopt;
    const auto uuid = Uuid::parse(*id);
    if (!uuid)
        return std::nullopt;
    std::vector<SmartFilterRule> ruleList;
    for (const auto& item : *rules) {
        auto rule = SmartFilterRule::fromJson(item);
        if (!rule)
            return std::nullopt;
        ruleList.push_back(std::move(*rule));
    }
    return SmartFilter{*uuid, *name, *matchAll, std::move(ruleList), dateFromSeconds(*created),
                       dateFromSeconds(*updated)};
}

std::size_t hashValue(const SmartFilter& f) noexcept
{
    std::size_t seed = std::hash<Uuid>{}(f.id);
    // Mixes the running seed into each step, so the order of the fields and rules affects the
    // result.
    const auto combine = [&](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::string>{}(f.name));
    combine(f.matchAll ? 1u : 0u);
    combine(f.rules.size());
    for (const auto& rule : f.rules)
        combine(hashValue(rule));
    const double created = secondsSince1970(f.createdAt);
    const double updated = secondsSince1970(f.updatedAt);
    // Zero and negative zero compare equal, so both are hashed as 0.0 to keep equal filters on
    // equal hashes.
    combine(std::hash<double>{}(created == 0 ? 0.0 : created));
    combine(std::hash<double>{}(updated == 0 ? 0.0 : updated));
    return seed;
}

} // namespace corvel
