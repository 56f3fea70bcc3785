/*
 * Exports an activity as a web page, to a folder or to the publishing service, and removes a
 * published page. The sheet edits the exporter's options in place and, once closed, starts
 * exportWebPage(), which copies its input from the models, builds the page on a worker, then
 * either writes the folder or goes through publishWebPage(). Results and errors are shown by the
 * actions model. The exporting and unpublishing flags keep republishing and removal from
 * overlapping a running job. Because the coroutines suspend, they check guarded pointers before
 * they use the exporter or the model again.
 */
#include "Corvel/Activity/ActivityWebExportSheet.h"

#include <chrono>
#include <functional>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Activity/ActivityPdfExport.h"
#include "Corvel/Activity/ActivityPublicationModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/PageBuilds.h"
#include "Corvel/Shell/PageFolderPrompts.h"
#include "CorvelCore/Platform/PrivateFiles.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowPlacement.h"
#include "Corvel/Style/SegmentedControl.h"
#include "Corvel/Style/SheetScroll.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Pages/PageFolderWriter.h"
#include "CorvelRender/Pages/PageMedia.h"

namespace corvel {

namespace {

QString describe(const std::exception_ptr& error)
{
    return pageFailureText(error);
}

const QString activityFolderTitle = QStringLiteral("Exporter le dossier de la page web");

} // namespace

// The settings are passed as a function, so the base class gets them from the model at each call
// instead of holding a copy.
ActivityWebExport::ActivityWebExport(ActivityDetailModel& model, QObject* parent)
    : PageExport([&model]() -> Settings& { return model.defaults(); }, BunnyStorageService::activityPrefix,
                 activityFolderTitle, parent),
      model_(model)
{
}

PageSources ActivityWebExport::pageSources()
{
    PageSources sources;
    // The builder runs on a worker and waits for each picture, drawn by the map exporter on the main thread.
    sources.mapPicture = MapImageExporter::documentPicture;
    return sources;
}

bool ActivityWebExport::hasPublishedPage() const { return model_.publicationModel().publishedURL().has_value(); }

// Runs one export from start to end. Errors of the build, the writing or the publishing are caught
// and held, so the closing steps (message, flag, progress, signal) run the same way after success,
// failure or a folder not chosen.
QCoro::Task<> ActivityWebExport::exportWebPage()
{
    // The exporter or the model may be destroyed while the coroutine waits; these pointers then
    // turn null, whereas model_ could no longer be reached through a dead exporter.
    QPointer<ActivityWebExport> self(this);
    QPointer<ActivityDetailModel> model(&model_);
    AppServices* hub = model_.environment().services;
    WindowModel* window = model_.environment().window;
    JobProgress& progress = webExportProgress();
    // Raised before the first wait, so republishWebPage() and unpublishWebPage() turn back from
    // here until the flag is lowered at the end.
    model_.actionsModel().setExportingWeb(true);
    progress.start(QStringLiteral("Génération de la page…"));

    // Everything the build reads, taken now.
    ActivityPageRequest request;
    // The request holds its own copy of the activity, so an edit made during the build does not
    // reach the page halfway.
    request.activity = model_.activity();
    // A raw layer value that matches no known layer falls back to ignScan25.
    request.layer = fromRawValue<MapLayer>(model_.mapModel().layerRaw()).value_or(MapLayer::ignScan25);
    request.options = options_;
    request.pauses = PauseRule::read(model_.defaults());
    request.config = config_;
    PageSources sources = pageSources();
    // The photos section's items shown on the map, in its order.
    const ActivityMediaState& media = model_.mediaModel();
    PhotoLibrary* library = media.library();
    if (request.options.includePhotos && library) {
        std::vector<PhotoAsset> shown;
        for (const PhotoAsset& asset : media.photoAssets())
            if (media.isPhotoShownOnMap(asset.localIdentifier))
                shown.push_back(asset);
        // The request's list is made first, because the next line moves the photos away into the
        // sources.
        request.assets = PageMedia::pageAssets(shown);
        PageMedia::readFromLibrary(sources, *library, std::move(shown));
    }
    // A slash would split the proposed folder name into two path parts: "Aller/retour" is proposed
    // as "Aller-retour". Only this copy changes; the page keeps the real title.
    std::string proposed = request.activity.title;
    for (char& c : proposed)
        if (c == '/')
            c = '-';

    std::exception_ptr failure;
    std::optional<std::string> warning;
    QString mapSaid;
    // The folder written, told once the export ends.
    std::optional<std::filesystem::path> writtenFolder;
    try {
        const bool publishing = request.options.output == WebExportOptions::Output::publishBunny;
        // Where the page goes is decided before it is built: its address is in it.
        Publication::Destination destination;
        if (publishing) {
            destination = publication_.destination(model_.publicationModel().publishedURL());
            request.publicURL = destination.address;
        }
        // The worker gets its own copies of the request and the sources. The request is not moved,
        // since publishing needs it again after the build.
        auto built = offMainThread(&pool_, [request, pages = hub->pages(), sources] {
            return pages.activityPage(request, sources);
        });
        auto outcome = co_await built;
        // A failed build throws here, on the main thread, and ends in the catch below.
        Pages::Output page = std::move(outcome).valueOrThrow();
        // Read now, because the page or its files are moved away in both branches below.
        mapSaid = mapNotice(page.plainMap, page.mapGaps);
        if (self)
            progress.report(QStringLiteral("Préparation des fichiers…"), 0.6);

        // Publishing goes through a member coroutine, so it is skipped if the exporter has gone.
        // Its exceptions come back through co_await into the same catch.
        if (publishing) {
            if (self) {
                auto publication = publishWebPage(std::move(page), std::move(destination), request);
                co_await publication;
            }
        } else {
            // Without a window there is no panel, hence no folder: the export then ends without
            // writing and without an error.
            std::shared_ptr<SavePanel> panel = window ? window->savePanel() : nullptr;
            std::optional<std::filesystem::path> folder =
                panel ? panel->choose(activityFolderTitle, QString::fromStdString(proposed), {})
                      : std::nullopt;
            if (folder && self) {
                // A folder the writer refuses is reported like any other failure, by throwing its
                // reason.
                if (auto why = PageFolderWriter::refusal(*folder))
                    throw PageFolderError(*why);
                // Three cases: a folder that needs no confirmation is written with confirmed
                // false; one that needs it and gets a yes is written with confirmed true; one that
                // gets a no, or has no confirm_ callback to ask, is left untouched and no message
                // is shown.
                bool confirmed = PageFolderWriter::needsConfirmation(*folder) && confirm_ && confirm_(*folder);
                if (!PageFolderWriter::needsConfirmation(*folder) || confirmed) {
                    auto written = offMainThread([target = *folder, files = std::move(page.files), confirmed] {
                        auto result = PageFolderWriter::write(target, files, confirmed);
                        // For others to read: the user's own mask, not the process's private one.
                        PrivateFiles::followUserMask(target);
                        return result;
                    });
                    auto result = co_await written;
                    warning = std::move(result).valueOrThrow().staleWarning;
                    // Set only after valueOrThrow(), so a failed write does not announce a saved
                    // page.
                    writtenFolder = *folder;
                    // The exporter is checked again, as it may have gone while the files were
                    // being written.
                    if (self && reveal_)
                        reveal_(*folder);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure is shown alone. Otherwise the writer's warning and the map notice, if there are
    // any, are joined one per line and shown in the same place as an error.
    if (model) {
        QStringList notices;
        if (warning)
            notices << QString::fromStdString(*warning);
        if (!mapSaid.isEmpty())
            notices << mapSaid;
        if (failure)
            model->actionsModel().showExportError(describe(failure));
        else if (!notices.isEmpty())
            model->actionsModel().showExportError(notices.join(QLatin1Char('\n')));
        // After publishing, writtenFolder is still empty, so the saved message belongs to the
        // folder export alone.
        if (!failure && writtenFolder)
            model->actionsModel().showSaved(QStringLiteral("Page web enregistrée"), *writtenFolder);
        model->actionsModel().setExportingWeb(false);
    }
    // Outside the model's check: the progress ends even if the screen was closed meanwhile. The
    // signal below follows every outcome, so it does not mean success.
    progress.reset();
    if (self)
        emit exportFinished();
}

// Sends a built page to its destination and then shows the new publication in the model. It
// catches nothing itself: errors go up to exportWebPage().
QCoro::Task<> ActivityWebExport::publishWebPage(Pages::Output page, Publication::Destination destination,
                                                ActivityPageRequest request)
{
    QPointer<ActivityDetailModel> model(&model_);
    AppServices* hub = model_.environment().services;
    // Copied before the destination is moved into sendPage(), since the model needs the address
    // afterwards.
    const std::string address = destination.address;
    // The record callback is bound to this activity's id, so it stays tied to the activity that
    // was exported even if the screen moves on to another.
    auto sending = sendPage(std::move(destination), std::move(page.files), request.options, {},
                            std::bind_front(&ItemEdits::webPublicationRecord, &hub->itemEdits(), request.activity.id));
    const std::optional<std::string> json = co_await sending;
    // The screen may show another activity by now; that one must not receive this page's address.
    if (model && model->activity().id == request.activity.id)
        model->publicationModel().setPublication(address, json);
}

// Publishes again with the options stored with the publication. They must be taken before
// exportWebPage() starts, because it copies the options into its request before its first wait.
// Does nothing during an export or a removal.
QCoro::Task<> ActivityWebExport::republishWebPage()
{
    if (model_.actionsModel().isExportingWeb() || unpublishing_)
        co_return;
    takeStoredOptions(model_.publicationModel().publishConfigJSON());
    auto running = exportWebPage();
    co_await running;
}

// Signals real changes only; setting the same value again is silent.
void ActivityWebExport::setUnpublishing(bool value)
{
    if (unpublishing_ == value)
        return;
    unpublishing_ = value;
    emit unpublishingChanged();
}

// Removes the published page. The publication shown by the model is cleared only after a
// successful removal; on failure it stays, with the error shown, so the removal can be tried
// again.
QCoro::Task<> ActivityWebExport::unpublishWebPage()
{
    QPointer<ActivityWebExport> self(this);
    QPointer<ActivityDetailModel> model(&model_);
    const std::optional<std::string> stored = model_.publicationModel().publishedURL();
    // Not while the page is being published: the removal would race the upload into the same folder.
    if (!stored || unpublishing_ || model_.actionsModel().isExportingWeb())
        co_return;
    const Publication::Removal removal = publication_.removal(stored);
    if (removal == Publication::Removal::none)
        co_return;
    // Raised before the wait, so a second call, or a republish, returns at once while the removal
    // runs.
    setUnpublishing(true);
    // Taken now, to tell after the wait whether the model still shows the same activity.
    const Uuid id = model_.activity().id;
    AppServices* hub = model_.environment().services;
    auto removing = removePage(removal, stored, hub->itemEdits().webPublicationClear(id));
    const std::optional<QString> failure = co_await removing;
    if (model) {
        if (failure) {
            model->actionsModel().showExportError(*failure);
        } else {
            // Only the activity whose page was removed loses its link; another one opened
            // meanwhile keeps its own.
            if (model->activity().id == id)
                model->publicationModel().setPublication(std::nullopt, std::nullopt);
            model->actionsModel().clearExportError();
        }
    }
    if (self) {
        setUnpublishing(false);
        emit unpublishFinished();
    }
}

// ---- The sheet

ActivityWebExportSheet::ActivityWebExportSheet(ActivityWebExport& exporter, QWidget* parent)
    : QDialog(parent), exporter_(exporter)
{
    QVBoxLayout* column = pageSheetColumn(
        *this, QStringLiteral("webExportSheet"), QStringLiteral("Exporter en page web"),
        QStringLiteral("Génère une page de présentation reprenant le contenu du détail (carte, profil, statistiques, "
                       "photos, notes), prête à déposer sur un CDN."),
        660, 24);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    const WebExportOptions& o = exporter_.options();
    auto row = [&](int r, const QString& label, QWidget* control) {
        auto* l = new QLabel(label, this);
        grid->addWidget(l, r, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(control, r, 1);
    };
    // Builds a segmented control with a caption under it. The group and the caption are references
    // to the sheet's own pointers, so the block fills map_ and mapCaption_ and the like, which
    // changed and refresh() use later.
    auto pickerBlock = [&](QButtonGroup*& group, QLabel*& caption, const QStringList& labels, int checked,
                           const QString& name) {
        auto* block = new QWidget(this);
        auto* v = new QVBoxLayout(block);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto* buttons = new QWidget(block);
        group = segmentedControl(*buttons, labels, checked, name);
        v->addWidget(buttons);
        caption = new QLabel(block);
        caption->setWordWrap(true);
        caption->setFont(Style::captionFont());
        v->addWidget(caption);
        return block;
    };
    // In the three pickers the checked segment is the option's enum value, and changed casts the
    // checked id back to the enum. The labels must therefore stay in the order of the enum's
    // values.
    row(0, QStringLiteral("Carte"),
        pickerBlock(map_, mapCaption_,
                    {QString::fromStdString(label(WebExportOptions::MapRendering::staticImage)),
                     QString::fromStdString(label(WebExportOptions::MapRendering::interactive))},
                    static_cast<int>(o.map), QStringLiteral("webMapPicker")));
    row(1, QStringLiteral("Profil"),
        pickerBlock(profile_, profileCaption_,
                    {QString::fromStdString(label(WebExportOptions::ProfileRendering::staticImage)),
                     QString::fromStdString(label(WebExportOptions::ProfileRendering::interactive))},
                    static_cast<int>(o.profile), QStringLiteral("webProfilePicker")));
    row(2, QStringLiteral("Destination"),
        pickerBlock(output_, outputCaption_,
                    {QString::fromStdString(label(WebExportOptions::Output::folder, exporter_.configuration().siteName)),
                     QString::fromStdString(label(WebExportOptions::Output::publishBunny, exporter_.configuration().siteName))},
                    static_cast<int>(o.output), QStringLiteral("webOutputPicker")));
    photos_ = new QCheckBox(QStringLiteral("Inclure les photos du parcours"), this);
    photos_->setObjectName(QStringLiteral("webIncludePhotos"));
    photos_->setChecked(o.includePhotos);
    row(3, QStringLiteral("Photos"), photos_);
    notes_ = new QCheckBox(QStringLiteral("Inclure les notes"), this);
    notes_->setObjectName(QStringLiteral("webIncludeNotes"));
    notes_->setChecked(o.includeNotes);
    row(4, QStringLiteral("Notes"), notes_);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = pageSheetButton(QStringLiteral("Annuler"), QStringLiteral("webExportCancel"), this);
    main_ = new QPushButton(this);
    main_->setObjectName(QStringLiteral("webExportMain"));
    main_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(main_);
    SheetScroll::addFooter(*this, buttons, 24);

    // Copies all five controls into the exporter's options at each change. The exporter holds
    // them, not the sheet, so the choices outlive it.
    auto changed = [this] {
        WebExportOptions& opts = exporter_.options();
        opts.map = static_cast<WebExportOptions::MapRendering>(map_->checkedId());
        opts.profile = static_cast<WebExportOptions::ProfileRendering>(profile_->checkedId());
        opts.output = static_cast<WebExportOptions::Output>(output_->checkedId());
        opts.includePhotos = photos_->isChecked();
        opts.includeNotes = notes_->isChecked();
        refresh();
    };
    // Connected after the controls got their first values; otherwise setChecked() on a box would
    // run changed while the sheet is still being built.
    for (QButtonGroup* g : {map_, profile_, output_})
        connect(g, &QButtonGroup::idClicked, this, changed);
    connect(photos_, &QCheckBox::toggled, this, changed);
    connect(notes_, &QCheckBox::toggled, this, changed);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(main_, &QPushButton::clicked, this, [this] {
        // The queued call captures the exporter and not the sheet, which is deleted once closed.
        // With the exporter as context, the call is dropped if the exporter goes first. The
        // returned task is not kept: a QCoro task starts at once and runs on without it.
        ActivityWebExport* runner = &exporter_;
        accept();
        // The sheet closes first; the export runs on its own.
        QMetaObject::invokeMethod(runner, [runner] { runner->exportWebPage(); }, Qt::QueuedConnection);
    });
    refresh();
}

// Brings the captions and the main button in line with the options. A folder export can always
// start; publishing needs a configured service, and without one the caption says so in orange and
// the button is disabled.
void ActivityWebExportSheet::refresh()
{
    const WebExportOptions& o = exporter_.options();
    const bool publish = o.output == WebExportOptions::Output::publishBunny;
    auto setCaption = [](QLabel* l, const QString& text, const QColor& color) {
        l->setText(text);
        // A caption without text is hidden, so it takes no room under its picker.
        l->setVisible(!text.isEmpty());
        Style::setTextColor(*l, color);
    };
    const QColor tertiary = Style::tertiaryColor(palette());
    setCaption(mapCaption_,
               o.map == WebExportOptions::MapRendering::interactive
                   ? QStringLiteral("Carte Leaflet + tuiles IGN, chargées en ligne (nécessite une connexion).")
                   : QString(),
               tertiary);
    setCaption(profileCaption_,
               o.profile == WebExportOptions::ProfileRendering::interactive
                   ? QStringLiteral("Survol synchronisé avec la carte (si interactive), bascule distance/temps.")
                   : QString(),
               tertiary);
    // Also false for a folder export, which is why the button's condition tests publish first.
    const bool configured = publish && exporter_.publication().isConfigured();
    if (publish && !configured)
        setCaption(outputCaption_, exporter_.publication().notConfiguredText(),
                   QColor(255, 149, 0));
    else if (publish)
        setCaption(outputCaption_,
                   exporter_.hasPublishedPage()
                       ? QStringLiteral("Re-publie sur le lien existant (écrase le contenu).")
                       : QStringLiteral("Publie la page sur %1 et enregistre le lien.").arg(exporter_.publication().publicHost()),
                   tertiary);
    else
        setCaption(outputCaption_, QString(), tertiary);
    main_->setText(publish ? QStringLiteral("Publier") : QStringLiteral("Générer la page"));
    main_->setEnabled(!publish || configured);
}

// Gives the host an exporter that it owns and opens the options sheet when the actions model asks
// for it. The returned reference lives as long as the host.
ActivityWebExport& attachActivityWebExport(QWidget& host, ActivityDetailModel& model)
{
    auto* exporter = new ActivityWebExport(model, &host);
    // Shared by the successive runs of the lambda, to remember the open sheet. sheetsChanged may
    // fire while it is open, and a second sheet must not appear; when the sheet is deleted on
    // closing, the pointer turns null and the next request can open one.
    auto open = std::make_shared<QPointer<ActivityWebExportSheet>>();
    QObject::connect(&model.actionsModel(), &ActivityActionsModel::sheetsChanged, &host, [&host, &model, exporter, open] {
        if (!model.actionsModel().showWebExportOptions() || *open)
            return;
        auto* sheet = new ActivityWebExportSheet(*exporter, host.window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        *open = sheet;
        // finished comes after both accept and reject, so the model's request is closed either
        // way; left standing, it would open the sheet again at the next sheetsChanged.
        QObject::connect(sheet, &QDialog::finished, &model, [&model] { model.actionsModel().closeSheets(); });
        WindowPlacement::place(*sheet, QSize(), host.window());
        sheet->show();
    });
    return *exporter;
}

} // namespace corvel
