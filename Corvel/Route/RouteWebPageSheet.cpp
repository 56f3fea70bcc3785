#include "Corvel/Route/RouteWebPageSheet.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "Corvel/Route/ParcoursDetailModel.h"
#include "Corvel/Routing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/PageFolderPrompts.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Pages/PageFolderWriter.h"
#include "CorvelRender/Pages/RoutePage.h"

namespace corvel {

namespace {

bool askReplace(const std::filesystem::path& folder)
{
    return askReplacePageFolder(folder, QStringLiteral("Exporter la page web du parcours"));
}

} // namespace

RouteWebPage::RouteWebPage(ParcoursDetailModel& model, QObject* parent)
    : QObject(parent), model_(model), config_(pageConfigurationFromEnvironment()), confirm_(askReplace),
      open_([](const std::filesystem::path& file) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
      })
{
    pool_.setMaxThreadCount(1);
    options_.output = WebExportOptions::Output::folder;
}

bool RouteWebPage::usesRoutePage() const
{
    const auto& waypoints = model_.routeModel().waypoints();
    return model_.stages().size() >= 2
           || std::any_of(waypoints.begin(), waypoints.end(),
                          [](const RouteWaypoint& w) { return w.role == RouteWaypoint::Role::stageStop; });
}

QCoro::Task<std::optional<std::map<std::string, QByteArray>>> RouteWebPage::build(WebExportOptions options)
{
    const bool routePage = usesRoutePage();
    const ActivitySummary route = model_.route();
    const MapLayer layer = fromRawValue<MapLayer>(model_.selectedLayerRaw()).value_or(MapLayer::ignScan25);
    const PageConfiguration config = config_;
    SqliteActivityRepository& repository = model_.hub().repository();
    auto built = offMainThread(&pool_, [=, &repository] {
        if (routePage) {
            RoutePageRequest request;
            request.route = route;
            request.layer = layer;
            request.options = options;
            request.config = config;
            return HTMLReportRenderer::renderRoutePage(request, repository).files;
        }
        ActivityPageRequest request;
        request.activity = route;
        request.layer = layer;
        request.options = options;
        request.isRoute = true;
        request.config = config;
        return HTMLReportRenderer::renderActivityPage(request, repository).files;
    });
    auto outcome = co_await built;
    co_return std::optional(std::move(outcome).valueOrThrow());
}

QCoro::Task<> RouteWebPage::startLocalPreview()
{
    if (busy_)
        co_return;
    busy_ = true;
    QPointer<RouteWebPage> self(this);
    const std::string routeId = model_.route().id.toString();
    try {
        // The preview always shows everything, whatever the sheet says.
        WebExportOptions options;
        options.includePhotos = true;
        options.includeNotes = true;
        auto files = co_await build(options);
        if (!self)
            co_return;
        std::filesystem::path downloads = downloads_.value_or(std::filesystem::path(
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString()));
        if (downloads.empty())
            throw PageFolderError("Dossier Téléchargements introuvable.");
        // The application's own preview folder of this route: replaced as a whole.
        const std::filesystem::path target = downloads / "Corvel-apercu" / routeId;
        std::filesystem::create_directories(target.parent_path());
        auto written = offMainThread([target, files = std::move(*files)] {
            return PageFolderWriter::write(target, files, true);
        });
        auto result = co_await written;
        (void)std::move(result).valueOrThrow();
        if (self && open_)
            open_(target / "index.html");
    } catch (...) {
        consoleLine("Aperçu web parcours — échec : " + pageFailureText(std::current_exception()).toStdString());
    }
    if (!self)
        co_return;
    busy_ = false;
    emit finished();
}

