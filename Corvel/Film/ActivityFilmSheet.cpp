#include "Corvel/Film/ActivityFilmSheet.h"

#include <QCheckBox>
#include <algorithm>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Film/ActivityFilmSource.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Activity/ActivityPublicationModel.h"
#include "Corvel/Film/VideoLayoutEditor.h"
#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowPlacement.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

QString sheetText(const std::string& s) { return QString::fromStdString(s); }

/// The window's save panel at the moment a film asks for its file.
class WindowSavePanel final : public SavePanel {
public:
    explicit WindowSavePanel(WindowModel& window) : window_(&window) {}
    std::optional<std::filesystem::path> choose(const QString& title, const QString& proposedName,
                                                const QStringList& nameFilters) override
    {
        const std::shared_ptr<SavePanel> panel = window_ ? window_->savePanel() : nullptr;
        return panel ? panel->choose(title, proposedName, nameFilters) : std::nullopt;
    }

private:
    QPointer<WindowModel> window_;
};

QToolButton* barButton(const QString& label, const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(label);
    b->setObjectName(name);
    b->setAccessibleName(label);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

// ---- The templates bar

FilmTemplateBar::FilmTemplateBar(FilmTemplateChoice& choice, QWidget* parent)
    : QFrame(parent), choice_(choice)
{
    setObjectName(QStringLiteral("filmTemplateBar"));
    const QColor secondary = Style::secondaryColor(palette());
    QColor fill = secondary, line = secondary;
    fill.setAlphaF(0.08f);
    line.setAlphaF(0.15f);
    setStyleSheet(QStringLiteral("#filmTemplateBar { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(fill.name(QColor::HexArgb), line.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("MODÈLE"), this);
    QFont headingFont = Style::systemFont(Style::captionFont().pointSizeF() - 1, QFont::DemiBold);
    heading->setFont(headingFont);
    Style::setTextColor(*heading, secondary);
    column->addWidget(heading);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("filmTemplateMenu"));
    menuButton_->setIcon(Icons::named("rectangle.on.rectangle.angled"));
    menuButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    // Room for the menu's arrow beside the name.
    menuButton_->setStyleSheet(QStringLiteral("QToolButton { padding-right: 14px; }"));
    menu_ = new QMenu(menuButton_);
    menu_->setObjectName(QStringLiteral("filmTemplateMenuItems"));
    menuButton_->setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &FilmTemplateBar::fillMenu);
    row->addWidget(menuButton_);
    modified_ = new QLabel(QStringLiteral("• modifié"), this);
    modified_->setObjectName(QStringLiteral("filmTemplateModified"));
    modified_->setFont(Style::systemFont(Style::captionFont().pointSizeF() - 1));
    Style::setTextColor(*modified_, secondary);
    row->addWidget(modified_);
    row->addStretch(1);
    saveAs_ = barButton(QStringLiteral("Enregistrer sous…"), QStringLiteral("filmTemplateSaveAs"), this);
    row->addWidget(saveAs_);
    update_ = barButton(QStringLiteral("Mettre à jour"), QStringLiteral("filmTemplateUpdate"), this);
    row->addWidget(update_);
    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("filmTemplateMore"));
    more_->setAccessibleName(QStringLiteral("Autres actions du modèle"));
    more_->setIcon(Icons::named("ellipsis.circle"));
    more_->setPopupMode(QToolButton::InstantPopup);
    auto* moreMenu = new QMenu(more_);
    QAction* rename = moreMenu->addAction(QStringLiteral("Renommer…"));
    rename->setObjectName(QStringLiteral("filmTemplateRename"));
    QAction* remove = moreMenu->addAction(QStringLiteral("Supprimer"));
    remove->setObjectName(QStringLiteral("filmTemplateDelete"));
    more_->setMenu(moreMenu);
    row->addWidget(more_);
    column->addLayout(row);

    connect(saveAs_, &QToolButton::clicked, this, [this] { askName(true); });
    connect(update_, &QToolButton::clicked, this, [this] { choice_.updateSelectedTemplate(); });
    connect(rename, &QAction::triggered, this, [this] { askName(false); });
    connect(remove, &QAction::triggered, this, [this] { choice_.deleteSelectedTemplate(); });
    fillMenu();
    refresh();
}

