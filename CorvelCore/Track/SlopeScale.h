#pragma once
// The limits between the climbing slope classes, in percent.

#include <string>
#include <vector>

#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/SlopeCategory.h"

namespace corvel {

struct SlopeScale {
    /// Upper limits of the climbing classes, ascending, one to three values.
    std::vector<double> bounds;

    /// Bounds 4, 8 and 12 %.
    static SlopeScale standard();

    /// The class of a slope in percent. Slopes below the negated first bound
    /// are `descent`; otherwise the class is taken on the absolute slope, a
    /// slope equal to a bound belonging to the class above it.
    SlopeCategory category(double slope) const noexcept;
    /// The classes this scale can produce, for legends, `descent` last.
    std::vector<SlopeCategory> categories() const;
    /// Legend text ("0–4 %", "> 12 %", "Descente").
    std::string label(SlopeCategory c) const;

    friend bool operator==(const SlopeScale&, const SlopeScale&) = default;
};

/// The slope scale of an activity type: the standard one for every type.
SlopeScale slopeScale(ActivityType t);

} // namespace corvel
