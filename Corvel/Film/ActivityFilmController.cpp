/*
 * Takes one activity's film from its settings to a saved file or a published page, and keeps the
 * progress and error that go with it. prepareSheet() fills in the template, the trace preview and
 * the stored layout; generate() saves the layout and starts renderFilm(), which checks the
 * destination, reads the track, gathers media, renders, then reveals or uploads the result.
 * Database reads run off the main thread. The controller may be destroyed while a coroutine waits,
 * hence the QPointer tests afterwards. exporting_ admits one film at a time, and an activity set
 * meanwhile waits in pendingActivity_.
 */
#include "Corvel/Film/ActivityFilmController.h"

#include <QApplication>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>

#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Film/FilmJob.h"
#include "Corvel/Film/FilmMediaCollection.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Shell/Publication.h"
#include "Corvel/Shell/SavePanel.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/StoredOuting.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/NextSignal.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel {

namespace {

const char* const noTrackText = "Cette activité n'a pas de tracé exploitable.";

// Shared by the destination check, the rendering and the upload, so their failures are worded
// alike.
QString describe(const std::exception_ptr& error)
{
    return FilmJob::failureText(error, errorDescription(TrackVideoErrorKind::writerFailed));
}

} // namespace

ActivityFilmController::ActivityFilmController(AppServices& services, Uuid activityId, QObject* parent)
    : QObject(parent), FilmJob::Outlets(services), services_(services), id_(activityId)
{
    // Keeps both ids equal from the start, before setActivity() brings the full summary.
    activity_.id = id_;
}

ActivityFilmController::~ActivityFilmController() = default;

Settings& ActivityFilmController::defaults() const { return services_.defaults(); }

void ActivityFilmController::setActivity(const ActivitySummary& activity)
{
    // renderFilm() reads id_ and activity_ again after its waits, so another activity must not
    // replace them midway. The latest one set is kept for setExporting(false); new details of the
    // same activity are taken at once.
    if (exporting_ && activity.id != id_) {
        pendingActivity_ = activity;
        return;
    }
    if (activity.id != id_) {
        // The preview shows the track of the activity being left.
        preview_ = {};
        emit previewChanged();
    }
    activity_ = activity;
    id_ = activity.id;
}

// ---- Opening and confirming

QCoro::Task<> ActivityFilmController::prepareSheet()
{
    QPointer<ActivityFilmController> self(this);
    const std::optional<VideoTemplate> selected = selectedTemplate();
    // The template goes first because the stored layout, read below, must replace the one it
    // brings. With nothing selected the first built-in serves, so that list must not be empty.
    applyTemplate(selected ? *selected : VideoTemplate::builtins().front());
    co_await loadTracePreview();
    if (!self)
        co_return;
    SqliteActivityRepository& repository = services_.repository();
    // The id is captured by value because the closure runs on another thread, where members of
    // this object must not be read.
    auto reading = offMainThread([&repository, id = id_]() -> std::optional<VideoLayout> {
        const auto bytes = repository.fetchVideoLayoutData(id);
        return bytes ? videoLayoutFromBytes(*bytes) : std::nullopt;
    });
    auto stored = co_await reading;
    // The outer value is absent when the read gave no result, the inner one when no readable
    // layout is stored. In both cases the template's layout stands.
    if (self && stored.value && *stored.value)
        setCurrentLayout(**stored.value);
}

QCoro::Task<> ActivityFilmController::loadTracePreview()
{
    QPointer<ActivityFilmController> self(this);
    SqliteActivityRepository& repository = services_.repository();
    auto building = offMainThread([&repository, id = id_] {
        const auto bytes = repository.fetchTrackData(id);
        // An activity without track data gives an empty preview, not an error.
        if (!bytes || bytes->empty())
            return ActivityFilm::TracePreview{};
        const TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*bytes);
        return ActivityFilm::tracePreview(track.points, track.partStarts);
    });
    auto built = co_await building;
    if (!self)
        co_return;
    // A read without a result also replaces the old preview with an empty one, and the signal
    // follows either way.
    preview_ = built.value.value_or(ActivityFilm::TracePreview{});
    emit previewChanged();
}