QCoro::Task<> RouteWebPage::exportToFolder()
{
    if (busy_)
        co_return;
    busy_ = true;
    error_.clear();
    QPointer<RouteWebPage> self(this);
    std::string proposed = model_.route().title;
    std::replace(proposed.begin(), proposed.end(), '/', '-');
    try {
        WebExportOptions options = options_;
        options.output = WebExportOptions::Output::folder;
        auto files = co_await build(options);
        if (!self)
            co_return;
        std::shared_ptr<SavePanel> panel = panel_;
        if (!panel && model_.window())
            panel = model_.window()->savePanel();
        auto folder = panel ? panel->choose(QStringLiteral("Exporter la page web du parcours"),
                                            QString::fromStdString(proposed), {})
                            : std::nullopt;
        if (folder && self) {
            if (auto why = PageFolderWriter::refusal(*folder))
                throw PageFolderError(*why);
            const bool exists = PageFolderWriter::needsConfirmation(*folder);
            const bool confirmed = exists && confirm_ && confirm_(*folder);
            if (!exists || confirmed) {
                auto written = offMainThread([target = *folder, files = std::move(*files), confirmed] {
                    return PageFolderWriter::write(target, files, confirmed);
                });
                auto result = co_await written;
                if (auto warning = std::move(result).valueOrThrow().staleWarning; warning && self)
                    error_ = QString::fromStdString(*warning);
                if (self && open_)
                    open_(*folder / "index.html");
            }
        }
    } catch (...) {
        if (self)
            error_ = pageFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    busy_ = false;
    emit finished();
}

// ---- The sheet

RouteWebPageSheet::RouteWebPageSheet(RouteWebPage& page, QWidget* parent) : QDialog(parent), page_(page)
{
    setObjectName(QStringLiteral("routeWebSheet"));
    setWindowTitle(QStringLiteral("Page web du parcours"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Page web du parcours"), this);
    title->setFont(Style::systemFont(15, QFont::Bold));
    column->addWidget(title);
    auto* description = new QLabel(
        QStringLiteral("Page mobile (carte par étape, profil, photos) façon application, à partager via un lien."), this);
    description->setWordWrap(true);
    Style::setTextColor(*description, Style::secondaryColor(palette()));
    column->addWidget(description);
    photos_ = new QCheckBox(QStringLiteral("Inclure les photos (couvertures d'étape)"), this);
    photos_->setObjectName(QStringLiteral("routeWebPhotos"));
    photos_->setChecked(page_.options().includePhotos);
    column->addWidget(photos_);
    notes_ = new QCheckBox(QStringLiteral("Inclure les notes"), this);
    notes_->setObjectName(QStringLiteral("routeWebNotes"));
    notes_->setChecked(page_.options().includeNotes);
    column->addWidget(notes_);
    error_ = new QLabel(page_.error(), this);
    error_->setObjectName(QStringLiteral("routeWebError"));
    error_->setWordWrap(true);
    error_->setFont(Style::captionFont());
    Style::setTextColor(*error_, QColor(255, 59, 48));
    error_->setVisible(!page_.error().isEmpty());
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    preview_ = new QPushButton(QStringLiteral("Aperçu local"), this);
    preview_->setObjectName(QStringLiteral("routeWebPreview"));
    preview_->setAutoDefault(false);
    buttons->addWidget(preview_);
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("routeWebClose"));
    close->setAutoDefault(false);
    buttons->addWidget(close);
    export_ = new QPushButton(QStringLiteral("Exporter…"), this);
    export_->setObjectName(QStringLiteral("routeWebExport"));
    export_->setDefault(true);
    buttons->addWidget(export_);
    column->addLayout(buttons);
    preview_->setEnabled(!page_.isBusy());
    export_->setEnabled(!page_.isBusy());

    connect(photos_, &QCheckBox::toggled, this, [this](bool on) { page_.options().includePhotos = on; });
    connect(notes_, &QCheckBox::toggled, this, [this](bool on) { page_.options().includeNotes = on; });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The sheet closes before its action runs.
    connect(preview_, &QPushButton::clicked, this, [this] {
        RouteWebPage& web = page_;
        accept();
        web.startLocalPreview();
    });
    connect(export_, &QPushButton::clicked, this, [this] {
        RouteWebPage& web = page_;
        accept();
        web.exportToFolder();
    });
}

RouteWebPage& attachRouteWebPage(QToolButton& button, QWidget& host, ParcoursDetailModel& model)
{
    auto* page = new RouteWebPage(model, &host);
    button.setEnabled(true);
    button.setToolTip(QStringLiteral("Page web du parcours (aperçu / export)"));
    QObject::connect(&button, &QToolButton::clicked, &host, [page, host = QPointer<QWidget>(&host)] {
        if (!host)
            return;
        auto* sheet = new RouteWebPageSheet(*page, host);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    return *page;
}

} // namespace corvel
