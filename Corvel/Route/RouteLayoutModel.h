#pragma once
// What the route screens keep of their layout: the sections' flags, the
// inspector's width, the map's and the profile's heights (shared by every
// route screen, in the settings) and the route's map layer (the session's rule).
//
// Main thread; a section model of `RouteDetailModel`, over the route's session.

#include <QObject>

#include <string>

#include "Corvel/Route/RouteMath.h"

namespace corvel {

class RouteDetailModel;

class RouteLayoutModel final : public QObject {
    Q_OBJECT
public:
    static constexpr double profileHeightMin = 90;
    static constexpr double profileHeightMax = 500;

    explicit RouteLayoutModel(RouteDetailModel& screen);

    std::string selectedLayerRaw() const { return RouteMath::baseLayerRaw(layerRaw_); }
    void setSelectedLayerRaw(const std::string& raw);
    double inspectorWidth() const;
    void setInspectorWidth(double width);
    double mapHeight() const;
    void setMapHeight(double height);
    double profileHeight() const;
    void setProfileHeight(double height);
    enum class Section { info, map, profile, stages, notes };
    bool isExpanded(Section section) const;
    void toggleSection(Section section);

signals:
    /// A setting of the route screens (here or in another screen), or the layer.
    void settingsChanged();

private:
    friend class RouteDetailModel;
    /// The session's layer for the route, read when the screen starts.
    void readLayer();

    RouteDetailModel& screen_;
    std::string layerRaw_ = "ign_scan25";
};

} // namespace corvel
