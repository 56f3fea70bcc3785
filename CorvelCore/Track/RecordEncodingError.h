#pragma once
// Failure of a JSON column writer. A list that holds a number without a JSON
// form (NaN, infinity) cannot be stored; the writer throws instead of giving
// "no data", because no data would clear the stored attribute and lose the
// user's list over one bad value. Callers keep the stored value when it throws.

#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class RecordEncodingErrorKind {
    nonFiniteNumber,
};
std::string_view errorKindName(RecordEncodingErrorKind kind) noexcept;

/// The detail names the column ("routeWaypointsData", "poiData" …).
using RecordEncodingError = ComponentError<RecordEncodingErrorKind>;

} // namespace corvel
