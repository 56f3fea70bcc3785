/*
 * Holds the speed limit of the cleaning and works out which points it would remove. The count, the
 * text and the permission to apply all go through one cached lookup, so they agree with each
 * other, and the run passes the hub the same limit in metres per second as the preview used.
 */
#include "Corvel/TrackOperations/CleanTrackModel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace {
// Enough for every step of a slider drag from one end to the other.
constexpr std::size_t kKeptSpeeds = 4096;
} // namespace

CleanTrackModel::CleanTrackModel(AppServices& hub, ActivitySummary activity, QObject* parent)
    : SingleTrackModel(hub, std::move(activity), minimumPoints, parent)
{
}

void CleanTrackModel::setMaxSpeedKmh(double value)
{
    // clamp() would let a NaN through, and a NaN key would break the map's ordering. A finite
    // value is brought into range: 500 becomes 400.
    if (!std::isfinite(value))
        return;
    setIfChanged(maxSpeedKmh_, std::clamp(value, minimumSpeedKmh, maximumSpeedKmh), this,
                 &TrackOperationModel::previewChanged);
}

const std::vector<std::size_t>& CleanTrackModel::removedIndices() const
{
    // The kept removals are indices into one track, recognised by its address; another track makes
    // them meaningless.
    if (removalsOf_ != &points()) {
        removals_.clear();
        removalsOf_ = &points();
    }
    auto it = removals_.find(maxSpeedKmh_);
    if (it == removals_.end()) {
        // Emptied whole at the limit, so a reference returned earlier must not be held across
        // another call.
        if (removals_.size() >= kKeptSpeeds)
            removals_.clear();
        auto removed = std::make_shared<const std::vector<std::size_t>>(
            TrackOperations::cleanRemovedIndices(points(), maxSpeedMetresPerSecond()));
        it = removals_.emplace(maxSpeedKmh_, std::move(removed)).first;
    }
    return *it->second;
}

QString CleanTrackModel::countText() const
{
    return QString::fromStdString(fmt::format("{} point(s) seront retirés", removalCount()));
}

QString CleanTrackModel::speedText() const
{
    // Rounded for display only; the removals use the exact value.
    return QString::fromStdString(fmt::format("{:.0f} km/h", maxSpeedKmh_));
}

QCoro::Task<bool> CleanTrackModel::runOperation()
{
    AppServices& hub = hub_;
    auto cleaning = hub.trackEdits().cleanActivity(activity_, maxSpeedMetresPerSecond());
    co_return co_await cleaning;
}

} // namespace corvel
