/*
 * Turns the shown activities into tracks for the map, and those tracks into a PNG. `setActivities`
 * and a changed colour mode compare `loadKey` with `startedKey_` and start `loadTracks` on a
 * difference; that coroutine reads the tracks off the main thread, counts progress and publishes
 * the whole list at once. `exportPNG` draws the published tracks, asks for a file and writes it on
 * a worker. Either coroutine may resume after the model is deleted, so both check a QPointer
 * before touching members, and a load also checks `generation_` to give way to a newer one.
 */
#include "Corvel/Map/MapOverviewModel.h"

#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Shell/SavePanel.h"
#include "CorvelQt/SettingsWatch.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/PrivateFiles.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelMapKit/View/MapGeometry.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace {

// Rethrows the exception to choose the text by its type. A kind without a case leaves the switch
// and, like an exception of another type, gets the general description at the end. The pointer
// must not be null.
QString exportFailureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MapImageExportError& e) {
        switch (e.kind()) {
        case MapImageExportErrorKind::emptyRegion:
            return QStringLiteral("La zone à exporter est vide.");
        case MapImageExportErrorKind::contextFailure:
            return QStringLiteral("L’image de la carte n’a pas pu être créée.");
        case MapImageExportErrorKind::encodingFailure:
            return QStringLiteral("L’image de la carte n’a pas pu être encodée en PNG.");
        case MapImageExportErrorKind::noTiles:
            return QStringLiteral("Aucune tuile de la carte n’a pu être téléchargée.");
        }
    } catch (const std::filesystem::filesystem_error&) {
        return QStringLiteral("L’image n’a pas pu être enregistrée à cet emplacement.");
    } catch (...) {
    }
    return QString::fromStdString(describeFailure(error).description);
}

} // namespace

MapOverviewModel::MapOverviewModel(TrackReader tracks, WindowModel& window, Settings& defaults, bool forceFullscreen,
                                   QObject* parent)
    : QObject(parent), tracksReader_(std::move(tracks)), window_(window), defaults_(defaults),
      forceFullscreen_(forceFullscreen), savePanel_(std::make_shared<FileDialogSavePanel>()),
      clock_([] { return now(); })
{
    // The colour and the slope settings are shared with the other map screens.
    watch_ = new SettingsWatch(defaults_,
                               {PreferenceKeys::trackColorMode.name, PreferenceKeys::slopeOverlayEnabled.name,
                                PreferenceKeys::slopeOverlayOpacity.name},
                               [this] {
        // The load key holds the colour mode but neither slope setting, so a slope change is
        // announced without reloading the tracks.
        emit settingsChanged();
        if (startedKey_ && *startedKey_ != loadKey())
            loadTracks();
    }, this);
    connect(&window_, &WindowModel::mapFullscreenChanged, this, &MapOverviewModel::fullscreenChanged);
    connect(&window_, &WindowModel::mapExportTokenChanged, this, &MapOverviewModel::requestExport);
}

MapOverviewModel::~MapOverviewModel() = default;

// ---- Shown activities and their load

void MapOverviewModel::setActivities(std::vector<ActivitySummary> activities)
{
    activities_ = std::move(activities);
    // The same activities in another order give the same key: they replace `activities_`, but the
    // tracks already loaded keep their order.
    if (!startedKey_ || *startedKey_ != loadKey())
        loadTracks();
}

QString MapOverviewModel::loadKey() const
{
    QStringList ids;
    for (const ActivitySummary& a : activities_)
        ids.push_back(QString::fromStdString(a.id.toString()));
    // Sorting makes the key independent of the list's order: ids b, a and ids a, b with the mode
    // text m both give "a,b|m".
    ids.sort();
    return ids.join(QLatin1Char(',')) + QLatin1Char('|') +
           QString::fromStdString(defaults_.value(PreferenceKeys::trackColorMode));
}

