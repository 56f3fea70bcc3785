/*
 * Turns a share of the track's distance into a cut index and has the hub split the activity there.
 * The function from deriver() computes the cumulative distances, and its Commit moves them into
 * the model. Index, text and marker are worked out from those distances and the fraction on each
 * call, so a slider step leaves no cache to refresh.
 */
#include "Corvel/TrackOperations/SplitTrackModel.h"

#include <algorithm>
#include <cmath>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Track/TrackOperationPreview.h"
#include "CorvelQt/SetIfChanged.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace corvel {

SplitTrackModel::SplitTrackModel(AppServices& hub, ActivitySummary activity, QObject* parent)
    : SingleTrackModel(hub, std::move(activity), minimumPoints, parent)
{
}

void SplitTrackModel::setFraction(double value)
{
    if (!std::isfinite(value))
        return;
    setIfChanged(fraction_, std::clamp(value, 0.0, 1.0), this, &TrackOperationModel::previewChanged);
}

SingleTrackModel::Deriver SplitTrackModel::deriver() const
{
    // The cut's "À … km" is the position along the track's geometry, as the map and the profile show it.
    return [](const TrackPointCodec::PartedTrack& track) -> Commit {
        // Runs off the main thread, so it works on the track alone; the model is reached only in
        // the Commit below.
        auto cumulative = ElevationProfileBuilder::trackDistances(track.points, track.partStarts);
        return [cumulative = std::move(cumulative)](SingleTrackModel& m) mutable {
            static_cast<SplitTrackModel&>(m).cumulative_ = std::move(cumulative);
        };
    };
}

std::size_t SplitTrackModel::splitIndex() const
{
    return TrackOperationPreview::splitIndex(cumulative_, points().size(), fraction_);
}

QString SplitTrackModel::positionText() const
{
    return QString::fromStdString(TrackOperationPreview::splitPositionText(cumulative_, splitIndex(), points().size()));
}

std::optional<Coordinate> SplitTrackModel::markerCoordinate() const
{
    const std::size_t i = splitIndex();
    // Before loading ends the coordinates are empty, so whatever the index, there is no marker.
    if (i >= coordinates()->size())
        return std::nullopt;
    return (*coordinates())[i];
}

QCoro::Task<bool> SplitTrackModel::runOperation()
{
    AppServices& hub = hub_;
    // Activity and index are fixed before the wait, and no member is read after it, so the model
    // may be destroyed meanwhile.
    const ActivitySummary source = activity_;
    const auto index = static_cast<std::int64_t>(splitIndex());
    auto splitting = hub.trackEdits().splitActivity(source, index);
    co_return co_await splitting;
}

} // namespace corvel
