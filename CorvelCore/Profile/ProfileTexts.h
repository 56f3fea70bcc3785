#pragma once
// The texts of the profile panel: summary cells, legends, the axis titles and
// the hover read-out. Numbers are written without locale (a full stop), as
// the panel shows them.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Profile/ProfileChartBuilder.h"
#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelCore/Profile/ProfileDerivation.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

/// A label above a value.
struct SummaryCell {
    std::string label;
    std::string value;

    friend bool operator==(const SummaryCell&, const SummaryCell&) = default;
};

/// How a read-out value is coloured.
enum class TextTone { primary, secondary, colored };

/// A label and a value of the hover read-out.
struct InfoRow {
    std::string label;
    std::string value;
    TextTone tone = TextTone::primary;
    ColorComponents color;  ///< when `tone` is colored

    friend bool operator==(const InfoRow&, const InfoRow&) = default;
};

/// An entry of the altitude legend; `time` in seconds.
struct LegendEntry {
    std::string label;
    ColorComponents color;
    double time = 0;

    friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
};

/// A swatch and its label (the speed legend).
struct LegendSwatch {
    std::string label;
    ColorComponents color;

    friend bool operator==(const LegendSwatch&, const LegendSwatch&) = default;
};

namespace ProfileTexts {

/// "—" below one second, then "59s", "1m 00s", "1h 00m".
std::string legendDuration(double seconds);
/// A share of a total as "42 %", rounded half away from zero.
std::string legendShare(double time, double total);
/// "Distance (km)"-like title of the vertical axis: "Altitude (m)" or "Vitesse (km/h)".
std::string yAxisLabel(ProfileMetric metric, ActivityType type);
/// "km" or "NM".
std::string distanceUnit(ActivityType type);
/// "km/h" or "nœuds".
std::string speedUnit(ActivityType type);

std::vector<SummaryCell> summaryCells(const DerivedProfile& profile, const ProfileChartData& chart,
                                      ProfileMetric metric, ActivityType type);

/// Time mode: the two phases; distance mode: every slope class with its moving time.
std::vector<LegendEntry> legendEntries(const DerivedProfile& profile, ProfileMode mode, ActivityType type);
/// The speed classes of the type, in order.
std::vector<LegendSwatch> speedLegend(ActivityType type);
/// "120–165 bpm".
std::string heartRateRange(double hrMin, double hrMax);

/// First line of the read-out: elapsed time in time mode, distance otherwise.
std::string hoverTitle(const SlopeHoverSample& sample, ProfileMode mode, ActivityType type);
/// The rows under the title.
std::vector<InfoRow> hoverRows(const SlopeHoverSample& sample, ProfileMetric metric, ProfileMode mode,
                               ActivityType type);
/// "HH:mm:ss" in the user's zone.
std::string clockText(Date date);

} // namespace ProfileTexts
} // namespace corvel
