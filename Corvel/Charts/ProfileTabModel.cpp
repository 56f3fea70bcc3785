#include "Corvel/Charts/ProfileTabModel.h"

#include <variant>

#include "Corvel/Services/FailureText.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

namespace {

/// A setting in the identity: a decimal number with at least one decimal digit ("5.0").
std::string settingText(double value)
{
    std::string text = Numbers::format(value);
    if (text.find_first_of(".eEni") == std::string::npos)
        text += ".0";
    return text;
}

struct NoTrack {};
struct LoadFailure {
    QString description;
};
using LoadOutcome = std::variant<NoTrack, LoadFailure, DerivedProfile>;

} // namespace

ProfileTabModel::ProfileTabModel(Uuid activityId, ActivityType activityType, std::optional<double> storedGain,
                                 std::optional<double> storedLoss,
                                 ProfileTrackSource source, QObject* parent)
    : QObject(parent), activityId_(activityId), activityType_(activityType), storedGain_(storedGain),
      storedLoss_(storedLoss), source_(std::move(source))
{
}

ProfileTabModel::~ProfileTabModel() { *alive_ = false; }

QString ProfileTabModel::identity() const
{
    return QString::fromStdString(activityId_.toString() + "-" + settingText(rule_.thresholdMinutes) + "-"
                                  + settingText(rule_.radiusMeters) + "-" + std::to_string(revision_));
}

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

void ProfileTabModel::setPauseRule(PauseRule rule)
{
    if (rule.thresholdMinutes == rule_.thresholdMinutes && rule.radiusMeters == rule_.radiusMeters)
        return;
    rule_ = rule;
    if (started_)
        start();
}

void ProfileTabModel::setLibraryRevision(std::int64_t revision)
{
    if (revision == revision_)
        return;
    revision_ = revision;
    if (started_)
        start();
}

void ProfileTabModel::start()
{
    started_ = true;
    if (!source_.fetchTrack)
        return; // the screen hands its profile over
    const QString id = identity();
    if (id == requestedIdentity_)
        return;
    requestedIdentity_ = id;
    load();
}

QCoro::Task<> ProfileTabModel::load()
{
    if (!source_.fetchTrack)
        co_return; // the screen derives again once the track changed, and hands it over
    const std::uint64_t generation = ++generation_;
    const std::shared_ptr<bool> alive = alive_;
    setLoading(true);
    setLoadError(std::nullopt);

    auto work = [fetch = source_.fetchTrack, rule = ActivityStatsCalculator::FigureRule{rule_, activityType_},
                 stored = StoredFigures{storedGain_, storedLoss_, std::nullopt, 0}]() -> LoadOutcome {
        std::optional<std::vector<std::uint8_t>> blob;
        try {
            blob = fetch();
        } catch (...) {
            return LoadFailure{QString::fromStdString(describeFailure(std::current_exception()).description)};
        }
        if (!blob || blob->empty())
            return NoTrack{};
        TrackPointCodec::PartedTrack track;
        try {
            track = TrackPointCodec::decodeParted(*blob);
        } catch (...) {
            return LoadFailure{QString::fromStdString(describeFailure(std::current_exception()).description)};
        }
        return ProfileDerivation::besideFigures(ProfileDerivation::derive(track.points, track.partStarts, rule), stored);
    };
    auto future = offMainThread(std::move(work));
    auto outcome = co_await future;
    if (!*alive)
        co_return;
    if (generation != generation_) {
        // A newer load started meanwhile: only the newest identity is shown.
        ++staleLoads_;
        co_return;
    }
    ++publishedLoads_;
    if (!outcome) {
        setLoadError(QString::fromStdString(describeFailure(outcome.error).description));
    } else if (auto* failure = std::get_if<LoadFailure>(&*outcome.value)) {
        setLoadError(failure->description);
    } else if (std::holds_alternative<NoTrack>(*outcome.value)) {
        profile_ = DerivedProfile{};
        chart_ = ProfileChartData{};
        emit highlightCleared();
        emit seriesChanged();
    } else {
        profile_ = std::move(std::get<DerivedProfile>(*outcome.value));
        rebuildChart();
    }
    setLoading(false);
}

void ProfileTabModel::show(std::shared_ptr<const DerivedProfile> profile, const StoredFigures& stored)
{
    if (!isLoading_ && profile == shown_ && stored == shownFigures_)
        return;
    const bool newProfile = isLoading_ || profile != shown_;
    shown_ = std::move(profile);
    shownFigures_ = stored;
    ++publishedLoads_;
    setLoadError(std::nullopt);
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
    setLoading(false);
}

QCoro::Task<> ProfileTabModel::generateElevation()
{
    if (isGeneratingElevation_ || !source_.enrichElevation)
        co_return;
    const std::shared_ptr<bool> alive = alive_;
    setGenerating(true);
    setElevationMessage(std::nullopt);
    const ElevationEnrichmentResult result = co_await source_.enrichElevation();
    if (!*alive)
        co_return;
    switch (result.kind) {
    case ElevationEnrichmentResult::Kind::updated:
        co_await load();
        if (!*alive)
            co_return;
        break;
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

void ProfileTabModel::setLoadError(std::optional<QString> value)
{
    const bool has = value.has_value();
    const QString text = value.value_or(QString());
    if (has == hasLoadError_ && text == loadError_)
        return;
    hasLoadError_ = has;
    loadError_ = text;
    emit loadErrorChanged();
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
