#pragma once
// The clean sheet's state: the maximum speed in km/h (50 to 400), the points
// the hub's cleaning would remove at that speed (in m/s: km/h ÷ 3.6) and the
// count line. The removals of each speed met are kept, so going back to a
// speed costs nothing. Applying is possible only when a point would go.

#include <QString>

#include <map>
#include <memory>

#include "Corvel/TrackOperations/TrackOperationModel.h"

namespace corvel {

class CleanTrackModel final : public SingleTrackModel {
    Q_OBJECT
    Q_PROPERTY(double maxSpeedKmh READ maxSpeedKmh WRITE setMaxSpeedKmh NOTIFY previewChanged)

public:
    static constexpr std::size_t minimumPoints = 3;
    static constexpr double minimumSpeedKmh = 50;
    static constexpr double maximumSpeedKmh = 400;

    CleanTrackModel(AppServices& hub, ActivitySummary activity, QObject* parent = nullptr);

    double maxSpeedKmh() const noexcept { return maxSpeedKmh_; }
    void setMaxSpeedKmh(double value);
    /// The limit the hub receives, in metres per second.
    double maxSpeedMetresPerSecond() const noexcept { return maxSpeedKmh_ / 3.6; }
    /// Ascending indices of the points that would be removed.
    const std::vector<std::size_t>& removedIndices() const;
    std::size_t removalCount() const { return removedIndices().size(); }
    /// "3 point(s) seront retirés".
    QString countText() const;
    /// "200 km/h".
    QString speedText() const;

protected:
    QCoro::Task<bool> runOperation() override;
    bool readyToApply() const override { return removalCount() > 0; }

private:
    double maxSpeedKmh_ = 200;
    mutable std::map<double, std::shared_ptr<const std::vector<std::size_t>>> removals_;
    mutable const Track* removalsOf_ = nullptr;
};

} // namespace corvel
