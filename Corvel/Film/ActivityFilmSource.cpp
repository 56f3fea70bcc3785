/*
 * Supplies a FilmController with what one activity's film needs: it prepares the sheet, keeps the
 * edited zones with the activity, and gathers track, cover, media and settings into the
 * configuration given to the export. The zones live in layout_, while the other choices live in
 * the settings. Opening applies the template first and the activity's stored layout second, so the
 * stored zones win. Database work in the coroutines runs off the main thread, and after a wait
 * they check a QPointer before touching the source again, since it may have been destroyed. A
 * change of activity during an export is held back until the film ends.
 */
#include "Corvel/Film/ActivityFilmSource.h"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Film/FilmMediaCollection.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/RecordedTimes.h"
#include "CorvelCore/Store/StoredOuting.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/NextSignal.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel {

namespace {

const char* const noTrackText = "Cette activité n'a pas de tracé exploitable.";

std::string_view trackFailureText() { return errorDescription(TrackVideoErrorKind::writerFailed); }

} // namespace

ActivityFilmSource::ActivityFilmSource(AppServices& services, Uuid activityId) : services_(services), id_(activityId)
{
    // Until setActivity brings the figures, the summary carries just its id, so it agrees with
    // id_.
    activity_.id = id_;
}

ActivityFilmSource::~ActivityFilmSource() = default;

FilmController* makeActivityFilm(AppServices& services, Uuid activityId, QObject* parent)
{
    // The controller takes ownership of the source, and the Qt parent, when given, owns the
    // controller.
    return new FilmController(services, std::make_unique<ActivityFilmSource>(services, activityId), parent);
}

// The cast to a reference throws std::bad_cast when the controller has another kind of source.
ActivityFilmSource& activitySource(const FilmController& film) { return dynamic_cast<ActivityFilmSource&>(film.source()); }

Settings& ActivityFilmSource::defaults() const { return services_.defaults(); }

// Needs a controller: film() is used here without a null test, so nothing that reads the settings
// this way may run before the source is attached.
FilmSettings ActivityFilmSource::settings() const { return film()->settings(); }

void ActivityFilmSource::setActivity(const ActivitySummary& activity)
{
    // make() reads id_ and activity_ between its waits, so a switch during the export would mix
    // two activities in one film. New figures for the same id are still taken at once, and of
    // several other activities that arrive the last one is kept.
    if (film() && film()->isExporting() && activity.id != id_) {
        pendingActivity_ = activity;
        return;
    }
    if (activity.id != id_) {
        preview_ = {};
        emit previewChanged();
    }
    activity_ = activity;
    id_ = activity.id;
}

void ActivityFilmSource::filmEnded()
{
    if (!pendingActivity_)
        return;
    // Copied and cleared before the call, because setActivity may park the activity again if an
    // export is running; clearing afterwards would lose it.
    const ActivitySummary next = *pendingActivity_;
    pendingActivity_.reset();
    setActivity(next);
}

// ---- Opening and confirming

QCoro::Task<> ActivityFilmSource::prepareSheet()
{
    QPointer<ActivityFilmSource> self(this);
    const std::optional<VideoTemplate> selected = selectedTemplate();
    // Applying the template replaces layout_, so this has to come before the stored layout is
    // read, or the activity's own zones would be overwritten.
    applyTemplate(selected ? *selected : VideoTemplate::builtins().front());
    co_await loadTracePreview();
    if (!self)
        co_return;
    SqliteActivityRepository& repository = services_.repository();
    // The work captures the id by value and the repository, not the source, because the source may
    // be gone while it runs.
    auto reading = offMainThread([&repository, id = id_]() -> std::optional<VideoLayout> {
        const auto bytes = repository.fetchVideoLayoutData(id);
        return bytes ? videoLayoutFromBytes(*bytes) : std::nullopt;
    });
    auto stored = co_await reading;
    // Two levels of optional: the outer is empty when the reading gave no result, the inner when
    // no layout is stored or its bytes cannot be read. In both cases the template's zones stay.
    if (self && stored.value && *stored.value)
        setCurrentLayout(**stored.value);
}

QCoro::Task<> ActivityFilmSource::loadTracePreview()
{
    QPointer<ActivityFilmSource> self(this);
    SqliteActivityRepository& repository = services_.repository();
    auto building = offMainThread([&repository, id = id_] {
        const auto bytes = repository.fetchTrackData(id);
        // An activity without track bytes gets an empty preview and skips the decoding.
        if (!bytes || bytes->empty())
            return ActivityFilm::TracePreview{};
        const TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*bytes);
        return ActivityFilm::tracePreview(track.points, track.partStarts);
    });
    auto built = co_await building;
    if (!self)
        co_return;
    // A reading without a result also becomes an empty preview, and the signal is still sent, so
    // listeners do not keep the previous picture.
    preview_ = built.value.value_or(ActivityFilm::TracePreview{});
    emit previewChanged();
}

