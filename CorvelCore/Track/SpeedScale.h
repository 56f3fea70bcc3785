#pragma once
// Limits between the speed classes of one activity type, in the unit the
// colouring works in: kilometres per hour, or knots for sailing. Callers
// convert speeds (m/s × 3.6, then ÷ 1.852 for knots) before classifying.

#include <string>
#include <vector>

#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/SpeedCategory.h"

namespace corvel {

/// Aggregate: `SpeedScale{bounds, unitLabel}` stores both unchanged.
struct SpeedScale {
    /// Upper limits of the classes below the top one, ascending, one to four values.
    std::vector<double> bounds;
    /// "km/h", or "nœuds" for sailing.
    std::string unitLabel;

    static SpeedScale forActivityType(ActivityType t);
    static std::string unitLabelForActivityType(ActivityType t);
    static bool usesKnots(ActivityType t);
    /// "12" for a whole number, else one decimal with a point ("4.5").
    static std::string formatBound(double value);

    /// A speed equal to a bound belongs to the class above; a NaN speed gets the top class.
    SpeedCategory category(double speed) const noexcept;
    /// The classes this scale can produce, for legends.
    std::vector<SpeedCategory> categories() const;
    /// Legend text ("< 10 km/h", "10–20 km/h", "> 40 km/h").
    std::string label(SpeedCategory c) const;

    friend bool operator==(const SpeedScale&, const SpeedScale&) = default;
};

} // namespace corvel