void ActivityFilmController::saveLayout()
{
    const std::optional<std::vector<std::uint8_t>> bytes = videoLayoutBytes(layout_);
    // A layout that cannot be written leaves the stored one as it is.
    if (!bytes)
        return;
    // A detached coroutine without captures: parameters are copied into its frame, while the
    // captures of this temporary lambda would be gone after the first suspension. The write needs
    // nothing of the controller, which is used afterwards just if it still exists.
    [](QPointer<ActivityFilmController> owner, SqliteActivityRepository& store, Uuid id,
       std::vector<std::uint8_t> data) -> QCoro::Task<> {
        auto writing = offMainThread([&store, id, data] { store.updateVideoLayoutData(id, data); });
        co_await writing;
        if (owner) {
            ++owner->layoutWrites_;
            emit owner->layoutStored();
        }
    }(QPointer<ActivityFilmController>(this), services_.repository(), id_, *bytes);
}

void ActivityFilmController::generate()
{
    saveLayout();
    // Does not wait for the write: the film takes its layout from layout_, not from the store.
    startFilm(publish_);
}

void ActivityFilmController::startFilm(bool publish)
{
    // One film at a time: a second one would race the first for the private folder and the progress.
    if (exporting_)
        return;
    const FilmSettings s = settings();
    const auto [width, height] = ActivityFilm::pixelSize(s.quality, s.format);
    const VideoLayout layout = layout_;
    if (publish) {
        // Made in the private folder like every film (its name is chosen there), removed after the upload.
        renderFilm(width, height, layout, {}, true);
        return;
    }
    if (!savePanel_)
        return;
    const std::optional<std::filesystem::path> output =
        savePanel_->choose(QStringLiteral("Enregistrer la vidéo du parcours"), ActivityFilm::fileName(activity_.title),
                           {QStringLiteral("Film MPEG-4 (*.mp4)")});
    // exporting_ is tested again because another film may have started while the panel was open.
    if (!output || output->empty() || exporting_)
        return;
    renderFilm(width, height, layout, *output);
}

