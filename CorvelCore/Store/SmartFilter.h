#pragma once
// A saved, named set of rules that selects activities of the library: every
// rule must hold (`matchAll`) or any one of them. Pure values, usable on any
// thread; SmartFilterStore keeps them in the library store.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/SmartFilterRule.h"

namespace corvel {

struct SmartFilter {
    Uuid id;
    std::string name;
    bool matchAll = true;
    std::vector<SmartFilterRule> rules;   ///< in the user's order
    Date createdAt;                       ///< filters are listed by it
    Date updatedAt;

    /// A filter without rules matches everything; rules are tested in order
    /// and the test stops as soon as the outcome is known.
    bool matches(const ActivitySummary& summary) const;
    bool matches(const ActivitySummary& summary, const ZonedCalendar& calendar) const;

    /// The whole filter: "id", "name", "matchAll", "rules", "createdAt" and
    /// "updatedAt" (seconds since 1970).
    Json toJson() const;
    static std::optional<SmartFilter> fromJson(const Json& json);

    friend bool operator==(const SmartFilter&, const SmartFilter&) = default;
};

std::size_t hashValue(const SmartFilter& filter) noexcept;

/// A filter made ready to test many activities (its rules prepared once); it
/// gives the answer that `SmartFilter::matches` gives.
class PreparedSmartFilter {
public:
    explicit PreparedSmartFilter(const SmartFilter& filter);
    bool matches(const SmartFilterSubject& subject) const;
    /// True when a rule reads the subject's year.
    bool readsYear() const noexcept { return readsYear_; }

private:
    bool matchAll_;
    bool readsYear_ = false;
    std::vector<PreparedSmartFilterRule> rules_;
};

} // namespace corvel

template <>
struct std::hash<corvel::SmartFilter> {
    std::size_t operator()(const corvel::SmartFilter& f) const noexcept { return corvel::hashValue(f); }
};
