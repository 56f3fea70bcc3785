#pragma once
// What the activity screen's profile shows: its metric and mode (their
// defaults follow the activity's type). The hover and the selected stretch are
// the session's `TrackFocus`.
//
// Main thread; a section model of `ActivityDetailModel`, over the activity's session.

#include <QObject>

#include "CorvelCore/Profile/ProfileChartTypes.h"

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

signals:
    void profileChanged();

private:
    friend class ActivityDetailModel;
    /// The metric and mode the activity's type starts with.
    void applyProfileDefaults();

    ActivityDetailModel& screen_;
    ProfileMetric profileMetric_ = ProfileMetric::altitude;
    ProfileMode profileMode_ = ProfileMode::distance;
};

} // namespace corvel