void ActivityFilmSource::saveLayout()
{
    const std::optional<std::vector<std::uint8_t>> bytes = videoLayoutBytes(layout_);
    // A layout that cannot be written leaves the stored one as it is.
    if (!bytes)
        return;
    // The lambda object dies at the end of this statement while its coroutine may still be
    // waiting, so it captures nothing and takes all it needs as parameters, which are kept in the
    // coroutine's frame. The repository is a reference and must outlive the write.
    [](QPointer<ActivityFilmSource> owner, SqliteActivityRepository& store, Uuid id,
       std::vector<std::uint8_t> data) -> QCoro::Task<> {
        auto writing = offMainThread([&store, id, data] { store.updateVideoLayoutData(id, data); });
        co_await writing;
        if (owner) {
            ++owner->layoutWrites_;
            emit owner->layoutStored();
        }
    }(QPointer<ActivityFilmSource>(this), services_.repository(), id_, *bytes);
}

void ActivityFilmSource::generate()
{
    // The write is only started here. The film does not depend on its end, because make() takes
    // the zones from layout_ and not from the database.
    saveLayout();
    film()->startFilm(film()->publish());
}

// ---- What the film differs by

const FilmKind& ActivityFilmSource::kind() const
{
    namespace Keys = PreferenceKeys;
    static const FilmKind activityFilm{
        .settings = {Keys::videoQuality, Keys::videoFormat, Keys::videoTransition, Keys::videoMapLayer,
                     Keys::videoHeartRate},
        .sheetTitle = QStringLiteral("Film de l'activité"),
        .sheetCaption = QStringLiteral("Glissez les zones pour les déplacer, la poignée (coin) pour les "
                                       "redimensionner. Carton titre+date au début, résumé à la fin."),
        .saveTitle = QStringLiteral("Enregistrer la vidéo du parcours"),
        .temporaryPrefix = "film-",
        .failureText = trackFailureText(),
        .namesSteps = false,
    };
    return activityFilm;
}

void ActivityFilmSource::readSettings(FilmSettings& s) const
{
    // Only the values this source adds are read here; the keys listed in kind() are not.
    const Settings& d = defaults();
    s.intro = d.value(PreferenceKeys::videoIntro);
    s.outro = d.value(PreferenceKeys::videoOutro);
    s.userTemplatesJSON = d.value(PreferenceKeys::videoUserTemplates);
    s.selectedTemplateID = d.value(PreferenceKeys::videoSelectedTemplate);
}

QString ActivityFilmSource::fileName() const { return ActivityFilm::fileName(activity_.title); }

int ActivityFilmSource::frameCount(const FilmSettings& s) const
{
    // The two conditions must agree with showIntro and showOutro in make(), or the count would
    // differ from the frames asked for.
    return Film::trackFrames + (s.intro ? Film::titleFrames : 0) + (s.outro ? Film::endFrames : 0);
}

// Zones placed for the former format are dropped for the new one's defaults. No changed() is
// emitted here.
void ActivityFilmSource::formatChosen(VideoFormat format) { layout_ = VideoLayout::defaultLayout(format); }

