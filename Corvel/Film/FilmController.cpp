/*
 * Runs one film at a time from its settings to a saved or published file. startFilm settles the
 * destination, then renderFilm checks it, waits for the photo library, has the source draw the
 * film, and either reveals the file or passes it to publishFilm. Reports from drawing threads are
 * queued to the main thread, where the setters update the state and emit signals. Since the
 * controller can be destroyed while a coroutine is suspended, each resumption must establish that
 * it still exists before using a member.
 */
#include "Corvel/Film/FilmController.h"

#include <QApplication>

#include <atomic>
#include <system_error>

#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Film/FilmOptionsSheet.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Shell/SavePanel.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel {

namespace {

const Logger& filmLog()
{
    static const Logger logger("film");
    return logger;
}

std::string storedText(std::string_view text) { return std::string(text); }

} // namespace

// When publishing, drawing fills the first half of the bar and the upload the second: 0.6 drawn
// shows 0.3, and 0.6 sent shows 0.5 + 0.5 × 0.6 = 0.8 in publishFilm.
double FilmProgress::shown(double fraction, bool publish) { return publish ? fraction * 0.5 : fraction; }

FilmController::FilmController(AppServices& services, std::unique_ptr<FilmSource> source, QObject* parent)
    : QObject(parent), FilmJob::Outlets(services), services_(services), source_(std::move(source))
{
    // Gives the source a way back to the controller that owns it.
    source_->film_ = this;
}

FilmController::~FilmController() = default;

Settings& FilmController::defaults() const { return services_.defaults(); }

// ---- Settings

FilmSettings FilmController::settings() const
{
    // The store is read on each call and nothing is cached, so a setter only has to write its key.
    // A stored value that matches no known choice falls back: HD, landscape, fade, ignScan25.
    const FilmSettingKeys& keys = source_->kind().settings;
    const Settings& d = defaults();
    FilmSettings s;
    s.quality = d.value(keys.quality) == "fullHD1080" ? VideoQuality::fullHD1080 : VideoQuality::hd720;
    const std::string format = d.value(keys.format);
    s.format = format == "square" ? VideoFormat::square
             : format == "portrait" ? VideoFormat::portrait
                                    : VideoFormat::landscape;
    s.transition = fromRawValue<MediaTransition>(d.value(keys.transition)).value_or(MediaTransition::fade);
    s.mapLayer = fromRawValue<MapLayer>(d.value(keys.mapLayer)).value_or(MapLayer::ignScan25);
    s.heartRate = d.value(keys.heartRate);
    // Called last, so the source sees the common settings already filled in and has the final word
    // on them.
    source_->readSettings(s);
    return s;
}

void FilmController::setQuality(VideoQuality value)
{
    defaults().set(source_->kind().settings.quality, storedText(rawValue(value)));
    emit changed();
}

void FilmController::setFormat(VideoFormat value)
{
    defaults().set(source_->kind().settings.format, storedText(rawValue(value)));
    // The source is told after the value is stored and before the signal, so reading settings()
    // gives it the new format and listeners find it already up to date.
    source_->formatChosen(value);
    emit changed();
}

void FilmController::setTransition(MediaTransition value)
{
    defaults().set(source_->kind().settings.transition, storedText(rawValue(value)));
    emit changed();
}

void FilmController::setMapLayer(MapLayer value)
{
    defaults().set(source_->kind().settings.mapLayer, storedText(rawValue(value)));
    emit changed();
}

void FilmController::setHeartRate(bool on)
{
    defaults().set(source_->kind().settings.heartRate, on);
    emit changed();
}

void FilmController::setPublish(bool value)
{
    // The destination is held in memory only, not in the settings store, and setting the same
    // value again emits nothing.
    if (publish_ == value)
        return;
    publish_ = value;
    emit changed();
}

FilmOptionsContent FilmController::optionsContent(std::function<void()> onCancel, std::function<void()> onGenerate)
{
    // The getters read the settings when called, so the sheet follows later changes. The closures
    // hold a bare this, so the content must not be used after the controller is gone.
    FilmOptionsContent c;
    c.title = source_->kind().sheetTitle;
    c.quality = {[this] { return settings().quality; }, [this](VideoQuality v) { setQuality(v); }};
    c.format = {[this] { return settings().format; }, [this](VideoFormat v) { setFormat(v); }};
    c.transition = {[this] { return settings().transition; }, [this](MediaTransition v) { setTransition(v); }};
    c.mapLayer = {[this] { return settings().mapLayer; }, [this](MapLayer v) { setMapLayer(v); }};
    c.publish = {[this] { return publish_; }, [this](bool v) { setPublish(v); }};
    c.publishingConfigured = [this] { return isPublishingConfigured(); };
    c.notConfiguredText = [this] { return publication().notConfiguredText(); };
    c.caption = source_->kind().sheetCaption;
    c.onCancel = std::move(onCancel);
    c.onGenerate = std::move(onGenerate);
    return c;
}

