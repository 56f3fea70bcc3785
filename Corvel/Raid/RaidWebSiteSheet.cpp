/*
 * Builds a raid's web site, an overall page linked to one page per stage, and previews it locally,
 * writes it to a chosen folder or publishes it. The three runs share one course: refuse while
 * busy, begin(), do the work under failureKept, then end(), which reports the outcome to the
 * screen. build() copies what the site needs on the main thread, gathers the photos, then makes
 * the pages on a worker. Since the object may go or the screen show another raid during an await,
 * runs hold weak pointers and take the raid's identity beforehand. The sheet edits the shared
 * options and closes before starting a run.
 */
#include "Corvel/Raid/RaidWebSiteSheet.h"

#include <functional>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityPdfExport.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/Raid/RaidRules.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/PageBuilds.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Shell/PageFolderPrompts.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/SegmentedControl.h"
#include "Corvel/Style/SheetScroll.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Pages/PageFolderWriter.h"
#include "CorvelRender/Pages/PageMedia.h"
#include "CorvelRender/Pages/ProfileChartData.h"
#include "CorvelRender/Pages/RaidSite.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel {

namespace {

const QString sheetTitle = QStringLiteral("Exporter le raid en page web");

} // namespace

RaidWebSite::RaidWebSite(RaidScreenModel& model, QObject* parent)
    : PagePreviewExport([&model]() -> Settings& { return model.services().defaults(); },
                        BunnyStorageService::raidPrefix, sheetTitle, parent),
      model_(model)
{
}

std::string RaidWebSite::proposedName() const
{
    const Raid* raid = model_.raid();
    return safeFileName(raid ? raid->name : std::string(), "Raid");
}

// Gives the photos by stage, or an empty map when photos are off, the library does not open,
// access is not granted, the search fails or this object has gone. build() takes an empty map as a
// site without photos, so none of these stops the export.
QCoro::Task<std::map<Uuid, std::vector<PhotoAsset>>> RaidWebSite::collectStagePhotos(const WebExportOptions& options,
                                                                                   std::vector<ActivitySummary> stages)
{
    if (!options.includePhotos)
        co_return {};
    // Tested after an await and before members are touched again, as this object may be destroyed
    // while the coroutine is suspended.
    QPointer<RaidWebSite> self(this);
    PhotoLibraryJobs& jobs = model_.services().photoLibrary();
    auto opening = jobs.opened();
    PhotoLibrary* library = co_await opening;
    if (!self || !library)
        co_return {};
    auto access = PhotoLibraryService::requestAccess(*library);
    // The await stands first so that self is tested after it, not before.
    if (co_await access != PhotoAuthorizationStatus::authorized || !self)
        co_return {};
    model_.reportExport(0, QStringLiteral("Recherche des photos…"));
    // The captures are filled here, on the calling thread: the hidden photos are read from the
    // settings now, and the worker gets its own list of stages.
    auto collecting = offMainThread([library, pages = model_.services().pages(), stages = std::move(stages),
                                     hidden = ActivityMediaState::storedIdentifiers(model_.services().defaults(),
                                                                                 PreferenceKeys::photosHiddenOnMap.name)] {
        return pages.stagePhotos(*library, stages, hidden);
    });
    // No member is used from here on, so self needs no further test.
    auto collected = co_await collecting;
    co_return std::move(collected.value).value_or(std::map<Uuid, std::vector<PhotoAsset>>{});
}

