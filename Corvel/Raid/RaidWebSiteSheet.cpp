#include "Corvel/Raid/RaidWebSiteSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/Raid/RaidRules.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/PageFolderPrompts.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/SegmentedControl.h"
#include "Corvel/Style/Style.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Pages/PageFolderWriter.h"
#include "CorvelRender/Pages/ProfileChartData.h"
#include "CorvelRender/Pages/RaidSite.h"

namespace corvel {

namespace {

const QString sheetTitle = QStringLiteral("Exporter le raid en page web");

bool askReplace(const std::filesystem::path& folder)
{
    return askReplacePageFolder(folder, sheetTitle);
}

} // namespace

RaidWebSite::RaidWebSite(RaidScreenModel& model, QObject* parent)
    : QObject(parent), model_(model), config_(pageConfigurationFromEnvironment()), confirm_(askReplace),
      open_([](const std::filesystem::path& file) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
      })
{
    pool_.setMaxThreadCount(1);
    options_.output = WebExportOptions::Output::folder;
}

std::string RaidWebSite::proposedName() const
{
    const Raid* raid = model_.raid();
    return safeFileName(raid ? raid->name : std::string(), "Raid");
}

QCoro::Task<std::optional<std::map<std::string, QByteArray>>> RaidWebSite::build(WebExportOptions options)
{
    const Raid* stored = model_.raid();
    if (!stored)
        throw PageFolderError("Ce raid n'est plus dans la bibliothèque.");
    RaidSiteRequest request;
    request.raid = *stored;
    request.activities = model_.members();
    // The slope layer is only an overlay: the pages take the map under it.
    request.layer = model_.layer() == MapLayer::ignSlopes ? MapLayer::ignScan25 : model_.layer();
    request.options = options;
    request.pauses = PDFReportRenderer::pauseSettings(&model_.services().defaults());
    request.config = config_;
    model_.reportExport(0, QStringLiteral("Préparation…"));
    SqliteActivityRepository& repository = model_.services().repository();
    QPointer<RaidScreenModel> screen(&model_);
    auto built = offMainThread(&pool_, [request = std::move(request), &repository, screen] {
        const PageProgress progress = [screen](const std::string& label, double fraction) {
            // Posted to the main thread, where the screen may be gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [screen, label = QString::fromStdString(label), fraction] {
                    if (screen && screen->isExporting())
                        screen->reportExport(0.9 * fraction, label);
                },
                Qt::QueuedConnection);
        };
        return HTMLReportRenderer::renderRaidSite(request, repository, ActivityWebExport::pageSources(), progress)
            .files;
    });
    auto outcome = co_await built;
    co_return std::optional(std::move(outcome).valueOrThrow());
}

void RaidWebSite::end()
{
    busy_ = false;
    model_.endExport(error_.isEmpty() ? std::nullopt : std::optional(error_));
    emit finished();
}

QCoro::Task<> RaidWebSite::startLocalPreview()
{
    if (busy_ || !model_.canExport())
        co_return;
    busy_ = true;
    error_.clear();
    QPointer<RaidWebSite> self(this);
    const std::string raidId = model_.raidId().toString();
    try {
        // The preview always shows everything, whatever the sheet says.
        WebExportOptions options = options_;
        options.output = WebExportOptions::Output::folder;
        options.includePhotos = true;
        options.includeNotes = true;
        auto files = co_await build(options);
        if (!self)
            co_return;
        model_.reportExport(0.95, QStringLiteral("Écriture du dossier…"));
        auto writing = writePagePreview(std::move(*files), downloads_, raidId);
        const std::filesystem::path index = co_await writing;
        if (self && open_)
            open_(index);
    } catch (...) {
        if (self)
            error_ = pageFailureText(std::current_exception());
    }
    if (self)
        end();
}

