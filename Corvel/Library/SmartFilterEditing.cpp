/*
 * Holds what the smart-filter editor works by, as functions without state: which operators, unit
 * and default value go with a field, and the edits of a draft. The field drives the rest:
 * setField() takes the first entry of allowedOperators() and the result of defaultValue(). The
 * draft belongs to the caller and is changed in place; the list model is only read, for default
 * values and for counting matches.
 */
#include "Corvel/Library/SmartFilterEditing.h"

#include <algorithm>
#include <array>

#include "Corvel/Library/LibraryModel.h"

namespace corvel::SmartFilterEditing {

namespace {
using Op = SmartFilterOperator;
// The first operator of each table is the one setField() sets, so reordering a table changes that
// default. The tables have static storage, which keeps the spans from allowedOperators() valid
// after the call.
constexpr std::array typeOps{Op::isEqual, Op::isNot};
constexpr std::array dateOps{Op::after, Op::before, Op::isEqual, Op::between};
constexpr std::array numberOps{Op::greater, Op::less, Op::between};
constexpr std::array tagOps{Op::contains, Op::isEqual};
constexpr std::array flagOps{Op::isTrue, Op::isFalse};
constexpr std::array textOps{Op::contains};
} // namespace

QString fieldLabel(SmartFilterField field)
{
    switch (field) {
    case SmartFilterField::activityType: return QStringLiteral("Type");
    case SmartFilterField::date: return QStringLiteral("Date (année)");
    case SmartFilterField::distance: return QStringLiteral("Distance");
    case SmartFilterField::elevationGain: return QStringLiteral("Dénivelé +");
    case SmartFilterField::maxSlope: return QStringLiteral("Pente max");
    case SmartFilterField::duration: return QStringLiteral("Durée");
    case SmartFilterField::avgSpeed: return QStringLiteral("Vitesse moy.");
    case SmartFilterField::avgHeartRate: return QStringLiteral("FC moy.");
    case SmartFilterField::source: return QStringLiteral("Source");
    case SmartFilterField::tag: return QStringLiteral("Tag");
    case SmartFilterField::raid: return QStringLiteral("Raid");
    case SmartFilterField::published: return QStringLiteral("Publication");
    case SmartFilterField::text: return QStringLiteral("Titre / Notes");
    }
    return {};
}

QString operatorLabel(SmartFilterOperator op, SmartFilterField field)
{
    // isTrue and isFalse are worded by field: any field other than published gets the raid
    // wording, and flagOps is offered for these two alone.
    const bool published = field == SmartFilterField::published;
    switch (op) {
    case Op::isEqual: return QStringLiteral("est");
    case Op::isNot: return QStringLiteral("n'est pas");
    case Op::contains: return QStringLiteral("contient");
    case Op::greater: return QStringLiteral("supérieur à");
    case Op::less: return QStringLiteral("inférieur à");
    case Op::between: return QStringLiteral("entre");
    case Op::before: return QStringLiteral("avant");
    case Op::after: return QStringLiteral("après");
    case Op::isTrue: return published ? QStringLiteral("est publié") : QStringLiteral("appartient à un raid");
    case Op::isFalse: return published ? QStringLiteral("non publié") : QStringLiteral("hors raid");
    }
    return {};
}

std::span<const SmartFilterOperator> allowedOperators(SmartFilterField field)
{
    switch (field) {
    case SmartFilterField::activityType:
    case SmartFilterField::source: return typeOps;
    case SmartFilterField::date: return dateOps;
    case SmartFilterField::tag: return tagOps;
    case SmartFilterField::raid:
    case SmartFilterField::published: return flagOps;
    case SmartFilterField::text: return textOps;
    // The six measured fields from distance to average heart rate end here, and so would a new
    // field without its own case.
    default: return numberOps;
    }
}

QString unit(SmartFilterField field)
{
    switch (field) {
    case SmartFilterField::distance: return QStringLiteral("km");
    case SmartFilterField::elevationGain: return QStringLiteral("m");
    case SmartFilterField::maxSlope: return QStringLiteral("%");
    case SmartFilterField::duration: return QStringLiteral("min");
    case SmartFilterField::avgSpeed: return QStringLiteral("km/h");
    case SmartFilterField::avgHeartRate: return QStringLiteral("bpm");
    default: return QString();
    }
}

bool isNumeric(SmartFilterField field)
{
    switch (field) {
    // A date rule is edited as a year, so it counts as numeric although unit() has nothing for it.
    case SmartFilterField::date:
    case SmartFilterField::distance:
    case SmartFilterField::elevationGain:
    case SmartFilterField::maxSlope:
    case SmartFilterField::duration:
    case SmartFilterField::avgSpeed:
    case SmartFilterField::avgHeartRate: return true;
    default: return false;
    }
}

// Activity type, source and tag start on the first choice available. Without any source or tag the
// value is empty, as it is for the other fields.
std::string defaultValue(SmartFilterField field, const LibraryModel& listVM)
{
    switch (field) {
    case SmartFilterField::activityType: return std::string(rawValue(allCases<ActivityType>().front()));
    case SmartFilterField::source: {
        const auto sources = listVM.snapshot().sources();
        return sources.empty() ? std::string() : sources.front().first.id();
    }
    case SmartFilterField::tag: {
        const auto tags = listVM.snapshot().tags();
        return tags.empty() ? std::string() : tags.front().first;
    }
    default: return {};
    }
}

void addRule(SmartFilter& draft)
{
    draft.rules.push_back({Uuid::random(), SmartFilterField::distance, Op::greater, "", 0, 0});
}

void removeRule(SmartFilter& draft, const Uuid& ruleId)
{
    std::erase_if(draft.rules, [&](const SmartFilterRule& r) { return r.id == ruleId; });
}

// Everything but the identifier is replaced, since the old operator or value may mean nothing for
// the new field. A "tag contains" rule moved to date becomes "after" with an empty text and both
// numbers at 0.
void setField(SmartFilterRule& rule, SmartFilterField field, const LibraryModel& listVM)
{
    rule.field = field;
    rule.op = allowedOperators(field).front();
    rule.stringValue = defaultValue(field, listVM);
    rule.number1 = 0;
    rule.number2 = 0;
}

// Starts with one rule, distance greater than 0, and with matchAll set. now() is read once so that
// both dates are equal.
SmartFilter newFilter()
{
    const Date created = now();
    SmartFilter filter{Uuid::random(), "Nouveau filtre", true, {}, created, created};
    addRule(filter);
    return filter;
}

int matchCount(const SmartFilter& draft, const LibraryModel& listVM)
{
    // One calendar serves the whole count, so all activities are judged by the same one.
    const ZonedCalendar calendar = ZonedCalendar::current();
    const auto& all = listVM.snapshot().allActivities();
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [&](const ActivitySummary& s) { return draft.matches(s, calendar); }));
}

} // namespace corvel::SmartFilterEditing
