#include "Corvel/Raid/RaidFilmSource.h"

#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Film/FilmMediaCollection.h"
#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/PageFolderPrompts.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/RecordedTimes.h"
#include "CorvelCore/Store/StoredOuting.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Pages/RaidSite.h"
#include "CorvelRender/Media/VideoWriter.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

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
    /// `track` at the times its points were recorded: a reversed copy's own are mirrored.
    Track recorded;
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
    if (!stored.track)
        return stage;
    if (stored.track->size() < 2) {
        // Recorded without positions: its figures and its cover, no track to film.
        stage.figures = Pages::pageFigures(summary, *stored.track, pauses, stored.partStarts);
        stage.track = Track{};
        stage.cover = decoded(stored.cover);
        return stage;
    }
    // With its parts, as the raid screen's figures and the stage's page read it.
    stage.figures = Pages::pageFigures(summary, *stored.track, pauses, stored.partStarts);
    stage.recorded = RecordedTimes::ofCopy(repository, summary.id, *stored.track);
    stage.track = std::move(stored.track);
    stage.partStarts = std::move(stored.partStarts);
    stage.media = stored.media.state();
    stage.cover = decoded(stored.cover);
    stage.pois = std::move(stored.pois);
    return stage;
}

} // namespace

// ---- Texts

std::vector<VideoSummaryLine> RaidFilm::stillStageLines(const Pages::PageFigures& figures)
{
    std::vector<VideoSummaryLine> lines;
    if (figures.distance > 0)
        lines.push_back({"Distance", raidDistanceText(figures.distance).toStdString()});
    lines.push_back({"Durée", raidDurationText(figures.duration).toStdString()});
    if (figures.movingTime > 0)
        lines.push_back({"En mouvement", raidDurationText(figures.movingTime).toStdString()});
    return lines;
}

