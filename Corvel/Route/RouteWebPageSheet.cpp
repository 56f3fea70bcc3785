/*
 * Builds the route's web page and previews it, exports it to a folder, publishes it or takes it
 * down; a sheet and a card offer these actions. The actions are coroutines with one pattern:
 * return if already running, raise a flag, wait, check that the page object still exists, lower
 * the flag and signal the end. Preview, export and publication go through `build`, which copies
 * its inputs and works on `pool_`. `busy_` covers preview and export, `publishing_` and
 * `unpublishing_` the online work. The card follows the signals, while the sheet reads the state
 * once, when it is built.
 */
#include "Corvel/Route/RouteWebPageSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <functional>

#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteHeaderModel.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/PageBuilds.h"
#include "Corvel/Shell/PageFolderPrompts.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/SheetScroll.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Pages/RoutePage.h"

namespace corvel {

namespace {

const QString routeFolderTitle = QStringLiteral("Exporter la page web du parcours");

} // namespace

// The base gets a function rather than the settings themselves, so they are looked up through the
// model at the time of use.
RouteWebPage::RouteWebPage(RouteDetailModel& model, QObject* parent)
    : PagePreviewExport([&model]() -> Settings& { return model.hub().defaults(); }, BunnyStorageService::routePrefix,
                        routeFolderTitle, parent),
      model_(model)
{
}

// A route page needs at least two stages, or a stage stop among the editing waypoints. One stage
// and no stop gives false, and `build` then makes an activity page marked as a route.
bool RouteWebPage::usesRoutePage() const
{
    const auto& waypoints = model_.routeModel().waypoints();
    return model_.stagesModel().stages().size() >= 2
           || std::any_of(waypoints.begin(), waypoints.end(),
                          [](const RouteWaypoint& w) { return w.role == RouteWaypoint::Role::stageStop; });
}

QCoro::Task<std::optional<std::map<std::string, QByteArray>>>
RouteWebPage::build(WebExportOptions options, std::optional<std::string> publicURL, bool reportProgress)
{
    // These values are read before the work moves to the pool; the worker uses the copies and does
    // not touch the model.
    const bool routePage = usesRoutePage();
    const ActivitySummary route = model_.route();
    // A stored layer name that matches no `MapLayer` falls back to `ignScan25`.
    const MapLayer layer = fromRawValue<MapLayer>(model_.layoutModel().selectedLayerRaw()).value_or(MapLayer::ignScan25);
    const PageConfiguration config = config_;
    const PageBuilds pages = model_.hub().pages();
    // The builder reports from its worker; the toolbar moves on the main thread, up to 0.6.
    auto live = std::make_shared<std::atomic<bool>>(true);
    PageProgress progress;
    // Detailed progress exists for the route page only; the activity page is given no callback, so
    // the bar gets one fixed step.
    if (reportProgress && routePage)
        progress = [live](const std::string& text, double fraction) {
            QMetaObject::invokeMethod(
                qApp,
                [live, line = QString::fromStdString(text), fraction] {
                    // A queued report can arrive after the build has ended; it is dropped so that
                    // it cannot pull the bar back. A fraction of 0.5 shows as 0.3, which leaves
                    // the range above 0.6 for what follows the build.
                    if (*live)
                        webExportProgress().report(line, 0.6 * fraction);
                },
                Qt::QueuedConnection);
        };
    else if (reportProgress)
        webExportProgress().report(QStringLiteral("Page web…"), 0.2);
    // The map pictures (the static map, "images/apercu.png" and its og:image)
    // are drawn on the main thread while the builder waits on its own worker.
    const PageSources sources = ActivityWebExport::pageSources();
    auto built = offMainThread(&pool_, [=] {
        if (routePage) {
            RoutePageRequest request;
            request.route = route;
            request.layer = layer;
            request.options = options;
            request.publicURL = publicURL;
            request.config = config;
            return pages.routePage(request, sources, progress).files;
        }
        ActivityPageRequest request;
        request.activity = route;
        request.layer = layer;
        request.options = options;
        request.publicURL = publicURL;
        request.isRoute = true;
        request.config = config;
        return pages.activityPage(request, sources).files;
    });
    // After this wait only locals are used, since the page object may be gone. The flag drops
    // before `valueOrThrow`, so late reports are ignored after a failure too, and the error
    // reaches the caller as an exception.
    auto outcome = co_await built;
    *live = false;
    co_return std::optional(std::move(outcome).valueOrThrow());
}

QCoro::Task<> RouteWebPage::startLocalPreview()
{
    if (busy_)
        co_return;
    busy_ = true;
    QPointer<RouteWebPage> self(this);
    // The identifier is taken now because the route on screen may change during the build.
    const std::string routeId = model_.route().id.toString();
    try {
        // The preview always shows everything, whatever the sheet says.
        WebExportOptions options;
        options.includePhotos = true;
        options.includeNotes = true;
        auto files = co_await build(options);
        if (!self)
            co_return;
        auto writing = writePagePreview(std::move(*files), downloads_, routeId);
        const std::filesystem::path index = co_await writing;
        if (self && open_)
            open_(index);
    } catch (...) {
        // A failed build or write is only logged; the code below still lowers `busy_` and signals
        // the end.
        consoleLine("Aperçu web parcours — échec : " + pageFailureText(std::current_exception()).toStdString());
    }
    if (!self)
        co_return;
    busy_ = false;
    emit finished();
}

QCoro::Task<> RouteWebPage::writeChosenFolder()
{
    QPointer<RouteWebPage> self(this);
    std::string proposed = model_.route().title;
    // The title serves as the proposed name, and a slash would read as a path separator:
    // "Nord/Sud" becomes "Nord-Sud".
    std::replace(proposed.begin(), proposed.end(), '/', '-');
    // A copy, so the output set here does not change the options the sheet edits.
    WebExportOptions options = options_;
    options.output = WebExportOptions::Output::folder;
    auto files = co_await build(options);
    if (!self)
        co_return;
    auto saving = saveToChosenFolder(std::move(*files), routeFolderTitle, proposed, model_.window());
    co_await saving;
}

QCoro::Task<> RouteWebPage::exportToFolder()
{
    if (busy_)
        co_return;
    busy_ = true;
    error_.clear();
    auto exporting = failureKept(writeChosenFolder());
    if (!(co_await exporting))
        co_return;
    busy_ = false;
    emit finished();
}

// ---- Publication

void RouteWebPage::setBusy(bool& flag, bool value)
{
    // Signals only a real change, so the card is not refreshed for nothing. `busy_` does not pass
    // through here, so preview and export emit no `busyChanged`.
    if (flag == value)
        return;
    flag = value;
    emit busyChanged();
}

QCoro::Task<> RouteWebPage::publishWebPage()
{
    if (publishing_)
        co_return;
    setBusy(publishing_, true);
    error_.clear();
    JobProgress& progress = webExportProgress();
    progress.start(QStringLiteral("Génération de la page…"));
    auto publishing = failureKept(sendWebPage());
    const bool present = co_await publishing;
    // Reset before the test, so the bar is cleared after a failure and when the page object is
    // gone too; `progress` is a local reference, not a member.
    progress.reset();
    if (!present)
        co_return;
    setBusy(publishing_, false);
    emit publicationFinished();
}

QCoro::Task<> RouteWebPage::sendWebPage()
{
    QPointer<RouteWebPage> self(this);
    AppServices& hub = model_.hub();
    // Kept to recognise the route after the upload and to file the publication under the route it
    // was started for.
    const Uuid id = model_.route().id;
    WebExportOptions options = options_;
    options.output = WebExportOptions::Output::publishBunny;
    // The builder runs inside `publishBuilt`, which supplies the address, because the page request
    // includes its public URL. The record function is bound to `id`, so it concerns this route
    // even when the screen has moved on.
    auto publishing = publishBuilt(
        model_.headerModel().webPublishedURL(), options,
        [this, options](const std::string& address) { return build(options, address, true); }, {},
        std::bind_front(&ItemEdits::webPublicationRecord, &hub.itemEdits(), id));
    const std::optional<PublishedPage> published = co_await publishing;
    // The header takes the new address only if it still shows the published route; otherwise
    // another route would appear as published.
    if (published && self && model_.route().id == id) {
        model_.headerModel().setWebPublication(published->address, published->options);
        publication_.open(published->address);
    }
}

QCoro::Task<> RouteWebPage::republishWithStoredOptions()
{
    if (publishing_ || unpublishing_)
        co_return;
    // Has to come before `publishWebPage`, because `sendWebPage` copies `options_` as it starts.
    takeStoredOptions(model_.headerModel().webPublishConfig());
    auto running = publishWebPage();
    co_await running;
}

QCoro::Task<> RouteWebPage::unpublishWebPage()
{
    // A copy, not a reference: it is used across the wait, while the header's value can change.
    const std::optional<std::string> stored = model_.headerModel().webPublishedURL();
    // Not while the page is being published: the removal would race the upload into the same folder.
    if (!stored || unpublishing_ || publishing_)
        co_return;
    // The kind of removal is decided before a flag is raised, so `none` leaves nothing to undo.
    const Publication::Removal removal = publication_.removal(stored);
    if (removal == Publication::Removal::none)
        co_return;
    setBusy(unpublishing_, true);
    QPointer<RouteWebPage> self(this);
    const Uuid id = model_.route().id;
    auto removing = removePage(removal, stored, model_.hub().itemEdits().webPublicationClear(id));
    const std::optional<QString> failure = co_await removing;
    if (!self)
        co_return;
    // After a failure the header keeps the address, so the card still shows the page as published
    // and the removal can be tried again.
    if (failure) {
        error_ = *failure;
    } else {
        error_.clear();
        // The route may have changed during the wait; the header of another one must keep its own
        // publication.
        if (model_.route().id == id)
            model_.headerModel().setWebPublication(std::nullopt, std::nullopt);
    }
    setBusy(unpublishing_, false);
    emit publicationFinished();
}

// ---- The sheet

RouteWebPageSheet::RouteWebPageSheet(RouteWebPage& page, QWidget* parent) : QDialog(parent), page_(page)
{
    QVBoxLayout* column = pageSheetColumn(
        *this, QStringLiteral("routeWebSheet"), QStringLiteral("Page web du parcours"),
        QStringLiteral("Page mobile (carte par étape, profil, photos) façon application, à partager via un lien."), 560,
        24);
    if (const auto& address = page_.model().headerModel().webPublishedURL()) {
        auto* published = new QVBoxLayout;
        published->setSpacing(6);
        auto* badge = new QLabel(QStringLiteral("✔ Publié"), this);
        badge->setObjectName(QStringLiteral("routeWebPublished"));
        QFont bold = font();
        bold.setBold(true);
        badge->setFont(bold);
        Style::setTextColor(*badge, QColor(52, 199, 89));
        published->addWidget(badge);
        auto* row = new RoundedPanel(8, this);
        QColor fill = Style::secondaryColor(palette());
        fill.setAlphaF(0.08f);
        row->setFill(fill);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);
        const QString text = QString::fromStdString(*address);
        auto* link = new QLabel(row);
        link->setObjectName(QStringLiteral("routeWebPublishedLink"));
        link->setTextFormat(Qt::RichText);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // The link keeps the full address while its text is shortened in the middle to 440 pixels.
        // Both are escaped because the label reads them as HTML.
        link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(text.toHtmlEscaped(),
                               link->fontMetrics().elidedText(text, Qt::ElideMiddle, 440).toHtmlEscaped()));
        link->setToolTip(text);
        // `QLabel` emits `linkActivated` here instead of opening the link itself. The address is
        // copied into the handler, as the header's value can change while the sheet is open.
        connect(link, &QLabel::linkActivated, this, [this, address = *address] { page_.publication().open(address); });
        line->addWidget(link);
        line->addStretch(1);
        auto* copy = new QToolButton(row);
        copy->setObjectName(QStringLiteral("routeWebCopyLink"));
        copy->setIcon(Icons::named("doc.on.doc"));
        copy->setAutoRaise(true);
        copy->setToolTip(QStringLiteral("Copier le lien"));
        copy->setAccessibleName(QStringLiteral("Copier le lien"));
        connect(copy, &QToolButton::clicked, this, [address = *address] { Publication::copy(address); });
        line->addWidget(copy);
        published->addWidget(row);
        column->addLayout(published);
    }
    photos_ = new QCheckBox(QStringLiteral("Inclure les photos (couvertures d'étape)"), this);
    photos_->setObjectName(QStringLiteral("routeWebPhotos"));
    photos_->setChecked(page_.options().includePhotos);
    column->addWidget(photos_);
    notes_ = new QCheckBox(QStringLiteral("Inclure les notes"), this);
    notes_->setObjectName(QStringLiteral("routeWebNotes"));
    notes_->setChecked(page_.options().includeNotes);
    column->addWidget(notes_);
    // Without a configured publication the sheet says so and both online buttons stay disabled;
    // preview and export depend on `isBusy` alone.
    const bool configured = page_.publication().isConfigured();
    if (!configured)
        column->addWidget(pageSheetNotConfigured(this, page_.publication(), QStringLiteral("routeWebNotConfigured")));
    error_ = pageSheetError(this, page_.error(), QStringLiteral("routeWebError"));
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    preview_ = pageSheetButton(QStringLiteral("Aperçu local"), QStringLiteral("routeWebPreview"), this);
    buttons->addWidget(preview_);
    buttons->addStretch(1);
    const bool published = page_.model().headerModel().webPublishedURL().has_value();
    remove_ = pageSheetButton(QStringLiteral("Retirer"), QStringLiteral("routeWebRemove"), this);
    remove_->setVisible(published);
    remove_->setEnabled(!page_.isPublishing() && !page_.isUnpublishing() && configured);
    buttons->addWidget(remove_);
    auto* close = pageSheetButton(QStringLiteral("Fermer"), QStringLiteral("routeWebClose"), this);
    buttons->addWidget(close);
    export_ = pageSheetButton(QStringLiteral("Exporter…"), QStringLiteral("routeWebExport"), this);
    buttons->addWidget(export_);
    publish_ = new QPushButton(published ? QStringLiteral("Republier") : QStringLiteral("Publier"), this);
    publish_->setObjectName(QStringLiteral("routeWebPublish"));
    publish_->setDefault(true);
    publish_->setEnabled(configured && !page_.isPublishing() && !page_.isUnpublishing());
    buttons->addWidget(publish_);
    SheetScroll::addFooter(*this, buttons, 24);
    preview_->setEnabled(!page_.isBusy());
    export_->setEnabled(!page_.isBusy());

    // Ticks go straight to the page's options, which outlive the sheet: closing without an action
    // keeps them for the next time it opens.
    connect(photos_, &QCheckBox::toggled, this, [this](bool on) { page_.options().includePhotos = on; });
    connect(notes_, &QCheckBox::toggled, this, [this](bool on) { page_.options().includeNotes = on; });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The sheet closes before its action runs.
    closeSheetThen(*this, *preview_, [&web = page_] { web.startLocalPreview(); });
    // The handlers capture the page, not the sheet, because the sheet deletes itself on close.
    closeSheetThen(*this, *export_, [&web = page_] { web.exportToFolder(); });
    closeSheetThen(*this, *publish_, [&web = page_] { web.publishWebPage(); });
    closeSheetThen(*this, *remove_, [&web = page_] { web.unpublishWebPage(); });
}