// ---- The film

void FilmController::startFilm(bool publish)
{
    // One film at a time: a second one would race the first for the private folder and the progress.
    if (exporting_)
        return;
    if (publish) {
        // Made in the private folder like every film (its name is chosen there), removed after the upload.
        renderFilm({}, true);
        return;
    }
    if (!savePanel_)
        return;
    const std::optional<std::filesystem::path> output =
        savePanel_->choose(source_->kind().saveTitle, source_->fileName(), {QStringLiteral("Film MPEG-4 (*.mp4)")});
    // exporting_ is tested again because another film may have started while the panel was open.
    if (!output || output->empty() || exporting_)
        return;
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // its handle. It runs up to its first suspension before this call returns, so exporting_ is
    // already set for the next startFilm.
    renderFilm(*output);
}

QCoro::Task<> FilmController::renderFilm(std::filesystem::path output, bool publish)
{
    // Becomes null if the controller is deleted during a co_await, while this coroutine's own
    // frame lives on.
    QPointer<FilmController> self(this);
    // Set before the first suspension, which is what makes the one-film guard in startFilm hold.
    setExporting(true);
    setMapTiles(std::nullopt);
    setProgress(0, QStringLiteral("Préparation…"));
    exportError_.clear();

    FilmRun run;
    run.settings = settings();
    std::tie(run.width, run.height) = ActivityFilm::pixelSize(run.settings.quality, run.settings.format);

    // A destination that cannot take the film is told before anything is drawn.
    auto checking = FilmJob::checkDestination(
        *this, output, publish, source_->kind().temporaryPrefix, run.width, run.height,
        source_->frameCount(run.settings), *environment_, [this](const std::exception_ptr& e) { return describe(e); },
        [this](const QString& problem) { fail(problem); });
    const std::optional<FilmJob::Destination> destination = co_await checking;
    // A refusal has already gone through fail, which ended the export. The result is also empty
    // when the controller died during the check, so nothing of it may be touched here.
    if (!destination)
        co_return;
    // When publishing, this is the private path chosen by the check, not the empty argument.
    // destination must stay in scope to the end, because its TemporaryFilm deletes that file.
    run.output = destination->output;

    // Awaited: the index may still be opening when the first film starts.
    auto opening = services_.photoLibrary().opened();
    run.library = co_await opening;
    if (!self)
        co_return;
    run.selectedByDefault = defaults().value(PreferenceKeys::photosSelectedByDefault);
    run.pauses = PauseRule::read(defaults());

    // The reports of the drawing threads land here only while the film is drawn.
    auto rendering = std::make_shared<std::atomic<bool>>(true);
    // Called off the main thread, so it only queues a call. qApp is the context because self may
    // be gone by then, and self is looked at only once on the main thread. The flag is shared
    // since a queued call can outlive this coroutine, and it stops a late report from overwriting
    // the progress of a finished run.
    run.progress = [self, publish, rendering](double fraction) {
        QMetaObject::invokeMethod(
            qApp, [self, fraction, publish, rendering] {
                if (self && *rendering)
                    self->setProgress(FilmProgress::shown(fraction, publish));
            },
            Qt::QueuedConnection);
    };
    // Changes the text and keeps the fraction. Nothing is queued here, so it must be called on the
    // main thread.
    run.step = [self](QString text) {
        if (self)
            self->setProgress(self->progress_, std::move(text));
    };
    // A copy, so the callbacks added for this run don't stay in the shared environment for the
    // next one.
    run.environment = *environment_;
    run.environment.pauseRule = run.pauses;
    FilmJob::Notices notices;
    notices.attach(run.environment);
    run.environment.mapTiles = [self, rendering](std::size_t done, std::size_t total) {
        QMetaObject::invokeMethod(
            qApp, [self, rendering, done, total] {
                // Once the last tile has come, the frames are drawn.
                if (self && *rendering)
                    self->setMapTiles(done < total ? std::optional(std::pair{done, total}) : std::nullopt);
            },
            Qt::QueuedConnection);
    };

    std::optional<std::string> title;
    // The exception is kept until after the try so that both outcomes clear the flag and check
    // self before anything is reported.
    std::exception_ptr failure;
    try {
        auto making = source_->make(std::move(run));
        title = co_await making;
    } catch (...) {
        failure = std::current_exception();
    }
    *rendering = false;
    if (!self)
        co_return;
    setMapTiles(std::nullopt);
    if (failure) {
        const QString message = describe(failure);
        filmLog().error("Film interrompu : " + message.toStdString());
        fail(message);
        co_return;
    }
    // No title and no exception ends the run quietly, with no error, saved file or notice.
    if (!title) {
        setExporting(false);
        co_return;
    }
    const QString notice = notices.text();
    if (publish) {
        setProgress(FilmProgress::shown(1.0, true), QStringLiteral("Publication…"));
        auto publishing = publishFilm(destination->output, *title);
        const bool published = co_await publishing;
        if (!self)
            co_return;
        // After a failed upload, fail has already cleared the text and ended the export, so this
        // line and the next change nothing then.
        setProgress(progress_, QString());
        setExporting(false);
        if (published && !notice.isEmpty())
            emit madeWithNotice(notice);
        co_return;
    }
    std::error_code error;
    // The error_code overload doesn't throw, and a path that can't be examined counts as missing.
    if (!std::filesystem::is_regular_file(destination->output, error)) {
        // A film reported as made must be there to be shown.
        fail(FilmJob::missingFilmText());
        co_return;
    }
    lastFilm_ = destination->output;
    if (reveal_)
        reveal_(destination->output);
    setProgress(1.0, QString());
    setExporting(false);
    emit filmSaved(destination->output);
    if (!notice.isEmpty())
        emit madeWithNotice(notice);
}

