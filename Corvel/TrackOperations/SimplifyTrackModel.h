#pragma once
// The simplify sheet's state: the tolerance in metres (0 to 50), the
// simplified track at that tolerance and the counts under the slider. The
// simplification's tree is built once when the track loads, off the main
// thread, with the track's parts, so a slider step is a few walks of the kept
// points with their climb counted (bench_track_operation_sheets times it with
// the preview drawn); the result of the last tolerance is kept. Applying hands the hub the tolerance, with
// which it simplifies the stored track by the same object's rule, so the
// points kept and the counts are those shown.

#include <QString>

#include <memory>

#include "Corvel/TrackOperations/TrackOperationModel.h"
#include "CorvelCore/Track/TrackOperationPreview.h"

namespace corvel {

class SimplifyTrackModel final : public SingleTrackModel {
    Q_OBJECT
    Q_PROPERTY(double tolerance READ tolerance WRITE setTolerance NOTIFY previewChanged)

public:
    static constexpr std::size_t minimumPoints = 4;
    static constexpr double maximumTolerance = 50;

    SimplifyTrackModel(AppServices& hub, ActivitySummary activity, QObject* parent = nullptr);

    double tolerance() const noexcept { return tolerance_; }
    void setTolerance(double metres);
    /// The simplified track's coordinates at the current tolerance.
    const std::shared_ptr<const std::vector<Coordinate>>& simplifiedCoordinates() const;
    std::size_t simplifiedCount() const { return simplifiedCoordinates()->size(); }
    /// The ranges of those coordinates a map draws: the kept points of each of
    /// the track's lines (`geometry().lines()`), the points off them left out.
    const std::vector<TrackGeometry::Range>& simplifiedPieces() const;
    int reductionPercent() const;
    /// "Points : 1200 → 341 (réduction 71 %)".
    QString countsText() const;
    /// "10 m".
    QString toleranceText() const;

signals:
    /// The simplified copy was made (before `dismissRequested`).
    void copyMade(corvel::Uuid copy);

protected:
    Deriver deriver() const override;
    QCoro::Task<bool> runOperation() override;

private:
    double tolerance_ = 10;
    std::shared_ptr<const TrackOperationPreview::SimplificationLadder> ladder_;
    mutable double shownTolerance_ = -1;
    mutable std::shared_ptr<const std::vector<Coordinate>> shown_;
    mutable std::vector<TrackGeometry::Range> shownPieces_;
};

} // namespace corvel