void FilmTemplateBar::fillMenu()
{
    menu_->clear();
    auto addItems = [this](const std::vector<VideoTemplate>& list) {
        for (const VideoTemplate& t : list) {
            QAction* item = menu_->addAction(sheetText(t.name));
            item->setObjectName(QStringLiteral("filmTemplate-") + sheetText(t.id));
            CheckmarkLabel::apply(*item, sheetText(t.name), choice_.isSelected(t.id));
            connect(item, &QAction::triggered, this, [this, t] { choice_.applyTemplate(t); });
        }
    };
    menu_->addSection(QStringLiteral("Prédéfinis"));
    addItems(VideoTemplate::builtins());
    const std::vector<VideoTemplate> mine = choice_.userTemplates();
    if (!mine.empty()) {
        menu_->addSection(QStringLiteral("Mes modèles"));
        addItems(mine);
    }
}

void FilmTemplateBar::refresh()
{
    const std::optional<VideoTemplate> selected = choice_.selectedTemplate();
    const bool matches = choice_.matchesSelectedTemplate();
    menuButton_->setText(choice_.selectedTemplateName());
    menuButton_->setAccessibleName(QStringLiteral("Modèle : ") + choice_.selectedTemplateName());
    modified_->setVisible(!matches);
    const bool mine = selected && !selected->builtin;
    update_->setVisible(mine);
    update_->setEnabled(!matches);
    more_->setVisible(mine);
}

