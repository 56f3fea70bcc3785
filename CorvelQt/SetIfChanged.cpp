/*
 * Compares nullness before text, so null against empty counts as different.
 */
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

bool sameObservableValue(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }

} // namespace corvel
