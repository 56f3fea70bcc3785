#pragma once
// What the smart-filter editor offers for each field of a rule (label,
// operators, unit, the value a field change writes) and its three rule edits.
// No widgets.

#include <QString>

#include <span>
#include <string>

#include "CorvelCore/Store/SmartFilter.h"

namespace corvel {

class LibraryModel;

namespace SmartFilterEditing {

QString fieldLabel(SmartFilterField field);
/// The label of `op` in a rule on `field` ("est publié" for `isTrue` of `published`).
QString operatorLabel(SmartFilterOperator op, SmartFilterField field);
/// In the order of the operator picker; the first is set when the field is chosen.
std::span<const SmartFilterOperator> allowedOperators(SmartFilterField field);
/// "km", "m", "%", "min", "km/h", "bpm", empty for the others.
QString unit(SmartFilterField field);
/// True for the fields edited through one or two numbers.
bool isNumeric(SmartFilterField field);
/// The text value a change to `field` writes, read from the list model now.
std::string defaultValue(SmartFilterField field, const LibraryModel& listVM);

/// Appends a rule "distance greater 0".
void addRule(SmartFilter& draft);
/// Removes every rule with that identifier.
void removeRule(SmartFilter& draft, const Uuid& ruleId);
/// The field, its first operator, its default value and both numbers at 0.
void setField(SmartFilterRule& rule, SmartFilterField field, const LibraryModel& listVM);

/// The filter that "Nouveau filtre intelligent…" opens in the editor.
SmartFilter newFilter();
/// The number of loaded activities and routes that the draft matches.
int matchCount(const SmartFilter& draft, const LibraryModel& listVM);

} // namespace SmartFilterEditing
} // namespace corvel