QCoro::Task<bool> FilmController::publishFilm(std::filesystem::path film, std::string title)
{
    QPointer<FilmController> self(this);
    FilmPublication published = source_->publication(title);
    // The upload's sheet over the window offers "Annuler"; no report lands after the run ended.
    auto sending = FilmJob::publish(
        publication_, *this, std::move(published.folder), std::move(film), std::move(published.page),
        [self](const QString& line, double fraction) {
            // Ignores an upload report that arrives once the run has ended.
            if (self && self->exporting_)
                self->setProgress(0.5 + 0.5 * fraction, line);
        },
        std::move(published.record), std::move(published.describe), [this](const QString& problem) { fail(problem); });
    // FilmJob::publish calls the failure callback, which holds a bare this, either before its
    // first suspension or after checking that the owner is alive.
    const std::optional<std::string> address = co_await sending;
    if (!self || !address)
        co_return false;
    // item is still intact: only the folder, page, record and describe members were moved out
    // above.
    emit filmPublished(published.item, QString::fromStdString(*address));
    co_return true;
}

// ---- State

void FilmController::setExporting(bool value)
{
    if (exporting_ == value)
        return;
    exporting_ = value;
    emit exportingChanged();
    // The source hears of the end after the signal, and only on a real change from running to
    // stopped.
    if (!value)
        source_->filmEnded();
}

void FilmController::setProgress(double value, std::optional<QString> step)
{
    // A step is news only where the progress names it.
    const bool stepped = step && *step != step_ && source_->kind().namesSteps;
    // stepped is computed above, before the move, because afterwards the comparison with step_
    // would mean nothing. No value keeps the current text, whereas an empty string clears it.
    if (step)
        step_ = std::move(*step);
    if (progress_ == value && !stepped)
        return;
    progress_ = value;
    emit progressChanged();
}

void FilmController::setMapTiles(std::optional<std::pair<std::size_t, std::size_t>> tiles)
{
    if (mapTiles_ == tiles)
        return;
    mapTiles_ = tiles;
    emit progressChanged();
}

QString FilmController::progressText() const
{
    // Tile counts win over everything else while they are present, so they must be cleared for the
    // step or percentage to show again.
    if (mapTiles_)
        return ActivityFilm::mapLoadingText(mapTiles_->first, mapTiles_->second);
    if (source_->kind().namesSteps)
        return step_;
    return ActivityFormatters::videoProgressText(progress_);
}

QString FilmController::describe(const std::exception_ptr& error) const
{
    return FilmJob::failureText(error, source_->kind().failureText);
}

void FilmController::fail(const QString& message)
{
    // The message is stored and the run closed before exportFailed, so a listener finds
    // exportError filled in and isExporting false. The fraction stays where it stopped.
    exportError_ = message;
    setMapTiles(std::nullopt);
    setProgress(progress_, QString());
    setExporting(false);
    emit exportFailed(message);
}

} // namespace corvel