QCoro::Task<> ActivityFilmController::renderFilm(int width, int height, VideoLayout layout,
                                                 std::filesystem::path output, bool publish)
{
    QPointer<ActivityFilmController> self(this);
    // QCoro runs a task at once up to its first suspension, so the guard in startFilm() is closed
    // before that call returns.
    setExporting(true);
    setProgress(0);
    setMapTiles(std::nullopt);
    exportError_.clear();

    // A destination that cannot take the film is told before anything is drawn.
    const FilmSettings chosen = settings();
    const int frames = Film::trackFrames + (chosen.intro ? Film::titleFrames : 0)
                       + (chosen.outro ? Film::endFrames : 0);
    auto checking = FilmJob::checkDestination(*this, output, publish, "film-", width, height, frames, *environment_,
                                              describe, [this](const QString& problem) { fail(problem); });
    const std::optional<FilmJob::Destination> destination = co_await checking;
    if (!destination)
        co_return;
    // A film to publish came in with an empty path; from here on output is where the film is
    // really written.
    output = destination->output;

    SqliteActivityRepository& repository = services_.repository();
    auto reading = offMainThread([&repository, id = id_] { return StoredOuting::read(repository, id); });
    auto read = co_await reading;
    if (!self)
        co_return;
    // A failed read becomes an empty outing, which has no track and so ends in the message below.
    StoredOuting stored = read.value ? std::move(*read.value) : StoredOuting{};
    if (!stored.track) {
        fail(QString::fromUtf8(noTrackText));
        co_return;
    }

    const FilmSettings s = settings();
    VideoConfig config;
    config.width = width;
    config.height = height;
    config.layout = layout;
    config.transition = s.transition;
    // The heart rate is drawn with the profile, so a layout without one turns it off whatever the
    // setting.
    config.showHeartRate = s.heartRate && layout.profile.has_value();
    config.showIntro = s.intro;
    config.showOutro = s.outro;
    config.mapLayer = s.mapLayer;
    config.title = stored.title.value_or(activity_.title);
    // Copied because config is moved into the renderer, while the published page needs the title
    // later.
    const std::string title = config.title;
    config.dateText = ActivityFormatters::formatFrenchDate(activity_.startDate, DateStyle::longStyle).toStdString();
    config.summary = ActivityFilm::summary(activity_, times_);
    if (stored.cover && !stored.cover->empty())
        config.coverImage = QImage::fromData(stored.cover->data(), static_cast<int>(stored.cover->size()));
    config.pois = std::move(stored.pois);
    config.partStarts = stored.partStarts;

    // The photos and videos of the activity's time, as its map shows them.
    // Awaited: the index may still be opening when the first film starts.
    auto opening = services_.photoLibrary().opened();
    // May be null; then, without a section to ask, the film is made with no library items.
    PhotoLibrary* library = co_await opening;
    if (!self)
        co_return;
    const bool byDefault = defaults().value(PreferenceKeys::photosSelectedByDefault);
    std::vector<PhotoAsset> assets;
    MediaState placements = stored.media.state();
    FilmMedia::Inclusion shownOnMap;
    // The section may still be finding its items: the film waits for them, a while.
    for (int waits = 0; media_ && media_->isLoading() && waits < 6; ++waits) {
        // A change posted after the one that ends this wait reaches nothing (NextSignal).
        NextSignal loaded(media_.data(), &ActivityMediaState::loadingChanged, std::chrono::seconds(5));
        co_await loaded;
        if (!self)
            co_return;
    }
    if (media_) {
        // The section's items, in its order, as its map shows them (read now, on this thread).
        assets = media_->photoAssets();
        placements = media_->mediaState();
        // Gathered now and moved into the closure, so that the collecting below needs no access to
        // the section.
        std::set<std::string> shown;
        for (const PhotoAsset& asset : assets)
            if (media_->isPhotoShownOnMap(asset.localIdentifier))
                shown.insert(asset.localIdentifier);
        shownOnMap = [shown = std::move(shown)](const PhotoAsset& asset) {
            return shown.count(asset.localIdentifier) > 0;
        };
    } else {
        if (library) {
            auto finding = offMainThread([library, track = *stored.track, a = activity_] {
                return PhotoLibraryService::fetchOutingAssets(*library, a.startDate, a.endDate, track);
            });
            auto found = co_await finding;
            if (!self)
                co_return;
            assets = found.value.value_or(std::vector<PhotoAsset>{});
        }
        // An item's own choice wins over the preference: with onMap false it stays out even if
        // photos are selected by default. The placements are copied here because the originals are
        // moved into collect().
        shownOnMap = [placements, byDefault](const PhotoAsset& asset) {
            const auto it = placements.find(PhotoLibraryService::mediaIdentity(asset).key);
            if (it != placements.end() && it->second.onMap)
                return *it->second.onMap;
            return byDefault;
        };
    }
    // partStarts can be moved, as config already has its copy. The track is still needed for the
    // export below and is moved there.
    auto collecting = FilmMedia::collect(library, std::move(assets), *stored.track, std::move(placements),
                                         std::move(shownOnMap), byDefault, std::move(stored.partStarts));
    std::vector<TrackVideoMedia> media = co_await collecting;
    if (!self)
        co_return;

    // A copy, so the hooks and the pause rule of this run do not stay in the shared environment.
    Film::ExportEnvironment environment = *environment_;
    environment.pauseRule = PauseRule::read(defaults());
    FilmJob::Notices notices;
    // Attached before the environment is moved away, and read once the film is made; notices must
    // therefore live through the whole rendering.
    notices.attach(environment);
    // A published film's rendering takes the first half of the bar, its upload the second.
    const double share = publish ? 0.5 : 1.0;
    auto progress = [self, share](double fraction) {
        // Posted to the application object, not to the controller, because a QPointer can be
        // tested reliably just on the main thread. The exporting_ test drops reports that arrive
        // after the run has ended.
        QMetaObject::invokeMethod(
            qApp, [self, fraction, share] {
                if (self && self->exporting_)
                    self->setProgress(fraction * share);
            },
            Qt::QueuedConnection);
    };
    environment.mapTiles = [self](std::size_t done, std::size_t total) {
        QMetaObject::invokeMethod(
            qApp, [self, done, total] {
                // Once the last tile has come, the frames are drawn.
                if (self && self->exporting_)
                    self->setMapTiles(done < total ? std::optional(std::pair{done, total}) : std::nullopt);
            },
            Qt::QueuedConnection);
    };
    auto making = outcomeOf(Film::exportFilm(std::move(*stored.track), std::move(media), std::move(config), output,
                                             progress, std::move(environment)));
    const auto made = co_await making;
    if (!self)
        co_return;
    // An error of the export arrives here as a value, so it can be shown through fail() like the
    // others.
    if (made.error) {
        fail(describe(made.error));
        co_return;
    }
    const QString notice = notices.text();
    if (publish) {
        auto publishing = publishFilm(output, title);
        co_await publishing;
        if (!self)
            co_return;
        // publishFilm() returns nothing; a failure shows as text in exportError_, cleared when the
        // run began. Read before setExporting(false), since a listener could start another film
        // and clear it.
        const bool published = exportError_.isEmpty();
        setExporting(false);
        if (published && !notice.isEmpty())
            emit madeWithNotice(notice);
        co_return;
    }
    lastFilm_ = output;
    if (reveal_)
        reveal_(output);
    // Ends the run before the signals, so that a listener to filmSaved can start the next film.
    setExporting(false);
    emit filmSaved(output);
    if (!notice.isEmpty())
        emit madeWithNotice(notice);
}

