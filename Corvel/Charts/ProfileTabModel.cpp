/*
 * Keeps the chart series in step with the profile, metric and mode, and announces changes by
 * signals. A profile arrives through show, which rebuilds the series if it is new; a new metric or
 * mode rebuilds them from the profile already held. The elevation coroutine reports its progress
 * and message, while new altitudes come back through show.
 */
#include "Corvel/Charts/ProfileTabModel.h"

namespace corvel {

ProfileTabModel::ProfileTabModel(Uuid activityId, ActivityType activityType, ProfileTrackSource source,
                                 QObject* parent)
    : QObject(parent), activityId_(activityId), activityType_(activityType), source_(std::move(source))
{
}

// A suspended generateElevation shares this flag and learns from it that the model is gone.
ProfileTabModel::~ProfileTabModel() { *alive_ = false; }

void ProfileTabModel::setMetric(ProfileMetric metric)
{
    if (metric == metric_)
        return;
    metric_ = metric;
    rebuildChart();
}

void ProfileTabModel::setMode(ProfileMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    rebuildChart();
}

void ProfileTabModel::show(std::shared_ptr<const DerivedProfile> profile, const StoredFigures& stored)
{
    // The loading test matters for a first null profile: it equals the initial shown_ but must
    // still end the loading state.
    if (!isLoading_ && profile == shown_ && stored == shownFigures_)
        return;
    // Worked out before shown_ is overwritten, as the comparison needs the old profile.
    const bool newProfile = isLoading_ || profile != shown_;
    shown_ = std::move(profile);
    shownFigures_ = stored;
    ++publishedLoads_;
    if (!shown_) {
        profile_ = DerivedProfile{};
        chart_ = ProfileChartData{};
        emit highlightCleared();
        emit seriesChanged();
    } else {
        profile_ = ProfileDerivation::besideFigures(*shown_, shownFigures_);
        // New figures beside the same profile leave its chart, and the hover on it, as they are.
        if (newProfile)
            rebuildChart();
        else
            emit seriesChanged();
    }
    // Comes last, so listeners find the series ready when loading ends.
    setLoading(false);
}

QCoro::Task<> ProfileTabModel::generateElevation()
{
    if (isGeneratingElevation_ || !source_.enrichElevation)
        co_return;
    // Copied before the wait: afterwards the model may be destroyed, and this local copy can be
    // read without touching it.
    const std::shared_ptr<bool> alive = alive_;
    setGenerating(true);
    setElevationMessage(std::nullopt);
    const ElevationEnrichmentResult result = co_await source_.enrichElevation();
    if (!*alive)
        co_return;
    switch (result.kind) {
    case ElevationEnrichmentResult::Kind::updated:
        break; // the screen derives the new altitudes and hands them over
    case ElevationEnrichmentResult::Kind::failed:
        setElevationMessage(QStringLiteral("Échec : ") + QString::fromStdString(result.message));
        break;
    case ElevationEnrichmentResult::Kind::noElevation:
        setElevationMessage(QStringLiteral(
            "Aucune altitude trouvée pour cette trace (hors couverture des données disponibles)."));
        break;
    }
    setGenerating(false);
}

void ProfileTabModel::rebuildChart()
{
    chart_ = ProfileChartBuilder::build(profile_.trimmedProfile, metric_, mode_, activityType_, profile_.pausedRanges,
                                        chart_, profile_.partGaps);
    // The highlight goes first, since it belongs to the old series.
    emit highlightCleared();
    emit seriesChanged();
}

void ProfileTabModel::setLoading(bool value)
{
    if (value == isLoading_)
        return;
    isLoading_ = value;
    emit isLoadingChanged();
}

void ProfileTabModel::setGenerating(bool value)
{
    if (value == isGeneratingElevation_)
        return;
    isGeneratingElevation_ = value;
    emit isGeneratingElevationChanged();
}

void ProfileTabModel::setElevationMessage(std::optional<QString> value)
{
    const QString text = value.value_or(QString());
    if (text == elevationMessage_)
        return;
    elevationMessage_ = text;
    emit elevationMessageChanged();
}

} // namespace corvel
