#pragma once
// What the route's profile shows of its track: the total length, the plot's
// points, the slope profile and the zoomed window along the route.
//
// Main thread; a section model of `RouteDetailModel`, over the route's session.

#include <QObject>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Corvel/Route/RouteMath.h"
#include "CorvelCore/Profile/SlopeProfileData.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class RouteDetailModel;

class RouteProfileModel final : public QObject {
    Q_OBJECT
public:
    explicit RouteProfileModel(RouteDetailModel& screen);

    double totalKm() const;
    std::vector<RouteMath::PlotPoint> plotPoints() const;
    /// Built on first use and kept for the loaded track: only the elevation
    /// plot reads it, and building it dominates a long route's load.
    const SlopeProfileData& slopeData() const;
    std::pair<double, double> visibleKmRange() const;
    std::optional<double> zoomSpanKm() const noexcept { return zoomSpanKm_; }
    double centerKm() const noexcept { return centerKm_; }
    void setZoom(std::optional<double> spanKm, double centerKm);

signals:
    void zoomChanged();

private:
    RouteDetailModel& screen_;
    std::optional<double> zoomSpanKm_;
    double centerKm_ = 0;
    // The cache holds the track it was built from, so a later load's track
    // can never share its address.
    mutable std::shared_ptr<const Track> slopeTrack_;
    mutable ActivityType slopeType_{};
    mutable SlopeProfileData slopeData_;
};

} // namespace corvel