QCoro::Task<std::optional<RaidFilm::CollectedStage>> RaidFilm::collectStage(SqliteActivityRepository& repository,
                                                                             PhotoLibrary* library, ActivitySummary stage,
                                                                             PauseRule pauses, bool selectedByDefault)
{
    auto reading = offMainThread([&repository, stage, pauses] { return readStage(repository, stage, pauses); });
    auto read = co_await reading;
    StoredStage stored = read.value ? std::move(*read.value) : StoredStage{};
    if (!stored.track)
        co_return std::nullopt;
    if (stored.track->empty()) {
        CollectedStage collected;
        collected.record.title = stage.title;
        collected.record.dateText = raidDayText(stage.startDate).toStdString();
        collected.record.cover = std::move(stored.cover);
        collected.record.figures = stillStageLines(stored.figures);
        collected.figures = stored.figures;
        co_return collected;
    }
    std::vector<PhotoAsset> assets;
    if (library) {
        // Each stage takes the photos of its time near its track.
        auto finding = offMainThread([library, track = *stored.track, stage] {
            return PhotoLibraryService::fetchOutingAssets(*library, stage.startDate, stage.endDate, track);
        });
        auto found = co_await finding;
        assets = found.value.value_or(std::vector<PhotoAsset>{});
    }
    // No filter: every item the library gives for the stage, in the collection's own order, placed by
    // the times the stage's points were recorded at.
    auto collecting = FilmMedia::collect(library, std::move(assets), std::move(stored.recorded), stored.media, {},
                                         selectedByDefault, stored.partStarts);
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

// ---- The source

RaidFilmSource::RaidFilmSource(AppServices& services) : services_(services) {}

RaidFilmSource::~RaidFilmSource() = default;

FilmController* makeRaidFilm(AppServices& services, QObject* parent)
{
    return new FilmController(services, std::make_unique<RaidFilmSource>(services), parent);
}

RaidFilmSource& raidSource(const FilmController& film) { return dynamic_cast<RaidFilmSource&>(film.source()); }

Settings& RaidFilmSource::defaults() const { return services_.defaults(); }

bool RaidFilmSource::stageCards() const { return defaults().value(Keys::raidVideoStageCards); }

void RaidFilmSource::setStageCards(bool on) { defaults().set(Keys::raidVideoStageCards, on); }

void RaidFilmSource::setFilm(const Raid& storedRaid, const Raid& draft, std::vector<ActivitySummary> stages)
{
    // The film being made keeps what it was started with.
    if (film() && film()->isExporting())
        return;
    raid_ = draft;
    raid_.name = storedRaid.name;
    stages_ = std::move(stages);
}

void RaidFilmSource::generate(const Raid& storedRaid, const Raid& draft, std::vector<ActivitySummary> stages)
{
    if (!film() || film()->isExporting())
        return;
    setFilm(storedRaid, draft, std::move(stages));
    film()->startFilm(film()->publish());
}

const FilmKind& RaidFilmSource::kind() const
{
    static const FilmKind raidFilm{
        .settings = {Keys::raidVideoQuality, Keys::raidVideoFormat, Keys::raidVideoTransition,
                     Keys::raidVideoMapLayer, Keys::raidVideoHeartRate},
        .sheetTitle = QStringLiteral("Film du raid"),
        .sheetCaption = QStringLiteral("Les photos et vidéos géolocalisées proches de chaque étape sont ajoutées "
                                       "automatiquement. L'intro et la fin reprennent la couverture et les "
                                       "participants."),
        .saveTitle = QStringLiteral("Enregistrer le film du raid"),
        .temporaryPrefix = "raid-publish-",
        .failureText = errorDescription(RaidVideoErrorKind::writerFailed),
        .namesSteps = true,
    };
    return raidFilm;
}

QString RaidFilmSource::fileName() const { return ActivityFilm::fileName(raid_.name); }

int RaidFilmSource::frameCount(const FilmSettings&) const
{
    // The title and end cards and each stage's track.
    constexpr int cardFrames = static_cast<int>(RaidVideoExporter::introSeconds * VideoWriter::framesPerSecond)
                               + static_cast<int>(RaidVideoExporter::outroSeconds * VideoWriter::framesPerSecond);
    return cardFrames + static_cast<int>(stages_.size()) * Film::trackFrames;
}

QCoro::Task<std::optional<std::string>> RaidFilmSource::make(FilmRun run)
{
    const Raid raid = raid_;
    log().info("Film raid « " + raid.name + " » : " + std::to_string(stages_.size()) +
               " étapes, accès photothèque = " + (run.library ? "authorized" : "denied"));

    // Each stage is read and its media collected only when the film comes to it, and released
    // once its clip is written: the film holds one stage's pictures at a time.
    auto film = std::make_shared<FilmStages>();
    film->repository = &services_.repository();
    film->library = run.library;
    film->stages = stages_;
    film->pauses = run.pauses;
    film->byDefault = run.selectedByDefault;
    film->layoutFor = layoutFor_;
    film->layout = VideoLayout::defaultLayout(run.settings.format);
    film->status = run.step;
    RaidVideoExporter::RaidStageSource source;
    source.count = stages_.size();
    source.stage = [film](std::size_t index) { return filmStage(film, index); };
    source.summary = [film] { return RaidFilm::summary(film->stages, film->pages); };

    RaidVideoConfig config;
    config.width = run.width;
    config.height = run.height;
    config.transition = run.settings.transition;
    config.showHeartRate = run.settings.heartRate;
    config.showStageCards = stageCards();
    config.mapLayer = run.settings.mapLayer;
    config.title = raid.name;
    config.dateText = raidDateRangeText(raid).value_or(QString()).toStdString();
    config.place = raid.place;
    config.coverImage = decoded(raid.coverImageData);
    for (const RaidParticipant& p : raid.participants)
        config.participants.push_back({p.name, decoded(p.avatarImageData)});
    run.step(QStringLiteral("Rendu de la vidéo…"));

    auto making = RaidVideoExporter::exportFilm(std::move(source), std::move(config), run.output,
                                                std::move(run.progress), std::move(run.environment));
    co_await making;
    co_return std::optional<std::string>(raid.name);
}

FilmPublication RaidFilmSource::publication(const std::string& title) const
{
    FilmPublication p;
    p.item = raid_.id;
    // One folder per raid: publishing again replaces its two files at the same address.
    p.folder = "raid-" + QString::fromStdString(raid_.id.toString()).toLower().toStdString();
    p.page = ActivityFilm::raidFilmPageHTML(title, raidDateRangeText(raid_).value_or(QString()).toStdString());
    p.record = [&repository = services_.repository(), id = raid_.id](const std::string& at) {
        repository.updateRaidFilmPublishedURL(id, at);
    };
    p.describe = pageFailureText;
    return p;
}

} // namespace corvel