QCoro::Task<> MapOverviewModel::loadTracks()
{
    QPointer<MapOverviewModel> self(this);
    // Set before the first suspension, so a request with the same key made while this load waits
    // starts nothing.
    startedKey_ = loadKey();
    const std::uint64_t generation = ++generation_;
    // A newer load raises `generation_`, so an older one that resumes finds another number and
    // leaves without publishing. `self` is tested first because `generation_` is read through
    // `this`, which dangles once the model is deleted.
    const auto current = [&] { return self && generation_ == generation; };

    const bool wasLoading = isLoading_;
    isLoading_ = true;
    loadedCount_ = 0;
    // A copy: the list may change while this load waits.
    const std::vector<ActivitySummary> candidates = activities_;
    totalCount_ = static_cast<int>(candidates.size());
    // A load that replaces a running one leaves the flag as it was and sends no signal. The member
    // starts as true, so the very first load doesn't send one here either.
    if (!wasLoading)
        emit loadingChanged();
    emit countersChanged();

    if (candidates.empty()) {
        // Even with nothing to load, the counter shows for an instant, as any load's does.
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await pause;
        if (!current())
            co_return;
    }

    std::vector<TrackOverlayInput> result;
    // Read once, so that all tracks of this load share one mode; a change of mode alters the key
    // and starts another load.
    const TrackColorMode mode = trackColorMode();
    for (const ActivitySummary& activity : candidates) {
        const Uuid id = activity.id;
        const ActivityType type = activity.activityType;
        // Fetch and decode together: both are blocking, and both failures read the same.
        auto loading = offMainThread([reader = tracksReader_, id, type, mode]() -> std::optional<TrackOverlayInput> {
            const auto blob = reader(id);
            // A missing or empty blob is not a failure: it yields no value, so the activity is
            // counted but neither logged nor drawn.
            if (!blob || blob->empty())
                return std::nullopt;
            return TrackOverlayInput::fromTrackData(*blob, id, type, mode);
        });
        auto loaded = co_await loading;
        if (!current())
            co_return;
        if (!loaded)
            consoleLine("MapOverview: failed to load track for " + id.toString() + ": " +
                        describeFailure(loaded.error).description);
        else if (*loaded.value && !(*loaded.value)->coordinates.empty())
            result.push_back(std::move(**loaded.value));
        // Failed and trackless activities count too, so the counter reaches the total: with 3
        // activities of which 1 fails, it ends at "3 / 3" while at most 2 tracks are published.
        ++loadedCount_;
        emit countersChanged();
    }

    // The previous tracks stay in place until here. The members change before the first signal, so
    // a slot on `tracksChanged` already finds `isLoading_` false and the new list ready.
    tracks_ = std::move(result);
    isLoading_ = false;
    ++publishedLoads_;
    emit tracksChanged();
    emit loadingChanged();
}

MapOverviewModel::Area MapOverviewModel::area() const
{
    // Loading comes first because tracks of the previous load are still held while a new one runs.
    if (isLoading_)
        return Area::loading;
    return tracks_.empty() ? Area::empty : Area::map;
}

QString MapOverviewModel::emptyDescription() const
{
    return activities_.empty() ? QStringLiteral("Choisissez une ou plusieurs activités.")
                               : QStringLiteral("Aucune trace GPS dans la sélection.");
}

QString MapOverviewModel::countText() const { return QString::number(tracks_.size()) + QStringLiteral(" trace(s)"); }

QString MapOverviewModel::loadingText() const
{
    return QString::number(loadedCount_) + QStringLiteral(" / ") + QString::number(totalCount_) +
           QStringLiteral(" traces chargées");
}

bool MapOverviewModel::isFullscreen() const { return forceFullscreen_ || window_.mapFullscreen(); }

void MapOverviewModel::requestFullscreen() { window_.setMapFullscreen(true); }

// ---- Settings

