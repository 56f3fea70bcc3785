#pragma once
// The profile tab of an activity: the state of its model shown as one of four
// pages (loading, no altitude with the generation button, no speed, the
// panel). The host owns the metric and the mode and gives the
// screen's `TrackFocus`: the tab shows its hover and shades its stretch.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelMapKit/View/TrackFocus.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace corvel {

class ContentUnavailableView;
class ProfilePanel;
class ProfileTabModel;
class SlopeProfileChart;

class ElevationProfileTab final : public QWidget {
    Q_OBJECT

public:
    enum class Page { loading, noAltitude, noSpeed, panel };

    explicit ElevationProfileTab(std::unique_ptr<ProfileTabModel> model, QWidget* parent = nullptr);
    ~ElevationProfileTab() override;

    ProfileTabModel& model() const noexcept { return *model_; }
    void setMetric(ProfileMetric metric);
    void setMode(ProfileMode mode);
    /// Called with the start and end of a selected range as distances from the start in metres.
    void setOnSelectRange(std::function<void(double, double)> callback);
    /// The screen's shared highlight, over the track's points as the map has them;
    /// the chart shows its hover and shades its stretch from the focus itself.
    void setTrackFocus(TrackFocus* focus, const TrackGeometry& geometry);

    Page page() const;
    SlopeProfileChart& chart() const;
    ProfilePanel& panel() const noexcept { return *panel_; }

private:
    void refresh();
    void refreshSeries();

    std::unique_ptr<ProfileTabModel> model_;
    QStackedWidget* pages_ = nullptr;
    ContentUnavailableView* noAltitude_ = nullptr;
    QPushButton* generate_ = nullptr;
    /// Turns the button's spinner while the altitudes are fetched.
    QTimer* generateSpinner_ = nullptr;
    int spinnerStep_ = 0;
    ProfilePanel* panel_ = nullptr;
    std::function<void(double, double)> onSelectRange_;
};

} // namespace corvel