// Makes the site's files, or nothing when this object went away while photos were collected.
// `share` is the part of the progress bar given to making the pages: with 0.7, half the pages done
// shows as 0.35.
QCoro::Task<std::optional<std::map<std::string, QByteArray>>> RaidWebSite::build(WebExportOptions options,
                                                                                 double share)
{
    QPointer<RaidWebSite> self(this);
    // Everything the site is made of, taken now: the screen may show another raid by the end.
    const Raid* stored = model_.raid();
    if (!stored)
        throw PageFolderError("Ce raid n'est plus dans la bibliothèque.");
    RaidSiteRequest request;
    request.raid = *stored;
    request.activities = model_.members();
    // The slope layer is only an overlay: the pages take the map under it.
    request.layer = model_.layer() == MapLayer::ignSlopes ? MapLayer::ignScan25 : model_.layer();
    request.options = options;
    request.pauses = PauseRule::read(model_.services().defaults());
    request.config = config_;
    model_.reportExport(0, QStringLiteral("Préparation…"));
    auto collecting = collectStagePhotos(options, request.activities);
    std::map<Uuid, std::vector<PhotoAsset>> photos = co_await collecting;
    if (!self)
        co_return std::nullopt;
    PageSources sources = ActivityWebExport::pageSources();
    if (PhotoLibrary* library = model_.services().photoLibrary().library(); library && !photos.empty()) {
        // The photos are listed by stage for the pages and together for the one set of sources
        // that reads them: stages with 3 and 2 photos give two entries in the request and five in
        // this list.
        std::vector<PhotoAsset> all;
        for (auto& [stage, assets] : photos) {
            request.photosByActivity[stage] = PageMedia::pageAssets(assets);
            all.insert(all.end(), assets.begin(), assets.end());
        }
        PageMedia::readFromLibrary(sources, *library, std::move(all));
    }
    // Made on the main thread and only carried by the worker; it is tested and used in the posted
    // call below, back on the thread where the screen lives.
    QPointer<RaidScreenModel> screen(&model_);
    // The job owns its request, sources and page builder, and does not capture this, so it can
    // finish after the object has gone.
    auto built = offMainThread(&pool_, [request = std::move(request), pages = model_.services().pages(), screen, share,
                                        sources = std::move(sources)] {
        const PageProgress progress = [screen, share](const std::string& label, double fraction) {
            // Posted to the main thread, where the screen may be gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [screen, label = QString::fromStdString(label), fraction, share] {
                    // A report can still be queued when the export ends; without the isExporting
                    // test it would bring the progress back afterwards.
                    if (screen && screen->isExporting())
                        screen->reportExport(share * fraction, label);
                },
                Qt::QueuedConnection);
        };
        Pages::Output site = pages.raidSite(request, sources, progress);
        return std::pair(std::move(site.files), mapNotice(site.plainMap, site.mapGaps));
    });
    auto outcome = co_await built;
    // A failure in the job is passed on to the caller here, so neither the files nor the map
    // notice are taken from it.
    auto [files, mapSaid] = std::move(outcome).valueOrThrow();
    // Said once the site is written: a stage's map on a plain background, or lacking tiles.
    if (self)
        mapSaid_ = std::move(mapSaid);
    // Returned even when this object has gone; the callers test their own self before using the
    // files.
    co_return std::optional(std::move(files));
}

void RaidWebSite::begin()
{
    // Set before the signal, so whoever answers busyChanged reads the new state. Both messages are
    // cleared so that end() cannot report those of an earlier run.
    busy_ = true;
    error_.clear();
    mapSaid_.clear();
    emit busyChanged();
}

void RaidWebSite::end()
{
    busy_ = false;
    // One message reaches the screen: an error comes before the map notice, and with neither the
    // export ends without a text.
    const QString& said = error_.isEmpty() ? mapSaid_ : error_;
    model_.endExport(said.isEmpty() ? std::nullopt : std::optional(said));
    emit busyChanged();
    emit finished();
}

QCoro::Task<> RaidWebSite::startLocalPreview()
{
    if (busy_ || !model_.canExport())
        co_return;
    begin();
    auto previewing = failureKept(writePreview());
    // end() uses the members, so it runs only when failureKept answers true; publish() keeps to
    // the same rule.
    if (co_await previewing)
        end();
}

QCoro::Task<> RaidWebSite::writePreview()
{
    QPointer<RaidWebSite> self(this);
    // Taken before the build, so the preview is written under the raid it was made from even if
    // the screen moves on to another.
    const std::string raidId = model_.raidId().toString();
    // The preview always shows everything, whatever the sheet says.
    WebExportOptions options = options_;
    // Changed on a copy, so the sheet keeps its choices. The map and profile renderings still
    // follow them.
    options.output = WebExportOptions::Output::folder;
    options.includePhotos = true;
    options.includeNotes = true;
    auto files = co_await build(options);
    // Also covers the dereference below: build() gives no files only when this object has gone,
    // and then self is null here too.
    if (!self)
        co_return;
    model_.reportExport(0.95, QStringLiteral("Écriture du dossier…"));
    auto writing = writePagePreview(std::move(*files), downloads_, raidId);
    const std::filesystem::path index = co_await writing;
    // Without an opener the preview is written but not shown.
    if (self && open_)
        open_(index);
}

QCoro::Task<> RaidWebSite::exportToFolder()
{
    if (busy_ || !model_.canExport())
        co_return;
    begin();
    auto exporting = failureKept(writeChosenFolder());
    if (co_await exporting)
        end();
}