void MapOverviewModel::setLayer(MapLayer layer)
{
    const bool changed = layer != layer_;
    layer_ = layer;
    // Written even when the layer is unchanged, which is how `restoreLayer` stores back the value
    // it has settled on.
    defaults_.set(PreferenceKeys::defaultMapLayer, std::string(rawValue(layer)));
    if (changed)
        emit layerChanged();
}

void MapOverviewModel::restoreLayer() { setLayer(baseLayer(defaults_.value(PreferenceKeys::defaultMapLayer))); }

TrackColorMode MapOverviewModel::trackColorMode() const
{
    return fromRawValue<TrackColorMode>(defaults_.value(PreferenceKeys::trackColorMode))
        .value_or(TrackColorMode::uniform);
}

void MapOverviewModel::setTrackColorMode(TrackColorMode mode)
{
    // Without the `contains` test, choosing the mode that already applies by default would leave
    // nothing stored.
    if (defaults_.contains(PreferenceKeys::trackColorMode)
        && defaults_.value(PreferenceKeys::trackColorMode) == rawValue(mode))
        return;
    defaults_.set(PreferenceKeys::trackColorMode, std::string(rawValue(mode)));
    emit settingsChanged();
    // The settings watcher makes the same check. `loadTracks` updates `startedKey_` before it
    // first suspends, so whichever check comes second finds no difference and a single load
    // starts.
    if (startedKey_ && *startedKey_ != loadKey())
        loadTracks();
}

bool MapOverviewModel::slopeOverlayEnabled() const { return defaults_.value(PreferenceKeys::slopeOverlayEnabled); }

void MapOverviewModel::setSlopeOverlayEnabled(bool enabled)
{
    if (defaults_.contains(PreferenceKeys::slopeOverlayEnabled) && slopeOverlayEnabled() == enabled)
        return;
    defaults_.set(PreferenceKeys::slopeOverlayEnabled, enabled);
    emit settingsChanged();
}

double MapOverviewModel::slopeOverlayOpacity() const
{
    return defaults_.value(PreferenceKeys::slopeOverlayOpacity);
}

void MapOverviewModel::setSlopeOverlayOpacity(double opacity)
{
    if (defaults_.contains(PreferenceKeys::slopeOverlayOpacity) && slopeOverlayOpacity() == opacity)
        return;
    defaults_.set(PreferenceKeys::slopeOverlayOpacity, opacity);
    emit settingsChanged();
}

double MapOverviewModel::mapSlopeOpacity() const { return slopeOverlayEnabled() ? slopeOverlayOpacity() : 0; }

// ---- Export

void MapOverviewModel::setSavePanel(std::shared_ptr<SavePanel> panel) { savePanel_ = std::move(panel); }

void MapOverviewModel::setExportEnvironment(MapImageExporter::ExportEnvironment environment)
{
    environment_ = std::move(environment);
}

void MapOverviewModel::setClock(std::function<Date()> clock) { clock_ = std::move(clock); }

QString MapOverviewModel::proposedFileName(Date now)
{
    // The fraction is dropped: 1700000000.9 seconds give "carte-1700000000.png".
    const auto seconds = static_cast<long long>(std::floor(secondsSince1970(now)));
    return QStringLiteral("carte-") + QString::number(seconds) + QStringLiteral(".png");
}

// Off screen or during another export the request is dropped silently; a running load or an empty
// track list sets an alert text instead. None of these reaches `exportPNG`.
void MapOverviewModel::requestExport()
{
    // One export at a time: a request while one runs would race it for the
    // window's progress and open a second save panel.
    if (!onScreen_ || exporting_)
        return;
    if (isLoading_) {
        setExportError(QStringLiteral("Les traces sont encore en cours de chargement — réessayez dans un instant."));
        return;
    }
    if (tracks_.empty()) {
        setExportError(QStringLiteral("Aucune trace chargée à exporter."));
        return;
    }
    exportPNG(window_.mapExportFullRoute());
}