void FilmTemplateBar::askName(bool savingNew)
{
    if (dialog_)
        return;
    auto* dialog = new QInputDialog(window());
    dialog->setObjectName(QStringLiteral("filmTemplateNameDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(savingNew ? QStringLiteral("Nouveau modèle") : QStringLiteral("Renommer le modèle"));
    dialog->setLabelText(QStringLiteral("Nom du modèle"));
    dialog->setOkButtonText(savingNew ? QStringLiteral("Enregistrer") : QStringLiteral("Renommer"));
    dialog->setCancelButtonText(QStringLiteral("Annuler"));
    dialog->setTextValue(savingNew ? choice_.proposedTemplateName() : choice_.selectedTemplateName());
    connect(dialog, &QInputDialog::textValueSelected, this, [this, savingNew](const QString& name) {
        if (savingNew)
            choice_.saveTemplateAs(name);
        else
            choice_.renameSelectedTemplate(name);
    });
    dialog_ = dialog;
    dialog->open();
}

// ---- The sheet

ActivityFilmSheet::Parts ActivityFilmSheet::makeParts(ActivityFilmSource& source)
{
    Parts parts;
    parts.bar = new FilmTemplateBar(source);
    parts.toggles = new QWidget;
    parts.editor = new VideoLayoutEditor;
    parts.self = std::make_shared<ActivityFilmSheet*>(nullptr);
    return parts;
}

FilmOptionsContent ActivityFilmSheet::contentFor(FilmController& film, const Parts& parts)
{
    ActivityFilmSource& source = activitySource(film);
    std::shared_ptr<ActivityFilmSheet*> self = parts.self;
    FilmOptionsContent content = film.optionsContent(
        [self] {
            if (*self)
                (*self)->reject();
        },
        [self, &source] {
            if (*self)
                (*self)->accept();
            source.generate();
        });
    content.onReset = [&source] { source.resetLayout(); };
    content.header = parts.bar;
    content.toggles = parts.toggles;
    content.extra = parts.editor;
    return content;
}

ActivityFilmSheet::ActivityFilmSheet(FilmController& film, QWidget* parent)
    : ActivityFilmSheet(film, makeParts(activitySource(film)), parent)
{
}

ActivityFilmSheet::ActivityFilmSheet(FilmController& film, Parts parts, QWidget* parent)
    : FilmOptionsSheet(contentFor(film, parts), parent), film_(film), source_(activitySource(film)),
      bar_(parts.bar), editor_(parts.editor)
{
    *parts.self = this;
    setObjectName(QStringLiteral("activityFilmSheet"));
    auto* row = new QHBoxLayout(parts.toggles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    auto toggle = [&](const QString& label, const QString& name) {
        auto* box = new QCheckBox(label, parts.toggles);
        box->setObjectName(name);
        row->addWidget(box);
        return box;
    };
    profile_ = toggle(QStringLiteral("Profil altimétrique"), QStringLiteral("filmProfile"));
    heartRate_ = toggle(QStringLiteral("Fréquence cardiaque"), QStringLiteral("filmHeartRate"));
    intro_ = toggle(QStringLiteral("Carton de début"), QStringLiteral("filmIntro"));
    outro_ = toggle(QStringLiteral("Carton de fin"), QStringLiteral("filmOutro"));
    connect(profile_, &QCheckBox::clicked, this, [this](bool on) { source_.setProfile(on); });
    connect(heartRate_, &QCheckBox::clicked, this, [this](bool on) { film_.setHeartRate(on); });
    connect(intro_, &QCheckBox::clicked, this, [this](bool on) { source_.setIntro(on); });
    connect(outro_, &QCheckBox::clicked, this, [this](bool on) { source_.setOutro(on); });
    connect(editor_, &VideoLayoutEditor::layoutEdited, this,
            [this](const VideoLayout& layout) { source_.setCurrentLayout(layout); });
    connect(&film_, &FilmController::changed, this, &ActivityFilmSheet::refreshAll);
    connect(&source_, &ActivityFilmSource::changed, this, &ActivityFilmSheet::refreshAll);
    connect(&source_, &ActivityFilmSource::previewChanged, this,
            [this] { editor_->setTracePoints(source_.tracePreview()); });
    editor_->setTracePoints(source_.tracePreview());
    refreshAll();
}

void ActivityFilmSheet::refreshAll()
{
    refresh();
    bar_->refresh();
    const FilmSettings s = film_.settings();
    profile_->setChecked(source_.hasProfile());
    heartRate_->setChecked(s.heartRate);
    heartRate_->setEnabled(source_.hasProfile());
    intro_->setChecked(s.intro);
    outro_->setChecked(s.outro);
    editor_->setAspect(aspectRatio(s.format));
    editor_->setLayout(source_.currentLayout());
}

// ---- Progress

namespace {

/// The width of the progress card's shadow and its corners' radius.
constexpr int overlayShadow = 12;
constexpr qreal overlayRadius = 14;

} // namespace

FilmProgressOverlay::FilmProgressOverlay(FilmController& film, QWidget* parent)
    : QFrame(parent), film_(film)
{
    setObjectName(QStringLiteral("filmProgressOverlay"));
    // The card and its shadow are painted here: under a graphics effect the
    // bar's own repaints never reached the screen, and it stayed at its first
    // value while the label counted up.
    auto* column = new QVBoxLayout(this);
    const int inset = 24 + overlayShadow;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(10);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("filmProgressBar"));
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(220);
    column->addWidget(bar_);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("filmProgressText"));
    label_->setAlignment(Qt::AlignCenter);
    column->addWidget(label_);
    parent->installEventFilter(this);
    connect(&film_, &FilmController::progressChanged, this, &FilmProgressOverlay::refresh);
    connect(&film_, &FilmController::exportingChanged, this, &FilmProgressOverlay::refresh);
    refresh();
}

bool FilmProgressOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void FilmProgressOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF card = QRectF(rect()).adjusted(overlayShadow, overlayShadow, -overlayShadow, -overlayShadow);
    // Rings that overlap more near the card: a soft shadow all around.
    for (int k = overlayShadow; k >= 1; --k) {
        p.setBrush(QColor(0, 0, 0, 4));
        p.drawRoundedRect(card.adjusted(-k, -k, k, k), overlayRadius + k, overlayRadius + k);
    }
    p.setBrush(palette().window());
    p.drawRoundedRect(card, overlayRadius, overlayRadius);
}