QCoro::Task<> ActivityFilmController::publishFilm(std::filesystem::path film, std::string title)
{
    QPointer<ActivityFilmController> self(this);
    // A copy for the closure that stores the address, so it is recorded for the activity the film
    // was made of.
    const Uuid id = id_;
    // The same activity always goes to the same folder: publishing again replaces its two files.
    std::string name = id.toString();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string dateText =
        ActivityFormatters::formatFrenchDate(activity_.startDate, DateStyle::longStyle).toStdString();
    SqliteActivityRepository& repository = services_.repository();

    // The upload's sheet over the window offers "Annuler"; no report lands after the run ended.
    auto sending = FilmJob::publish(
        publication_, *this, std::move(name), std::move(film), ActivityFilm::filmPageHTML(title, dateText),
        [self](const QString&, double fraction) {
            if (self && self->exporting_)
                self->setProgress(0.5 + fraction * 0.5);
        },
        [&repository, id](const std::string& at) { repository.updateFilmPublishedURL(id, at); }, describe,
        [this](const QString& problem) { fail(problem); });
    const std::optional<std::string> address = co_await sending;
    // Without an address there is nothing to announce; problems go through the fail() callback
    // passed above.
    if (!self || !address)
        co_return;
    emit filmPublished(QString::fromStdString(*address));
}

// ---- State

void ActivityFilmController::setExporting(bool value)
{
    // Makes a second call with the same value harmless, as when fail() has already ended the run.
    if (exporting_ == value)
        return;
    exporting_ = value;
    emit exportingChanged();
    // Must come after exporting_ is false, or setActivity() would put the activity aside again.
    // Listeners to exportingChanged still see the old activity, and if one starts a new film, the
    // waiting activity is deferred once more.
    if (!value && pendingActivity_) {
        const ActivitySummary next = *pendingActivity_;
        pendingActivity_.reset();
        setActivity(next);
    }
}

void ActivityFilmController::setProgress(double value)
{
    if (progress_ == value)
        return;
    progress_ = value;
    emit progressChanged();
}

void ActivityFilmController::setMapTiles(std::optional<std::pair<std::size_t, std::size_t>> tiles)
{
    if (mapTiles_ == tiles)
        return;
    mapTiles_ = tiles;
    // Shares the progress signal because progressText() depends on the tiles as well as on the
    // fraction.
    emit progressChanged();
}

QString ActivityFilmController::progressText() const
{
    // While map tiles are loading their count is shown instead of the film's progress.
    if (mapTiles_)
        return ActivityFilm::mapLoadingText(mapTiles_->first, mapTiles_->second);
    return ActivityFormatters::videoProgressText(progress_);
}

void ActivityFilmController::fail(const QString& message)
{
    // Stored before the run ends so that listeners to exportingChanged can already read it;
    // exportFailed comes last, when a new film may be started.
    exportError_ = message;
    setExporting(false);
    emit exportFailed(message);
}

} // namespace corvel
