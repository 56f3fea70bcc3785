#pragma once
// The state of one activity's profile tab, without widgets: its profile, the
// activity screen's one derivation of its track handed over (`show`), the
// chart series of the current metric and mode, and the elevation generation.
// It reads, derives and watches nothing itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "Corvel/Services/ElevationEnrichmentResult.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Profile/ProfileChartBuilder.h"
#include "CorvelCore/Profile/ProfileDerivation.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

/// Where the tab gets its altitudes.
struct ProfileTrackSource {
    /// Fills the activity's altitudes from the elevation services (main thread); the screen
    /// derives the track again once the store moved on, and hands it over.
    std::function<QCoro::Task<ElevationEnrichmentResult>()> enrichElevation;
};

class ProfileTabModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isGeneratingElevation READ isGeneratingElevation NOTIFY isGeneratingElevationChanged)
    Q_PROPERTY(QString elevationMessage READ elevationMessage NOTIFY elevationMessageChanged)

public:
    ProfileTabModel(Uuid activityId, ActivityType activityType, ProfileTrackSource source,
                    QObject* parent = nullptr);
    ~ProfileTabModel() override;

    Uuid activityId() const noexcept { return activityId_; }
    ActivityType activityType() const noexcept { return activityType_; }

    ProfileMetric metric() const noexcept { return metric_; }
    ProfileMode mode() const noexcept { return mode_; }
    /// The host's choices; a change rebuilds the chart series, never reloads.
    void setMetric(ProfileMetric metric);
    void setMode(ProfileMode mode);

    /// The screen's profile of the track (none: no track), shown beside its stored figures.
    void show(std::shared_ptr<const DerivedProfile> profile, const StoredFigures& stored);

    QCoro::Task<> generateElevation();

    /// Until the screen hands its first profile over.
    bool isLoading() const noexcept { return isLoading_; }
    bool isGeneratingElevation() const noexcept { return isGeneratingElevation_; }
    QString elevationMessage() const { return elevationMessage_; }

    const DerivedProfile& profile() const noexcept { return profile_; }
    const ProfileChartData& chart() const noexcept { return chart_; }
    bool showsHeartRate() const { return ProfileChartBuilder::showsHeartRate(chart_, mode_); }

    /// Profiles handed over and shown (tests, benchmarks).
    int publishedLoads() const noexcept { return publishedLoads_; }

signals:
    void isLoadingChanged();
    void isGeneratingElevationChanged();
    void elevationMessageChanged();
    /// The profile or the chart series changed.
    void seriesChanged();
    /// The highlighted point must be cleared (a reset or a rebuild).
    void highlightCleared();

private:
    void rebuildChart();
    void setLoading(bool value);
    void setGenerating(bool value);
    void setElevationMessage(std::optional<QString> value);

    Uuid activityId_;
    ActivityType activityType_;
    ProfileTrackSource source_;
    ProfileMetric metric_ = ProfileMetric::altitude;
    ProfileMode mode_ = ProfileMode::distance;
    bool isLoading_ = true;
    bool isGeneratingElevation_ = false;
    QString elevationMessage_;
    DerivedProfile profile_;
    std::shared_ptr<const DerivedProfile> shown_; ///< the screen's, which `profile_` shows beside `shownFigures_`
    StoredFigures shownFigures_;
    ProfileChartData chart_;
    int publishedLoads_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvel
