/*
 * Derives the profile's figures from the screen's track on request and keeps only the zoom and the
 * slope data. `visibleKmRange` combines the total length with the stored span and centre, so
 * `setZoom` stores them as given.
 */
#include "Corvel/Route/RouteProfileModel.h"

#include "Corvel/Route/RouteDetailModel.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/SlopeScale.h"

namespace corvel {

RouteProfileModel::RouteProfileModel(RouteDetailModel& screen) : screen_(screen) {}

double RouteProfileModel::totalKm() const
{
    const auto& dists = screen_.dists();
    // The last distance is the whole length: 12500 gives 12.5 km.
    return dists.empty() ? 0.0 : dists.back() / 1000.0;
}

std::vector<RouteMath::PlotPoint> RouteProfileModel::plotPoints() const
{
    return RouteMath::plotPoints(screen_.dists(), screen_.alts());
}

std::pair<double, double> RouteProfileModel::visibleKmRange() const
{
    return RouteMath::visibleKmRange(totalKm(), zoomSpanKm_, centerKm_);
}

void RouteProfileModel::setZoom(std::optional<double> spanKm, double centerKm)
{
    zoomSpanKm_ = spanKm;
    centerKm_ = centerKm;
    emit zoomChanged();
}

const SlopeProfileData& RouteProfileModel::slopeData() const
{
    const auto& points = screen_.pointsShared();
    const ActivityType type = screen_.route().activityType;
    // Tracks are compared by pointer, not by content; a changed activity type also rebuilds, since
    // it picks the slope scale.
    if (slopeTrack_ != points || slopeType_ != type) {
        const auto profile = ElevationProfileBuilder::build(*points);
        slopeData_ = profile.size() > 1 ? SlopeProfileData::build(profile, slopeScale(type)) : SlopeProfileData{};
        slopeTrack_ = points;
        slopeType_ = type;
    }
    return slopeData_;
}

} // namespace corvel
