/*
 * Holds the tolerance of the simplify sheet and works out which track points survive at it. The
 * function from deriver() builds a ladder out of the loaded track, and its Commit installs that
 * ladder in the model. From then on the map's coordinates, its pieces and the counts all come
 * through simplifiedCoordinates(), which rebuilds its result only when the tolerance has changed.
 * Applying sends the same tolerance to the hub.
 */
#include "Corvel/TrackOperations/SimplifyTrackModel.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

SimplifyTrackModel::SimplifyTrackModel(AppServices& hub, ActivitySummary activity, QObject* parent)
    : SingleTrackModel(hub, std::move(activity), minimumPoints, parent)
{
}

void SimplifyTrackModel::setTolerance(double metres)
{
    // std::clamp lets a NaN through, and since NaN differs from itself the cache test in
    // simplifiedCoordinates() would then fail on every call.
    if (!std::isfinite(metres))
        return;
    setIfChanged(tolerance_, std::clamp(metres, 0.0, maximumTolerance), this, &TrackOperationModel::previewChanged);
}

SingleTrackModel::Deriver SimplifyTrackModel::deriver() const
{
    return [](const TrackPointCodec::PartedTrack& track) -> Commit {
        auto ladder = std::make_shared<const TrackOperationPreview::SimplificationLadder>(track.points, track.partStarts);
        return [ladder = std::move(ladder)](SingleTrackModel& m) mutable {
            auto& self = static_cast<SimplifyTrackModel&>(m);
            self.ladder_ = std::move(ladder);
            // -1 lies outside the 0 to 50 range of tolerance_, so the next read cannot match and
            // rebuilds from the new ladder.
            self.shownTolerance_ = -1;
        };
    };
}

const std::shared_ptr<const std::vector<Coordinate>>& SimplifyTrackModel::simplifiedCoordinates() const
{
    // Until the ladder is installed, the full coordinates stand for the simplified ones.
    if (!ladder_)
        return coordinates();
    if (!shown_ || shownTolerance_ != tolerance_) {
        const auto kept = ladder_->keptIndices(tolerance_);
        const auto& all = *coordinates();
        auto out = std::make_shared<std::vector<Coordinate>>();
        out->reserve(kept.size());
        shownPieces_.clear();
        const TrackGeometry& geometry = this->geometry();
        std::size_t lineShown = geometry.lines().size();
        for (std::size_t i : kept) {
            const std::size_t at = out->size();
            out->push_back(all[i]);
            const std::size_t line = geometry.lineOf(i);
            if (line == geometry.lines().size())
                continue;
            if (line != lineShown || shownPieces_.empty())
                shownPieces_.push_back({at, at});
            else
                shownPieces_.back().second = at;
            lineShown = line;
        }
        shown_ = std::move(out);
        shownTolerance_ = tolerance_;
    }
    return shown_;
}

const std::vector<TrackGeometry::Range>& SimplifyTrackModel::simplifiedPieces() const
{
    if (!ladder_)
        return geometry().lines();
    // Called for its side effect: it brings shownPieces_ up to date with the tolerance.
    simplifiedCoordinates();
    return shownPieces_;
}

int SimplifyTrackModel::reductionPercent() const
{
    return TrackOperationPreview::reductionPercent(points().size(), simplifiedCount());
}

QString SimplifyTrackModel::countsText() const
{
    return QString::fromStdString(TrackOperationPreview::simplifyCountsText(points().size(), simplifiedCount()));
}

QString SimplifyTrackModel::toleranceText() const
{
    return QString::fromStdString(fmt::format("{:.0f} m", tolerance_));
}

QCoro::Task<bool> SimplifyTrackModel::runOperation()
{
    QPointer<SimplifyTrackModel> self(this);
    AppServices& hub = hub_;
    auto simplifying = hub.trackEdits().simplifyActivity(activity_, tolerance_);
    const std::optional<Uuid> copy = co_await simplifying;
    // Emitted before the result returns to apply(), hence ahead of dismissRequested. The model may
    // have gone during the wait, so self is tested first.
    if (copy && self)
        emit self->copyMade(*copy);
    co_return copy.has_value();
}

} // namespace corvel
