#pragma once
// The state of one activity's profile tab, without widgets: its profile, as
// the activity screen derived it (`show`) or loaded alone (fetch, decode and
// derive on a worker, publish on the main thread; only the load of the newest
// identity publishes), the chart series of the current metric and mode, and
// the elevation generation.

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
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Profile/ProfileChartBuilder.h"
#include "CorvelCore/Profile/ProfileDerivation.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

/// Where the tab gets its track and its altitudes.
struct ProfileTrackSource {
    /// The activity's track-point blob, or none; blocking (it runs on the thread pool); may throw.
    /// Not set: the profile is the activity screen's one derivation, under its one pause rule,
    /// handed over through `ProfileTabModel::show`; the tab then reads, derives and watches nothing.
    std::function<std::optional<std::vector<std::uint8_t>>()> fetchTrack;
    /// Fills the activity's altitudes from the elevation services (main thread).
    std::function<QCoro::Task<ElevationEnrichmentResult>()> enrichElevation;
};

class ProfileTabModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(bool isGeneratingElevation READ isGeneratingElevation NOTIFY isGeneratingElevationChanged)
    Q_PROPERTY(QString elevationMessage READ elevationMessage NOTIFY elevationMessageChanged)

public:
    /// `storedGain`, `storedLoss`: the activity's stored climb and descent,
    /// shown over the profile's own; none for a track without figures.
    ProfileTabModel(Uuid activityId, ActivityType activityType, std::optional<double> storedGain,
                    std::optional<double> storedLoss,
                    ProfileTrackSource source, QObject* parent = nullptr);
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

    /// The parts of the load's identity besides the activity: a change reloads once started.
    void setPauseRule(PauseRule rule);
    void setLibraryRevision(std::int64_t revision);
    PauseRule pauseRule() const noexcept { return rule_; }
    /// "<id>-<threshold>-<radius>-<revision>".
    QString identity() const;

    /// The first display: loads unless the current identity is loaded or loading.
    void start();
    /// Loads now; the load publishes only if no newer one started meanwhile.
    QCoro::Task<> load();
    QCoro::Task<> generateElevation();

    bool isLoading() const noexcept { return isLoading_; }
    QString loadError() const { return loadError_; }
    bool hasLoadError() const noexcept { return hasLoadError_; }
    bool isGeneratingElevation() const noexcept { return isGeneratingElevation_; }
    QString elevationMessage() const { return elevationMessage_; }

    const DerivedProfile& profile() const noexcept { return profile_; }
    const ProfileChartData& chart() const noexcept { return chart_; }
    bool showsHeartRate() const { return ProfileChartBuilder::showsHeartRate(chart_, mode_); }

    /// Loads finished and published, and the ones dropped as stale (tests, benchmarks).
    int publishedLoads() const noexcept { return publishedLoads_; }
    int staleLoads() const noexcept { return staleLoads_; }

signals:
    void isLoadingChanged();
    void loadErrorChanged();
    void isGeneratingElevationChanged();
    void elevationMessageChanged();
    /// The profile or the chart series changed.
    void seriesChanged();
    /// The highlighted point must be cleared (a reset or a rebuild).
    void highlightCleared();

private:
    void rebuildChart();
    void setLoading(bool value);
    void setLoadError(std::optional<QString> value);
    void setGenerating(bool value);
    void setElevationMessage(std::optional<QString> value);

    Uuid activityId_;
    ActivityType activityType_;
    std::optional<double> storedGain_;
    std::optional<double> storedLoss_;
    ProfileTrackSource source_;
    ProfileMetric metric_ = ProfileMetric::altitude;
    ProfileMode mode_ = ProfileMode::distance;
    PauseRule rule_;
    std::int64_t revision_ = 0;
    bool started_ = false;
    QString requestedIdentity_;
    std::uint64_t generation_ = 0;

    bool isLoading_ = true;
    QString loadError_;
    bool hasLoadError_ = false;
    bool isGeneratingElevation_ = false;
    QString elevationMessage_;
    DerivedProfile profile_;
    std::shared_ptr<const DerivedProfile> shown_; ///< the screen's, which `profile_` shows beside `shownFigures_`
    StoredFigures shownFigures_;
    ProfileChartData chart_;
    int publishedLoads_ = 0;
    int staleLoads_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvel
