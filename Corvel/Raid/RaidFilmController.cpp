#include "Corvel/Raid/RaidFilmController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <cmath>

#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Film/FilmJob.h"
#include "Corvel/Film/FilmMediaCollection.h"
#include "Corvel/Film/FilmOptionsSheet.h"
#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidStageLayouts.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Shell/PageFolderPrompts.h"
#include "Corvel/Shell/Publication.h"
#include "Corvel/Shell/SavePanel.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/StoredOuting.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Pages/RaidSite.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "video/Film/FilmSettings.h"
#include "CorvelRender/Media/VideoWriter.h"

namespace corvel {

namespace Keys = PreferenceKeys;

namespace {

const Logger& log()
{
    static const Logger logger("raid-film");
    return logger;
}

/// One stage as the store holds it, read in one visit off the main thread.
struct StoredStage {
    std::optional<Track> track;
    std::vector<std::size_t> partStarts; ///< of `track`
    MediaState media;
    QImage cover;
    std::vector<TrackPOI> pois;
    Pages::PageFigures figures;
};

QImage decoded(const std::optional<std::vector<std::uint8_t>>& bytes)
{
    if (!bytes || bytes->empty())
        return {};
    return QImage::fromData(bytes->data(), static_cast<int>(bytes->size()));
}

StoredStage readStage(SqliteActivityRepository& repository, const ActivitySummary& summary, const PauseRule& pauses)
{
    StoredOuting stored = StoredOuting::read(repository, summary.id);
    StoredStage stage;
    if (!stored.track || stored.track->size() < 2)
        return stage;
    // With its parts, as the raid screen's figures and the stage's page read it.
    stage.figures = Pages::pageFigures(summary, *stored.track, pauses, stored.partStarts);
    stage.track = std::move(stored.track);
    stage.partStarts = std::move(stored.partStarts);
    stage.media = stored.media.state();
    stage.cover = decoded(stored.cover);
    stage.pois = std::move(stored.pois);
    return stage;
}

QString describe(const std::exception_ptr& error)
{
    return FilmJob::failureText(error, errorDescription(RaidVideoErrorKind::writerFailed));
}

std::string raw(std::string_view text) { return std::string(text); }

} // namespace

// ---- Texts

QCoro::Task<std::optional<RaidFilm::CollectedStage>> RaidFilm::collectStage(SqliteActivityRepository& repository,
                                                                             PhotoLibrary* library, ActivitySummary stage,
                                                                             PauseRule pauses, bool selectedByDefault)
{
    auto reading = offMainThread([&repository, stage, pauses] { return readStage(repository, stage, pauses); });
    auto read = co_await reading;
    StoredStage stored = read.value ? std::move(*read.value) : StoredStage{};
    if (!stored.track)
        co_return std::nullopt;
    std::vector<PhotoAsset> assets;
    if (library) {
        // Each stage takes the photos of its time near its track.
        auto finding = offMainThread([library, track = *stored.track, stage] {
            return PhotoLibraryService::fetchOutingAssets(*library, stage.startDate, stage.endDate, track);
        });
        auto found = co_await finding;
        assets = found.value.value_or(std::vector<PhotoAsset>{});
    }
    // No filter: every item the library gives for the stage, in the collection's own order.
    auto collecting = FilmMedia::collect(library, std::move(assets), *stored.track, stored.media, {}, selectedByDefault,
                                         stored.partStarts);
    std::vector<TrackVideoMedia> media = co_await collecting;
    CollectedStage collected;
    collected.record.title = stage.title;
    collected.record.dateText = raidDayText(stage.startDate).toStdString();
    collected.record.points = std::move(*stored.track);
    collected.record.partStarts = std::move(stored.partStarts);
    collected.record.media = std::move(media);
    collected.record.cover = std::move(stored.cover);
    collected.record.pois = std::move(stored.pois);
    collected.figures = stored.figures;
    co_return collected;
}


QString RaidFilm::stageStatus(int index, int count)
{
    return QStringLiteral("Étape %1/%2…").arg(index).arg(count);
}

double RaidFilm::shownProgress(double fraction, bool publish) { return publish ? fraction * 0.5 : fraction; }

QString RaidFilm::fileName(const std::string& raidName)
{
    return QString::fromStdString(raidName).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".mp4");
}

namespace {

/// `movingLabel`: whose moving time it is (the stored one's plain label, or the pause setting's).
std::vector<VideoSummaryLine> raidFilmSummaryLines(const std::vector<ActivitySummary>& stages, double duration,
                                                   double moving, double pause, const char* movingLabel = "En mouvement")
{
    double distance = 0, gain = 0;
    for (const ActivitySummary& s : stages) {
        distance += s.distance;
        gain += s.elevationGain;
    }
    std::vector<VideoSummaryLine> lines{
        {"Étapes", std::to_string(stages.size())},
        {"Distance", raidDistanceText(distance).toStdString()},
        {"Durée", raidDurationText(duration).toStdString()},
        {"Dénivelé +", raidGainText(gain).toStdString()},
        {movingLabel, raidDurationText(moving).toStdString()},
    };
    if (pause > 0)
        lines.push_back({"En pause", raidDurationText(pause).toStdString()});
    return lines;
}

} // namespace

std::vector<VideoSummaryLine> RaidFilm::summary(const std::vector<ActivitySummary>& stages, double moving,
                                                double pause)
{
    double duration = 0;
    for (const ActivitySummary& s : stages)
        duration += s.duration;
    return raidFilmSummaryLines(stages, duration, moving, pause);
}

std::vector<VideoSummaryLine> RaidFilm::summary(const std::vector<ActivitySummary>& stages,
                                                const std::vector<Pages::PageFigures>& pages)
{
    // The raid site's overview totals, so that the card, the site and the raid
    // screen's tile give one moving time.
    const Pages::RaidPageTotals totals = Pages::raidPageTotals(pages);
    const auto duration = static_cast<double>(totals.duration);
    const auto moving = static_cast<double>(totals.movingTime);
    const double pause = duration - moving >= 60 ? duration - moving : 0;
    return raidFilmSummaryLines(stages, duration, moving, pause, "En mouvement");
}

std::vector<VideoSummaryLine> RaidFilm::summary(const std::vector<ActivitySummary>& stages)
{
    // The stored moving durations, as the raid screen's tiles and the raid site
    // add them up; the pause is the rest of the same durations, so that the
    // card's three times agree with each other and with the other surfaces.
    double moving = 0, duration = 0;
    for (const ActivitySummary& s : stages) {
        moving += s.movingDuration;
        duration += s.duration;
    }
    // Under a minute the row would read "0 min".
    const double pause = duration - moving >= 60 ? duration - moving : 0;
    return summary(stages, moving, pause);
}

namespace {

/// What the film's stage source reads each stage with, and the figures of the stages read so far.
struct FilmStages {
    SqliteActivityRepository* repository = nullptr;
    PhotoLibrary* library = nullptr;
    std::vector<ActivitySummary> stages;
    PauseRule pauses;
    bool byDefault = true;
    std::function<VideoLayout(const Uuid&)> layoutFor;
    VideoLayout layout;
    std::function<void(QString)> status;
    std::vector<Pages::PageFigures> pages; ///< one a stage, in order
};

/// Stage `index` read from the store and its media collected, as the film comes to it.
QCoro::Task<std::optional<RaidVideoStage>> filmStage(std::shared_ptr<FilmStages> film, std::size_t index)
{
    const ActivitySummary stage = film->stages[index];
    film->status(RaidFilm::stageStatus(static_cast<int>(index) + 1, static_cast<int>(film->stages.size())));
    auto collecting = RaidFilm::collectStage(*film->repository, film->library, stage, film->pauses, film->byDefault);
    std::optional<RaidFilm::CollectedStage> collected = co_await collecting;
    if (!collected) {
        log().error("Film raid : étape « " + stage.title + " » sans tracé exploitable — exclue du film");
        // Still counted on the end card, by its stored figures.
        film->pages.push_back({stage.distance, stage.elevationGain, stage.elevationLoss, stage.duration,
                               stage.movingDuration, Pages::pauseBeside(stage.duration, stage.movingDuration)});
        co_return std::nullopt;
    }
    film->pages.push_back(collected->figures);
    collected->record.layout = film->layoutFor ? film->layoutFor(stage.id) : film->layout;
    film->status(QStringLiteral("Rendu de la vidéo…"));
    co_return std::optional<RaidVideoStage>(std::move(collected->record));
}

} // namespace

// ---- Controller

RaidFilmController::RaidFilmController(AppServices& services, QObject* parent)
    : QObject(parent), FilmJob::Outlets(services), services_(services)
{
}

RaidFilmController::~RaidFilmController() = default;

Settings& RaidFilmController::defaults() const { return services_.defaults(); }

VideoQuality RaidFilmController::quality() const
{
    return defaults().value(Keys::raidVideoQuality) == "fullHD1080" ? VideoQuality::fullHD1080 : VideoQuality::hd720;
}

VideoFormat RaidFilmController::format() const
{
    return RaidStageLayouts::formatOf(defaults());
}

MediaTransition RaidFilmController::transition() const
{
    return fromRawValue<MediaTransition>(defaults().value(Keys::raidVideoTransition)).value_or(MediaTransition::fade);
}

MapLayer RaidFilmController::mapLayer() const
{
    return fromRawValue<MapLayer>(defaults().value(Keys::raidVideoMapLayer)).value_or(MapLayer::ignScan25);
}

bool RaidFilmController::heartRate() const { return defaults().value(Keys::raidVideoHeartRate); }
bool RaidFilmController::stageCards() const { return defaults().value(Keys::raidVideoStageCards); }

void RaidFilmController::setQuality(VideoQuality value) { defaults().set(Keys::raidVideoQuality, raw(rawValue(value))); }
void RaidFilmController::setFormat(VideoFormat value) { defaults().set(Keys::raidVideoFormat, raw(rawValue(value))); }
void RaidFilmController::setTransition(MediaTransition value)
{
    defaults().set(Keys::raidVideoTransition, raw(rawValue(value)));
}
void RaidFilmController::setMapLayer(MapLayer value) { defaults().set(Keys::raidVideoMapLayer, raw(rawValue(value))); }
void RaidFilmController::setHeartRate(bool on) { defaults().set(Keys::raidVideoHeartRate, on); }
void RaidFilmController::setStageCards(bool on) { defaults().set(Keys::raidVideoStageCards, on); }

FilmOptionsContent RaidFilmController::optionsContent(std::function<void()> onCancel, std::function<void()> onGenerate)
{
    FilmOptionsContent c;
    c.title = QStringLiteral("Film du raid");
    c.quality = {[this] { return quality(); }, [this](VideoQuality v) { setQuality(v); }};
    c.format = {[this] { return format(); }, [this](VideoFormat v) { setFormat(v); }};
    c.transition = {[this] { return transition(); }, [this](MediaTransition v) { setTransition(v); }};
    c.mapLayer = {[this] { return mapLayer(); }, [this](MapLayer v) { setMapLayer(v); }};
    c.publish = {[this] { return publish_; }, [this](bool v) { setPublish(v); }};
    c.publishingConfigured = [this] { return isPublishingConfigured(); };
    c.caption = QStringLiteral("Les photos et vidéos géolocalisées proches de chaque étape sont ajoutées "
                               "automatiquement. L'intro et la fin reprennent la couverture et les participants.");
    c.onCancel = std::move(onCancel);
    c.onGenerate = std::move(onGenerate);
    return c;
}

void RaidFilmController::startFilm(const Raid& storedRaid, const Raid& draft, std::vector<ActivitySummary> stages)
{
    // One film at a time: a second one would race the first for the private folder and the progress.
    if (exporting_)
        return;
    // The title is the stored name; the rest is the draft as it stands.
    Raid snapshot = draft;
    snapshot.name = storedRaid.name;
    if (publish_) {
        // Made in the private folder like every film (its name is chosen there), removed after the upload.
        renderFilm(std::move(snapshot), std::move(stages), {}, true);
        return;
    }
    if (!savePanel_)
        return;
    const std::optional<std::filesystem::path> output = savePanel_->choose(
        QStringLiteral("Enregistrer le film du raid"), RaidFilm::fileName(storedRaid.name),
        {QStringLiteral("Film MPEG-4 (*.mp4)")});
    if (!output || output->empty() || exporting_)
        return;
    renderFilm(std::move(snapshot), std::move(stages), *output);
}

QCoro::Task<> RaidFilmController::renderFilm(Raid raid, std::vector<ActivitySummary> stages,
                                             std::filesystem::path output, bool publish)
{
    QPointer<RaidFilmController> self(this);
    const auto [width, height] = pixelSize(format(), quality() == VideoQuality::fullHD1080 ? 1080 : 720);
    const MediaTransition chosenTransition = transition();
    const MapLayer chosenLayer = mapLayer();
    const VideoLayout layout = VideoLayout::defaultLayout(format());
    setState(true, 0, QStringLiteral("Préparation…"));

    // A destination that cannot take the film is told before anything is drawn.
    // The title and end cards and each stage's track.
    constexpr int cardFrames = static_cast<int>(RaidVideoExporter::introSeconds * VideoWriter::framesPerSecond)
                               + static_cast<int>(RaidVideoExporter::outroSeconds * VideoWriter::framesPerSecond);
    const int frames = cardFrames + static_cast<int>(stages.size()) * Film::trackFrames;
    auto checking = FilmJob::checkDestination(*this, output, publish, "raid-publish-", width, height, frames, *environment_,
                                              describe, [this](const QString& problem) { fail(problem); });
    const std::optional<FilmJob::Destination> destination = co_await checking;
    if (!destination)
        co_return;
    output = destination->output;

    // Awaited: the index may still be opening when the first film starts.
    auto opening = services_.photoLibrary().opened();
    PhotoLibrary* library = co_await opening;
    if (!self)
        co_return;
    const bool byDefault = defaults().value(PreferenceKeys::photosSelectedByDefault);
    const PauseRule pauses = PauseRule::read(defaults());
    log().info("Film raid « " + raid.name + " » : " + std::to_string(stages.size()) +
               " étapes, accès photothèque = " + (library ? "authorized" : "denied"));

    // Each stage is read and its media collected only when the film comes to it, and released
    // once its clip is written: the film holds one stage's pictures at a time.
    auto film = std::make_shared<FilmStages>();
    film->repository = &services_.repository();
    film->library = library;
    film->stages = stages;
    film->pauses = pauses;
    film->byDefault = byDefault;
    film->layoutFor = layoutFor_;
    film->layout = layout;
    film->status = [self](QString text) {
        if (self)
            self->setState(true, self->progress_, std::move(text));
    };
    RaidVideoExporter::RaidStageSource source;
    source.count = stages.size();
    source.stage = [film](std::size_t index) { return filmStage(film, index); };
    source.summary = [film] { return RaidFilm::summary(film->stages, film->pages); };

    RaidVideoConfig config;
    config.width = width;
    config.height = height;
    config.transition = chosenTransition;
    config.showHeartRate = heartRate();
    config.showStageCards = stageCards();
    config.mapLayer = chosenLayer;
    config.title = raid.name;
    config.dateText = raidDateRangeText(raid).value_or(QString()).toStdString();
    config.place = raid.place;
    config.coverImage = decoded(raid.coverImageData);
    for (const RaidParticipant& p : raid.participants)
        config.participants.push_back({p.name, decoded(p.avatarImageData)});
    setState(true, progress_, QStringLiteral("Rendu de la vidéo…"));

    // The upload reports its own progress from the half on.
    auto rendering = std::make_shared<std::atomic<bool>>(true);
    auto progress = [self, publish, rendering](double fraction) {
        QMetaObject::invokeMethod(
            qApp, [self, fraction, publish, rendering] {
                // A report may arrive after the film ended (its last one, 1.0): it
                // still moves the progress, never the running state.
                if (self && (!publish || *rendering))
                    self->setState(self->exporting_, RaidFilm::shownProgress(fraction, publish), self->status_);
            },
            Qt::QueuedConnection);
    };
    std::exception_ptr failure;
    Film::ExportEnvironment environment = *environment_;
    FilmJob::Notices notices;
    notices.attach(environment);
    // While a stage's map loads, the status counts its tiles; once the last has come, its frames are drawn.
    environment.mapTiles = [self, rendering](std::size_t done, std::size_t total) {
        QMetaObject::invokeMethod(
            qApp, [self, rendering, done, total] {
                if (self && *rendering)
                    self->setState(self->exporting_, self->progress_,
                                   done < total ? ActivityFilm::mapLoadingText(done, total) : QStringLiteral("Rendu de la vidéo…"));
            },
            Qt::QueuedConnection);
    };
    try {
        auto making = RaidVideoExporter::exportFilm(std::move(source), std::move(config), output, progress,
                                                    std::move(environment));
        co_await making;
    } catch (...) {
        failure = std::current_exception();
    }
    *rendering = false;
    if (failure) {
        if (!self)
            co_return;
        const QString message = describe(failure);
        log().error("Film raid interrompu : " + message.toStdString());
        fail(message);
        co_return;
    }
    if (publish) {
        if (self) {
            setState(true, RaidFilm::shownProgress(1.0, true), QStringLiteral("Publication…"));
            auto publishing = publishFilm(output, std::move(raid));
            co_await publishing;
        }
        if (self)
            setState(false, progress_, QString());
        co_return;
    }
    if (!self)
        co_return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(output, error)) {
        // A film reported as made must be there to be shown.
        fail(FilmJob::missingFilmText());
        co_return;
    }
    lastFilm_ = output;
    if (reveal_)
        reveal_(output);
    setState(false, 1.0, QString());
    if (const QString notice = notices.text(); !notice.isEmpty())
        emit madeWithNotice(notice);
}

