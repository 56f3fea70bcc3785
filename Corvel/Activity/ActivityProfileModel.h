#pragma once
// What the activity screen's profile shows: its metric and mode (their
// defaults follow the activity's type) and the coordinate highlighted from the
// profile on the map.
//
// Main thread; a section model of `ActivityDetailModel`, over the activity's session.

#include <QObject>

#include <optional>

#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelCore/Routing/Coordinate.h"

namespace corvel {

class ActivityDetailModel;

class ActivityProfileModel final : public QObject {
    Q_OBJECT

public:
    explicit ActivityProfileModel(ActivityDetailModel& screen);

    ProfileMetric profileMetric() const noexcept { return profileMetric_; }
    ProfileMode profileMode() const noexcept { return profileMode_; }
    void setProfileMetric(ProfileMetric metric);
    void setProfileMode(ProfileMode mode);
    const std::optional<Coordinate>& highlightedCoordinate() const noexcept { return highlighted_; }
    void setHighlightedCoordinate(std::optional<Coordinate> coordinate);

signals:
    void profileChanged();
    void highlightChanged();

private:
    friend class ActivityDetailModel;
    /// The metric and mode the activity's type starts with.
    void applyProfileDefaults();
    /// Another activity is shown: nothing of the previous one stays highlighted.
    void forgetHighlight() { highlighted_.reset(); }

    ActivityDetailModel& screen_;
    ProfileMetric profileMetric_ = ProfileMetric::altitude;
    ProfileMode profileMode_ = ProfileMode::distance;
    std::optional<Coordinate> highlighted_;
};

} // namespace corvel