QCoro::Task<> RaidWebSite::exportToFolder()
{
    if (busy_ || !model_.canExport())
        co_return;
    busy_ = true;
    error_.clear();
    QPointer<RaidWebSite> self(this);
    const std::string proposed = proposedName();
    try {
        WebExportOptions options = options_;
        options.output = WebExportOptions::Output::folder;
        auto files = co_await build(options);
        if (!self)
            co_return;
        model_.reportExport(0.9, QStringLiteral("Écriture du dossier…"));
        std::shared_ptr<SavePanel> panel = panel_;
        if (!panel && model_.window())
            panel = model_.window()->savePanel();
        auto folder = panel ? panel->choose(sheetTitle, QString::fromStdString(proposed), {}) : std::nullopt;
        if (folder && self) {
            auto writing = writeAndOpenChosenPageFolder(*folder, std::move(*files), confirm_, open_);
            const std::optional<QString> warning = co_await writing;
            if (warning && self)
                error_ = *warning;
        }
    } catch (...) {
        if (self)
            error_ = pageFailureText(std::current_exception());
    }
    if (self)
        end();
}

// ---- The sheet

RaidWebSiteSheet::RaidWebSiteSheet(RaidWebSite& site, QWidget* parent) : QDialog(parent), site_(site)
{
    setObjectName(QStringLiteral("raidWebSheet"));
    setWindowTitle(sheetTitle);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* title = new QLabel(sheetTitle, this);
    title->setFont(Style::systemFont(15, QFont::Bold));
    column->addWidget(title);
    auto* description = new QLabel(QStringLiteral("Génère une page d'ensemble du raid (couverture, participants, "
                                                  "carte multi-traces) reliant une page par étape."),
                                   this);
    description->setWordWrap(true);
    Style::setTextColor(*description, Style::secondaryColor(palette()));
    column->addWidget(description);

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
    auto picker = [this](QButtonGroup*& group, const QStringList& labels, int checked, const QString& name) {
        auto* host = new QWidget(this);
        group = segmentedControl(*host, labels, checked, name);
        return host;
    };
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

    auto* error = new QLabel(site_.error(), this);
    error->setObjectName(QStringLiteral("raidWebError"));
    error->setWordWrap(true);
    error->setFont(Style::captionFont());
    Style::setTextColor(*error, QColor(255, 59, 48));
    error->setVisible(!site_.error().isEmpty());
    column->addWidget(error);

    auto* buttons = new QHBoxLayout;
    preview_ = new QPushButton(QStringLiteral("Aperçu local"), this);
    preview_->setObjectName(QStringLiteral("raidWebPreview"));
    preview_->setAutoDefault(false);
    buttons->addWidget(preview_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("raidWebCancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    generate_ = new QPushButton(QStringLiteral("Générer"), this);
    generate_->setObjectName(QStringLiteral("raidWebGenerate"));
    generate_->setDefault(true);
    buttons->addWidget(generate_);
    column->addLayout(buttons);
    preview_->setEnabled(!site_.isBusy());
    generate_->setEnabled(!site_.isBusy());

    connect(map_, &QButtonGroup::idClicked, this,
            [this](int i) { site_.options().map = static_cast<WebExportOptions::MapRendering>(i); });
    connect(profile_, &QButtonGroup::idClicked, this,
            [this](int i) { site_.options().profile = static_cast<WebExportOptions::ProfileRendering>(i); });
    connect(photos_, &QCheckBox::toggled, this, [this](bool on) { site_.options().includePhotos = on; });
    connect(notes_, &QCheckBox::toggled, this, [this](bool on) { site_.options().includeNotes = on; });
    // "Annuler" keeps the edited options; the sheet closes before its action runs.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(preview_, &QPushButton::clicked, this, [this] {
        RaidWebSite& web = site_;
        accept();
        web.startLocalPreview();
    });
    connect(generate_, &QPushButton::clicked, this, [this] {
        RaidWebSite& web = site_;
        accept();
        web.exportToFolder();
    });
}

} // namespace corvel