void FilmProgressOverlay::place()
{
    adjustSize();
    const QSize s = sizeHint();
    move((parentWidget()->width() - s.width()) / 2, (parentWidget()->height() - s.height()) / 2);
}

void FilmProgressOverlay::refresh()
{
    const double p = film_.progress();
    bar_->setValue(static_cast<int>(std::clamp(p, 0.0, 1.0) * 1000));
    label_->setText(film_.progressText());
    setVisible(film_.isExporting());
    if (isVisible()) {
        place();
        raise();
    }
}

// ---- The screen's film

FilmController& attachActivityFilm(QWidget& host, ActivityDetailModel& model)
{
    FilmController* film = makeActivityFilm(*model.environment().services, model.activity().id, &host);
    film->setObjectName(QStringLiteral("activityFilmController"));
    ActivityFilmSource& source = activitySource(*film);
    source.setMedia(&model.mediaModel());
    if (WindowModel* window = model.environment().window)
        film->setSavePanel(std::make_shared<WindowSavePanel>(*window));
    auto follow = [&source, &model] {
        source.setActivity(model.activity());
        const DerivedTrackData& d = model.derived();
        // The stored moving time and what the duration leaves, the phases shared out over it.
        const ActivitySummary& a = model.activity();
        const PhaseDurations phases = ActivityDetailRules::shownPhases(a, d);
        const auto shown = [](const std::optional<double>& measured, double value) {
            return measured && value > 0 ? std::optional<double>(value) : std::nullopt;
        };
        source.setTrackTimes({shown(d.movingTime, a.movingDuration), shown(d.pausedTime, phases.pause),
                              shown(d.ascentTime, phases.ascent), shown(d.descentTime, phases.descent),
                              shown(d.flatTime, phases.flat)});
    };
    follow();
    QObject::connect(&model, &ActivityDetailModel::activityChanged, film, follow);
    QObject::connect(&model, &ActivityDetailModel::derivedChanged, film, follow);
    QObject::connect(film, &FilmController::exportingChanged, &model,
                     [film, &model] { model.actionsModel().setExportingVideo(film->isExporting()); });
    QObject::connect(film, &FilmController::exportFailed, &model,
                     [&model](const QString& message) { model.actionsModel().showExportError(message); });
    QObject::connect(film, &FilmController::filmSaved, &model, [&model](const std::filesystem::path& file) {
        model.actionsModel().showSaved(QStringLiteral("Film enregistré"), file);
    });
    // The "Export" alert also closes a film made without media that could not be read.
    QObject::connect(film, &FilmController::madeWithNotice, &model,
                     [&model](const QString& message) { model.actionsModel().showExportError(message); });
    new FilmProgressOverlay(*film, &host);
    QObject::connect(film, &FilmController::filmPublished, &model, [&model](const Uuid& item, const QString& address) {
        if (model.activity().id == item)
            model.publicationModel().setFilmPublishedURL(address.toStdString());
    });
    QObject::connect(&model.actionsModel(), &ActivityActionsModel::sheetsChanged, film, [&host, &model, film, &source] {
        if (!model.actionsModel().showVideoOptions() || openFilmSheet(host))
            return;
        auto* sheet = new ActivityFilmSheet(*film, host.window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setProperty("filmHost", QVariant::fromValue(static_cast<QObject*>(&host)));
        QObject::connect(sheet, &QDialog::finished, &model, [&model] { model.actionsModel().closeSheets(); });
        source.prepareSheet();
        WindowPlacement::place(*sheet, QSize(), host.window());
        sheet->show();
    });
    return *film;
}

ActivityFilmSheet* openFilmSheet(const QWidget& host)
{
    const QWidget* window = host.window();
    for (ActivityFilmSheet* sheet : window->findChildren<ActivityFilmSheet*>())
        if (sheet->property("filmHost").value<QObject*>() == &host && sheet->isVisible())
            return sheet;
    return nullptr;
}

} // namespace corvel