// ---- The card

RouteWebPublicationCard::RouteWebPublicationCard(RouteWebPage& page, RouteDetailModel& model, QWidget* parent)
    : WebPublishedCard(parent), page_(page), model_(model)
{
    setObjectName(QStringLiteral("routeWebPublicationCard"));
    // The card does not change itself on these requests; the page's signals and the header's bring
    // it up to date through `refresh`.
    connect(this, &WebPublishedCard::republishRequested, this, [this] { page_.republishWithStoredOptions(); });
    connect(this, &WebPublishedCard::removeRequested, this, [this] { page_.unpublishWebPage(); });
    connect(this, &WebPublishedCard::openRequested, this, [this] {
        if (const auto& address = model_.headerModel().webPublishedURL())
            page_.publication().open(*address);
    });
    connect(&model_.headerModel(), &RouteHeaderModel::webPublicationChanged, this, &RouteWebPublicationCard::refresh);
    connect(&page_, &RouteWebPage::busyChanged, this, &RouteWebPublicationCard::refresh);
    refresh();
}

void RouteWebPublicationCard::refresh()
{
    // The section's body hides the card with the cards when it is folded.
    present(model_.headerModel().webPublishedURL(), true, page_.publication().isConfigured(), page_.isPublishing(),
            page_.isUnpublishing());
}

RouteWebPage& attachRouteWebPage(QToolButton& button, QWidget& host, RouteDetailModel& model)
{
    // The host owns this one page object, which serves every sheet opened from the button: a
    // running publication, its flags and the last error survive the closing of a sheet.
    auto* page = new RouteWebPage(model, &host);
    button.setEnabled(true);
    button.setToolTip(QStringLiteral("Page web du parcours (aperçu / publication)"));
    QObject::connect(&button, &QToolButton::clicked, &host, [page, host = QPointer<QWidget>(&host)] {
        if (!host)
            return;
        // A new sheet per click, so it shows the state of the moment. `open` returns at once, and
        // the sheet lives until it is closed.
        auto* sheet = new RouteWebPageSheet(*page, host);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    return *page;
}

} // namespace corvel