QCoro::Task<> RaidWebSite::writeChosenFolder()
{
    QPointer<RaidWebSite> self(this);
    // The name is taken before the build for the same reason as the preview's id: it must be that
    // of the raid being exported.
    const std::string proposed = proposedName();
    WebExportOptions options = options_;
    options.output = WebExportOptions::Output::folder;
    auto files = co_await build(options);
    if (!self)
        co_return;
    // Nothing is written while the folder is being chosen.
    model_.reportExport(0.9, QStringLiteral("Choix du dossier…"));
    // The callback moves the progress line on from choosing the folder to writing it.
    auto saving = saveToChosenFolder(std::move(*files), sheetTitle, proposed, model_.window(), [this] {
        model_.reportExport(0.95, QStringLiteral("Écriture du dossier…"));
    });
    co_await saving;
}

QCoro::Task<> RaidWebSite::runExport()
{
    if (options_.output == WebExportOptions::Output::publishBunny) {
        auto publishing = publish();
        co_await publishing;
    } else {
        auto exporting = exportToFolder();
        co_await exporting;
    }
}

// ---- Publication

QCoro::Task<> RaidWebSite::publish()
{
    if (busy_ || !model_.canExport())
        co_return;
    // Set before begin() and cleared before end(), since both emit busyChanged and a listener may
    // ask then whether the run is a publication.
    publishing_ = true;
    begin();
    auto publishing = failureKept(sendSite());
    if (!(co_await publishing))
        co_return;
    publishing_ = false;
    end();
}

QCoro::Task<> RaidWebSite::sendSite()
{
    QPointer<RaidWebSite> self(this);
    QPointer<RaidScreenModel> screen(&model_);
    AppServices& hub = model_.services();
    // Everything about where the site goes is taken now, for the raid shown
    // now: showing another raid meanwhile moves none of it.
    const Uuid id = model_.raidId();
    WebExportOptions options = options_;
    options.output = WebExportOptions::Output::publishBunny;
    // Making the pages fills the first 0.7 of the bar and sending them the rest: half sent shows
    // as 0.7 + 0.3 * 0.5 = 0.85. The record of the publication is bound to the id taken above, not
    // to the raid on screen when it is written.
    auto publishing = publishBuilt(
        model_.publication().publishedURL(), options, [this, options](const std::string&) { return build(options, 0.7); },
        [screen](const QString& line, double fraction) {
            if (screen && screen->isExporting())
                screen->reportExport(0.7 + 0.3 * fraction, line);
        },
        std::bind_front(&ItemEdits::raidWebPublicationRecord, &hub.itemEdits(), id));
    const std::optional<PublishedPage> published = co_await publishing;
    // The address and options are shown only if the screen still holds the published raid;
    // otherwise they would appear on another one. self is tested before model_ is reached through
    // it.
    if (published && self && model_.raidId() == id) {
        model_.publication().setPublishedURL(published->address);
        model_.publication().setPublishConfigJSON(published->options);
    }
}

QCoro::Task<> RaidWebSite::republish()
{
    // Tested here as well as in publish(), because the stored options replace the current ones
    // first: a call refused as busy must leave them untouched.
    if (busy_)
        co_return;
    takeStoredOptions(model_.publication().publishConfigJSON());
    auto running = publish();
    co_await running;
}

// ---- The sheet

