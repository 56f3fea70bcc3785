/*
 * Turns derived profile figures and hover samples into the French strings, colours and rows that
 * the profile panel shows. The functions keep no state between calls: the activity type picks the
 * units through distanceUnit and speedUnit, on which the cells, the axis label and the hover texts
 * draw, while metric and mode decide which entries exist. Numbers are rounded and formatted but
 * not converted, so they must arrive in the unit that the type calls for.
 */
#include "CorvelCore/Profile/ProfileTexts.h"

#include <cmath>

#include <fmt/format.h>

#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/SpeedScale.h"

namespace corvel::ProfileTexts {

namespace {

// Rounds before the cast, which alone would cut toward zero: 249.6 reads "250 m", not "249 m".
// Passing through an integer also keeps -0.4 from reading as "-0 m".
std::string metres(double value) { return fmt::format("{} m", static_cast<long long>(std::round(value))); }

} // namespace

std::string legendDuration(double seconds)
{
    // Written as a negation so that NaN ends here too: it fails every ordered comparison, and
    // `seconds < 1` would let it through to the cast.
    if (!(seconds >= 1))
        return "—";
    // Fractions are cut, not rounded, so 59.9 stays "59s".
    const long long s = static_cast<long long>(seconds);
    if (s < 60)
        return fmt::format("{}s", s);
    if (s < 3600)
        return fmt::format("{}m {:02d}s", s / 60, s % 60);
    // From one hour on the seconds are dropped: 3725 gives 3725 / 3600 = 1 and 125 / 60 = 2, hence
    // "1h 02m".
    return fmt::format("{}h {:02d}m", s / 3600, (s % 3600) / 60);
}

std::string legendShare(double time, double total)
{
    // Each share is rounded on its own, so a legend's shares need not add up to 100: three equal
    // parts read 33 % each.
    return fmt::format("{} %", static_cast<long long>(std::round(time / total * 100)));
}

std::string distanceUnit(ActivityType type) { return ProfileDerivation::isSailing(type) ? "NM" : "km"; }
std::string speedUnit(ActivityType type) { return ProfileDerivation::isSailing(type) ? "nœuds" : "km/h"; }

std::string yAxisLabel(ProfileMetric metric, ActivityType type)
{
    if (metric == ProfileMetric::altitude)
        return "Altitude (m)";
    return "Vitesse (" + speedUnit(type) + ")";
}

std::vector<SummaryCell> summaryCells(const DerivedProfile& profile, const ProfileChartData& chart,
                                      ProfileMetric metric, ActivityType type)
{
    std::vector<SummaryCell> cells{{"Distance", fmt::format("{:.2f} {}", chart.totalKm, distanceUnit(type))}};
    if (metric == ProfileMetric::altitude) {
        cells.push_back({"Alt min", metres(profile.altMin)});
        cells.push_back({"Alt max", metres(profile.altMax)});
        cells.push_back({"D+", metres(profile.dPlus)});
        cells.push_back({"D\u2212", metres(profile.dMinus)});
    } else {
        // Figures of the thinned profile, not of every recorded point as the
        // screen's tiles: their labels say so, since the two differ a little.
        cells.push_back({"Vitesse moy du profil", fmt::format("{:.1f} {}", profile.avgSpeedDisplay, speedUnit(type))});
        cells.push_back({"Vitesse max du profil", fmt::format("{:.1f} {}", profile.maxSpeedDisplay, speedUnit(type))});
    }
    return cells;
}

std::vector<LegendEntry> legendEntries(const DerivedProfile& profile, ProfileMode mode, ActivityType type)
{
    // Both phases are listed even when one of them lasted zero seconds.
    if (mode == ProfileMode::time)
        return {{"En mouvement", ProfileColors::green, profile.movingTime},
                {"Pause", ProfileColors::gray, profile.pausedTime}};
    const SlopeScale scale = slopeScale(type);
    std::vector<LegendEntry> entries;
    for (SlopeCategory c : scale.categories()) {
        // A class with no recorded time still gets an entry, with 0 seconds, so the legend's
        // length depends on the scale and not on the profile.
        const auto it = profile.slopeTimes.find(c);
        // The descent class is the moving time down slopes steeper than the
        // first bound, not the descending phases of "Temps en descente".
        std::string label = scale.label(c);
        // The bound is printed behind a literal minus sign, so a first bound of 5 adds " < −5 %".
        // The test for emptiness must come first, as front() on an empty vector is undefined.
        if (c == SlopeCategory::descent && !scale.bounds.empty())
            label += " < \u2212" + fmt::format("{:.0f}", scale.bounds.front()) + " %";
        entries.push_back({std::move(label), colorComponents(c), it == profile.slopeTimes.end() ? 0.0 : it->second});
    }
    return entries;
}

std::vector<LegendSwatch> speedLegend(ActivityType type)
{
    const SpeedScale scale = SpeedScale::forActivityType(type);
    std::vector<LegendSwatch> swatches;
    for (SpeedCategory c : scale.categories())
        swatches.push_back({scale.label(c), colorComponents(c)});
    return swatches;
}

std::string heartRateRange(double hrMin, double hrMax)
{
    // Both ends are cut to whole beats, whereas the hover row rounds: 164.7 ends the range as 164.
    return fmt::format("{}\u2013{} bpm", static_cast<long long>(hrMin), static_cast<long long>(hrMax));
}

std::string clockText(Date date) { return DateFormatting::formatPattern(date, "HH:mm:ss", "fr_FR"); }

std::string hoverTitle(const SlopeHoverSample& sample, ProfileMode mode, ActivityType type)
{
    if (mode == ProfileMode::distance)
        return fmt::format("{:.2f} {}", sample.distanceKm, distanceUnit(type));
    // A sample without an elapsed time gets an empty title in time mode; the distance is not put
    // in its place.
    if (!sample.elapsed)
        return {};
    const long long s = static_cast<long long>(*sample.elapsed);
    // Unlike legendDuration, the minutes show even when zero and the seconds stay beyond an hour:
    // 59 reads "0m 59s" and 3725 reads "1h 02m 05s".
    if (s < 3600)
        return fmt::format("{}m {:02d}s", s / 60, s % 60);
    return fmt::format("{}h {:02d}m {:02d}s", s / 3600, (s % 3600) / 60, s % 60);
}

std::vector<InfoRow> hoverRows(const SlopeHoverSample& sample, ProfileMetric metric, ProfileMode mode,
                               ActivityType type)
{
    std::vector<InfoRow> rows;
    if (metric == ProfileMetric::altitude) {
        rows.push_back({"Altitude", metres(sample.altitude), TextTone::primary, {}});
        if (mode == ProfileMode::distance) {
            // The class comes from the unrounded slope, so the colour can disagree with the
            // printed figure near a bound: 4.6 prints "+5 %" but is classed as 4.6.
            const SlopeCategory c = slopeScale(type).category(sample.slope);
            rows.push_back({"Pente", fmt::format("{:+.0f} %", sample.slope), TextTone::colored, colorComponents(c)});
        }
    } else {
        rows.push_back({"Vitesse", fmt::format("{:.1f} {}", sample.speed, speedUnit(type)), TextTone::colored,
                        ProfileColors::teal});
    }
    if (mode == ProfileMode::time) {
        if (sample.clock)
            rows.push_back({"Heure", clockText(*sample.clock), TextTone::secondary, {}});
        // A heart rate of zero counts as no reading and gets no row.
        if (sample.hr && *sample.hr > 0)
            rows.push_back({"FC", fmt::format("{} bpm", static_cast<long long>(std::round(*sample.hr))),
                            TextTone::colored, ProfileColors::red});
        // An unset `moving` means the state is unknown, so the row is left out rather than shown
        // as a pause.
        if (sample.moving)
            rows.push_back(*sample.moving ? InfoRow{"État", "En mouvement", TextTone::colored, ProfileColors::green}
                                          : InfoRow{"État", "Pause", TextTone::colored, ProfileColors::gray});
    }
    return rows;
}

} // namespace corvel::ProfileTexts