QCoro::Task<> RaidFilmController::publishFilm(std::filesystem::path film, Raid raid)
{
    QPointer<RaidFilmController> self(this);
    // One folder per raid: publishing again replaces its two files at the same address.
    std::string name = "raid-" + QString::fromStdString(raid.id.toString()).toLower().toStdString();
    const std::string dateText = raidDateRangeText(raid).value_or(QString()).toStdString();
    SqliteActivityRepository& repository = services_.repository();
    auto sending = FilmJob::publish(
        publication_, *this, std::move(name), std::move(film), ActivityFilm::raidFilmPageHTML(raid.name, dateText),
        [self](const QString& line, double fraction) {
            if (self && self->exporting_)
                self->setState(true, 0.5 + 0.5 * fraction, line);
        },
        [&repository, id = raid.id](const std::string& at) { repository.updateRaidFilmPublishedURL(id, at); },
        pageFailureText, [this](const QString& problem) { fail(problem); });
    const std::optional<std::string> address = co_await sending;
    if (!self || !address)
        co_return;
    emit filmPublished(raid.id, QString::fromStdString(*address));
}

void RaidFilmController::setState(bool exporting, double progress, QString status)
{
    if (exporting == exporting_ && progress == progress_ && status == status_)
        return;
    exporting_ = exporting;
    progress_ = progress;
    status_ = std::move(status);
    emit changed();
}

void RaidFilmController::fail(const QString& message)
{
    setState(false, progress_, QString());
    emit exportFailed(message);
}

} // namespace corvel