QCoro::Task<std::optional<std::string>> ActivityFilmSource::make(FilmRun run)
{
    QPointer<ActivityFilmSource> self(this);
    // Copied before the first wait, so zones edited while the film is being made do not reach it.
    const VideoLayout layout = layout_;
    SqliteActivityRepository& repository = services_.repository();
    // A copy's points at the times its source recorded them place its photos where they were taken.
    struct Read {
        StoredOuting outing;
        Track recorded;
    };
    auto reading = offMainThread([&repository, id = id_] {
        Read r{StoredOuting::read(repository, id), {}};
        if (r.outing.track)
            r.recorded = RecordedTimes::ofCopy(repository, id, *r.outing.track);
        return r;
    });
    auto read = co_await reading;
    if (!self)
        co_return std::nullopt;
    // A failed reading is turned into an empty outing, so it ends in the same error as an activity
    // without a track. An empty return value, by contrast, means that the source has gone.
    StoredOuting stored = read.value ? std::move(read.value->outing) : StoredOuting{};
    Track recorded = read.value ? std::move(read.value->recorded) : Track{};
    if (!stored.track)
        throw std::runtime_error(noTrackText);

    const FilmSettings& s = run.settings;
    VideoConfig config;
    config.width = run.width;
    config.height = run.height;
    config.layout = layout;
    config.transition = s.transition;
    // Heart rate also needs a profile zone: with the setting on and the profile off, this is
    // false.
    config.showHeartRate = s.heartRate && layout.profile.has_value();
    config.showIntro = s.intro;
    config.showOutro = s.outro;
    config.mapLayer = s.mapLayer;
    config.title = stored.title.value_or(activity_.title);
    // Kept apart because config is moved into the export, and the title is still needed for the
    // return value.
    const std::string title = config.title;
    config.dateText = ActivityFormatters::formatFrenchDate(activity_.startDate, DateStyle::longStyle).toStdString();
    config.summary = ActivityFilm::summary(activity_, times_);
    // Bytes that cannot be decoded give a null QImage, not an exception.
    if (stored.cover && !stored.cover->empty())
        config.coverImage = QImage::fromData(stored.cover->data(), static_cast<int>(stored.cover->size()));
    config.pois = std::move(stored.pois);
    // Copied, not moved, because the media collection below still needs the part starts.
    config.partStarts = stored.partStarts;
    if (activity_.maxSpeed > 0)
        config.topSpeed = activity_.maxSpeed;

    // The photos and videos of the activity's time, as its map shows them.
    PhotoLibrary* library = run.library;
    const bool byDefault = run.selectedByDefault;
    std::vector<PhotoAsset> assets;
    MediaState placements = stored.media.state();
    FilmMedia::Inclusion shownOnMap;
    // The section may still be finding its items: the film waits for them, a while.
    for (int waits = 0; media_ && media_->isLoading() && waits < 6; ++waits) {
        // A change posted after the one that ends this wait reaches nothing (NextSignal).
        NextSignal loaded(media_.data(), &ActivityMediaState::loadingChanged, std::chrono::seconds(5));
        co_await loaded;
        if (!self)
            co_return std::nullopt;
    }
    if (media_) {
        // The section's items, in its order, as its map shows them (read now, on this thread).
        assets = media_->photoAssets();
        placements = media_->mediaState();
        std::set<std::string> shown;
        for (const PhotoAsset& asset : assets)
            if (media_->isPhotoShownOnMap(asset.localIdentifier))
                shown.insert(asset.localIdentifier);
        // The filter owns its set of identifiers, so it no longer depends on the section once the
        // collecting starts.
        shownOnMap = [shown = std::move(shown)](const PhotoAsset& asset) {
            return shown.count(asset.localIdentifier) > 0;
        };
    } else {
        // With neither a section nor a library, assets stays empty and the film is made without
        // looking for photos.
        if (library) {
            auto finding = offMainThread([library, track = *stored.track, a = activity_] {
                return PhotoLibraryService::fetchOutingAssets(*library, a.startDate, a.endDate, track);
            });
            auto found = co_await finding;
            if (!self)
                co_return std::nullopt;
            assets = found.value.value_or(std::vector<PhotoAsset>{});
        }
        // An explicit choice wins over the default, even when it is "off": with byDefault true and
        // onMap false, the photo is left out. The lambda copies placements, since the original is
        // moved into the collection below.
        shownOnMap = [placements, byDefault](const PhotoAsset& asset) {
            const auto it = placements.find(PhotoLibraryService::mediaIdentity(asset).key);
            if (it != placements.end() && it->second.onMap)
                return *it->second.onMap;
            return byDefault;
        };
    }
    auto collecting = FilmMedia::collect(library, std::move(assets), std::move(recorded), std::move(placements),
                                         std::move(shownOnMap), byDefault, std::move(stored.partStarts));
    std::vector<TrackVideoMedia> media = co_await collecting;
    if (!self)
        co_return std::nullopt;

    auto making = Film::exportFilm(std::move(*stored.track), std::move(media), std::move(config), run.output,
                                   std::move(run.progress), std::move(run.environment));
    co_await making;
    // The source is not checked after the last wait because only a local value is used from here
    // on.
    co_return std::optional<std::string>(title);
}

FilmPublication ActivityFilmSource::publication(const std::string& title) const
{
    FilmPublication p;
    p.item = id_;
    // The same activity always goes to the same folder: publishing again replaces its two files.
    p.folder = id_.toString();
    // The folder name is put in lower case, so "AB12" becomes "ab12". The characters pass as
    // unsigned char because tolower is undefined for negative values.
    std::transform(p.folder.begin(), p.folder.end(), p.folder.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string dateText =
        ActivityFormatters::formatFrenchDate(activity_.startDate, DateStyle::longStyle).toStdString();
    p.page = ActivityFilm::filmPageHTML(title, dateText);
    // The id is captured by value and the source not at all, so the address is stored with this
    // activity even if the source has since moved on to another.
    p.record = [&repository = services_.repository(), id = id_](const std::string& at) {
        repository.updateFilmPublishedURL(id, at);
    };
    p.describe = [](const std::exception_ptr& error) { return FilmJob::failureText(error, trackFailureText()); };
    return p;
}

} // namespace corvel
