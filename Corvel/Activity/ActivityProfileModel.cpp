/*
 * Holds the metric and mode of the activity's profile, starting from defaults chosen by activity
 * type, and signals only real changes.
 */
#include "Corvel/Activity/ActivityProfileModel.h"

#include "Corvel/Activity/ActivityDetailModel.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace R = ActivityDetailRules;

ActivityProfileModel::ActivityProfileModel(ActivityDetailModel& screen) : screen_(screen) { applyProfileDefaults(); }

void ActivityProfileModel::setProfileMetric(ProfileMetric metric)
{
    if (setIfChanged(profileMetric_, metric))
        emit profileChanged();
}

void ActivityProfileModel::setProfileMode(ProfileMode mode)
{
    if (setIfChanged(profileMode_, mode))
        emit profileChanged();
}

void ActivityProfileModel::applyProfileDefaults()
{
    const auto [metric, mode] = R::profileDefaults(screen_.activity().activityType, profileMode_);
    bool changed = setIfChanged(profileMetric_, metric);
    // `|=` does not short-circuit, so the mode is set even when the metric changed, and both share
    // one signal.
    changed |= setIfChanged(profileMode_, mode);
    if (changed)
        emit profileChanged();
}

} // namespace corvel