std::optional<MapRect> MapOverviewModel::fullRouteRect() const
{
    MapBounds bounds = MapBounds::null();
    for (const TrackOverlayInput& t : tracks_)
        for (const Coordinate& c : t.coordinates)
            bounds = bounds.united(MapProjection::mapPoint(c));
    // A null box means no coordinate at all, and two zero sides mean a single point, perhaps
    // repeated. A box with just one zero side passes, because the margin below widens it.
    if (bounds.isNull() || (bounds.width == 0 && bounds.height == 0))
        return std::nullopt;
    // A box 1000 wide gets a margin of 61 on each side and ends 1122 wide; one of width 0 ends 2
    // wide, so the result is never flat.
    const double dx = bounds.width * 0.06 + 1;
    const double dy = bounds.height * 0.06 + 1;
    return MapRect{bounds.x - dx, bounds.y - dy, bounds.width + 2 * dx, bounds.height + 2 * dy};
}

QCoro::Task<> MapOverviewModel::exportPNG(bool wholeRoute)
{
    // Read once at the start, so moving the map during the export doesn't change the region.
    // Without a rectangle the call ends with neither progress nor alert.
    const std::optional<MapRect> rect = wholeRoute ? fullRouteRect() : proxy_.visibleMapRect();
    if (!rect || exporting_)
        co_return;
    QPointer<MapOverviewModel> self(this);
    QPointer<WindowModel> window(&window_);
    // Nothing suspends between the test above and this line, so two calls on the main thread can't
    // both pass. Each return below that still finds the model goes through `endExport`.
    exporting_ = true;
    window_.mapExport().start(QStringLiteral("Préparation de l'export…"));

    // The exporter reports on this thread, in order; a report applies only while
    // this export runs, so nothing moves the window's progress after its end.
    const auto progress = [self, window](const MapImageExporter::Progress& p) {
        if (!self || !window || !self->exporting_)
            return;
        window->mapExport().report(p.label, p.fraction);
    };
    std::exception_ptr failure;
    QByteArray png;
    try {
        auto exporting = MapImageExporter::exportImage(layer_, *rect, tracks_, 2400, true,
                                                       QColor::fromRgbF(1.0f, 0.95f, 0.0f, 1.0f), progress, environment_);
        png = co_await exporting;
    } catch (...) {
        // Kept for after the block, because the model's existence must be checked before the
        // failure is written to its members.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setExportError(exportFailureText(failure));
        endExport();
        co_return;
    }

    window_.mapExport().report(QStringLiteral("Enregistrement…"), 1);
    // The local copy keeps the panel alive during `choose`, even if the member is replaced. A file
    // dialog runs the event loop while it waits, so the model may be gone when it returns.
    const std::shared_ptr<SavePanel> panel = savePanel_;
    const std::optional<std::filesystem::path> target =
        panel->choose(QStringLiteral("Exporter la carte en PNG"), proposedFileName(clock_()), {QStringLiteral("PNG (*.png)")});
    if (!self)
        co_return;
    // No target means that no file was chosen: nothing is written, no alert appears, and the
    // export still ends below.
    if (target) {
        auto writing = offMainThread([path = *target, png] {
            // A replaced file keeps its mode; a new one takes the user's mask.
            std::error_code ec;
            // Asked before the write, since afterwards the file exists either way. With the error
            // code, a failed query gives false instead of throwing.
            const bool existed = std::filesystem::exists(path, ec);
            AtomicFile::write(path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
            if (!existed)
                PrivateFiles::followUserMask(path);
        });
        auto written = co_await writing;
        if (!self)
            co_return;
        if (!written)
            setExportError(exportFailureText(written.error));
    }
    endExport();
}

void MapOverviewModel::endExport()
{
    // Cleared before `finish`, so that a progress report arriving later fails the callback's test.
    exporting_ = false;
    window_.mapExport().finish();
}

void MapOverviewModel::setExportError(const QString& text)
{
    setIfChanged(exportError_, text, this, &MapOverviewModel::exportErrorChanged);
}

void MapOverviewModel::clearExportError() { setExportError(QString()); }

} // namespace corvel
