#pragma once
// The split sheet's state: the slider's share of the track's distance, the
// cut point found by a binary search over the cumulative distances, and the
// text under the slider. Applying hands the hub the index as it is then; the
// hub stores the two halves as two new activities.

#include <QString>

#include <optional>

#include "Corvel/TrackOperations/TrackOperationModel.h"

namespace corvel {

class SplitTrackModel final : public SingleTrackModel {
    Q_OBJECT
    Q_PROPERTY(double fraction READ fraction WRITE setFraction NOTIFY previewChanged)

public:
    /// At least 4 points are needed to cut.
    static constexpr std::size_t minimumPoints = 4;

    SplitTrackModel(AppServices& hub, ActivitySummary activity, QObject* parent = nullptr);

    double fraction() const noexcept { return fraction_; }
    /// 0 … 1; a step only moves the cut point.
    void setFraction(double value);
    const std::vector<double>& cumulative() const noexcept { return cumulative_; }
    std::size_t splitIndex() const;
    QString positionText() const;
    /// The cut point's coordinate, when the track has it.
    std::optional<Coordinate> markerCoordinate() const;

protected:
    Deriver deriver() const override;
    QCoro::Task<bool> runOperation() override;

private:
    double fraction_ = 0.5;
    std::vector<double> cumulative_;
};

} // namespace corvel