RaidWebSiteSheet::RaidWebSiteSheet(RaidWebSite& site, QWidget* parent) : QDialog(parent), site_(site)
{
    QVBoxLayout* column =
        pageSheetColumn(*this, QStringLiteral("raidWebSheet"), sheetTitle,
                        QStringLiteral("Génère une page d'ensemble du raid (couverture, participants, "
                                       "carte multi-traces) reliant une page par étape."),
                        560, 20);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    const WebExportOptions& o = site_.options();
    int rows = 0;
    auto row = [&](const QString& label, QWidget* control) {
        grid->addWidget(new QLabel(label, this), rows, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(control, rows, 1, Qt::AlignLeft);
        ++rows;
    };
    // The group comes back through the reference, so the same call fills map_ or profile_ and
    // returns the widget for the grid.
    auto picker = [this](QButtonGroup*& group, const QStringList& labels, int checked, const QString& name) {
        auto* host = new QWidget(this);
        group = segmentedControl(*host, labels, checked, name);
        return host;
    };
    // The labels have to follow the order of the enum's values: the current value is cast to the
    // checked position, and a clicked id is cast back to the enum. The profile row and the
    // destination list depend on the same match.
    row(QStringLiteral("Carte"),
        picker(map_,
               {QString::fromStdString(label(WebExportOptions::MapRendering::staticImage)),
                QString::fromStdString(label(WebExportOptions::MapRendering::interactive))},
               static_cast<int>(o.map), QStringLiteral("raidWebMap")));
    row(QStringLiteral("Profil"),
        picker(profile_,
               {QString::fromStdString(label(WebExportOptions::ProfileRendering::staticImage)),
                QString::fromStdString(label(WebExportOptions::ProfileRendering::interactive))},
               static_cast<int>(o.profile), QStringLiteral("raidWebProfile")));
    auto* destination = new QWidget(this);
    auto* destinationColumn = new QVBoxLayout(destination);
    destinationColumn->setContentsMargins(0, 0, 0, 0);
    destinationColumn->setSpacing(2);
    destination_ = new QComboBox(destination);
    destination_->setObjectName(QStringLiteral("raidWebDestination"));
    for (auto v : {WebExportOptions::Output::folder, WebExportOptions::Output::publishBunny})
        destination_->addItem(QString::fromStdString(label(v, site_.configuration().siteName)));
    destination_->setCurrentIndex(static_cast<int>(o.output));
    destinationColumn->addWidget(destination_, 0, Qt::AlignLeft);
    // Created in any case and placed in the grid; refresh() decides whether it shows.
    warning_ = pageSheetNotConfigured(destination, site_.publication(), QStringLiteral("raidWebNotConfigured"));
    destinationColumn->addWidget(warning_);
    row(QStringLiteral("Destination"), destination);
    photos_ = new QCheckBox(QStringLiteral("Inclure les photos des étapes"), this);
    photos_->setObjectName(QStringLiteral("raidWebPhotos"));
    photos_->setChecked(o.includePhotos);
    row(QStringLiteral("Photos"), photos_);
    notes_ = new QCheckBox(QStringLiteral("Inclure les notes"), this);
    notes_->setObjectName(QStringLiteral("raidWebNotes"));
    notes_->setChecked(o.includeNotes);
    row(QStringLiteral("Notes"), notes_);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    // The sheet is closed while a run goes on, so an error of the last one is read here at the
    // next opening; begin() clears it.
    column->addWidget(pageSheetError(this, site_.error(), QStringLiteral("raidWebError")));

    auto* buttons = new QHBoxLayout;
    preview_ = pageSheetButton(QStringLiteral("Aperçu local"), QStringLiteral("raidWebPreview"), this);
    buttons->addWidget(preview_);
    buttons->addStretch(1);
    auto* cancel = pageSheetButton(QStringLiteral("Annuler"), QStringLiteral("raidWebCancel"), this);
    buttons->addWidget(cancel);
    generate_ = new QPushButton(QStringLiteral("Générer"), this);
    generate_->setObjectName(QStringLiteral("raidWebGenerate"));
    generate_->setDefault(true);
    buttons->addWidget(generate_);
    SheetScroll::addFooter(*this, buttons, 20);
    // The local preview needs no configured destination, so it depends on the busy state alone and
    // is set once, outside refresh().
    preview_->setEnabled(!site_.isBusy());

    // Connected after the controls have their first values, so filling the sheet does not write to
    // the options.
    connect(map_, &QButtonGroup::idClicked, this,
            [this](int i) { site_.options().map = static_cast<WebExportOptions::MapRendering>(i); });
    connect(profile_, &QButtonGroup::idClicked, this,
            [this](int i) { site_.options().profile = static_cast<WebExportOptions::ProfileRendering>(i); });
    connect(destination_, &QComboBox::currentIndexChanged, this, [this](int i) {
        site_.options().output = static_cast<WebExportOptions::Output>(i);
        refresh();
    });
    connect(photos_, &QCheckBox::toggled, this, [this](bool on) { site_.options().includePhotos = on; });
    connect(notes_, &QCheckBox::toggled, this, [this](bool on) { site_.options().includeNotes = on; });
    // "Annuler" keeps the edited options; the sheet closes before its action runs.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The actions hold the site and not the sheet, which is closed by the time they run.
    closeSheetThen(*this, *preview_, [&web = site_] { web.startLocalPreview(); });
    closeSheetThen(*this, *generate_, [&web = site_] { web.runExport(); });
    refresh();
}

// Folder: "Générer", enabled unless a run is on. Publication: "Publier", which also needs a
// configured service; without one the button is off and the warning says why.
void RaidWebSiteSheet::refresh()
{
    const bool publish = site_.options().output == WebExportOptions::Output::publishBunny;
    const bool configured = site_.publication().isConfigured();
    if (publish && !configured)
        warning_->setText(site_.publication().notConfiguredText());
    warning_->setVisible(publish && !configured);
    generate_->setText(publish ? QStringLiteral("Publier") : QStringLiteral("Générer"));
    generate_->setEnabled(!site_.isBusy() && (!publish || configured));
    // The warning changes the height the sheet needs when it appears or goes.
    adjustSize();
}

} // namespace corvel
