/*
 * Builds the sections of the raid page as Qt widgets around one shared RaidScreenModel: cover,
 * title block, statistics tiles, participants, map card, stage list and notes. Edits travel one
 * way, from a widget into the model's setters, and come back as model signals on which a section
 * rereads the model and redraws itself. The name, place, notes, cover and participants come from
 * the draft, while the dates come from the stored raid and the tiles and stage rows from the
 * members. The model is held by reference, so it has to outlive the sections; callbacks handed to
 * editors and to the map check a QPointer first. In the stage list, painting, tooltips and clicks
 * share the same rectangle functions and the same hovered row, so a change to one must suit the
 * others.
 */
#include "Corvel/Raid/RaidSections.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <cmath>

#include "Corvel/Charts/CardGridLayout.h"
#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/MapWidget/MapWheelGuard.h"
#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidParticipantEditor.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Raid/RaidStageLayoutSheet.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Formatters.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/RoundedPanel.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelRender/Pages/RaidSite.h"

namespace corvel {
namespace {

// The given alpha replaces whatever alpha the secondary colour had rather than multiplying it:
// 0.12 gives a fill that is 12 % opaque. The palette is passed in at each call, so a fill made
// while painting uses the palette of that moment.
QColor faint(const QPalette& palette, double alpha)
{
    QColor c = Style::secondaryColor(palette);
    c.setAlphaF(float(alpha));
    return c;
}

// One label followed by space-separated patterns in parentheses, the form Qt's file dialogs parse.
// A further format goes inside the parentheses with the others.
QString imageFilter()
{
    return QStringLiteral("Images (*.jpg *.jpeg *.png *.heic *.webp *.tif *.tiff *.bmp *.gif)");
}

} // namespace

// ---- Cover

RaidCoverView::RaidCoverView(RaidScreenModel& model, QWidget* parent)
    : QWidget(parent), model_(model), panel_(std::make_shared<FileDialogOpenPanel>(this)),
      add_(new QPushButton(this)), menu_(new QToolButton(this))
{
    // The invitation button and the menu button both exist from the start; refresh shows one and
    // hides the other. The closing call to refresh is needed because draftChanged has not fired
    // yet for the draft that is already there.
    setObjectName(QStringLiteral("raidCover"));
    add_->setObjectName(QStringLiteral("raidAddCover"));
    add_->setText(QStringLiteral("Ajouter une photo de couverture"));
    add_->setAccessibleName(add_->text());
    add_->setIcon(Icons::named("photo.badge.plus", Style::secondaryColor(palette())));
    add_->setFlat(true);
    add_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    add_->setCursor(Qt::PointingHandCursor);
    Style::setTextColor(*add_, Style::secondaryColor(palette()));
    connect(add_, &QPushButton::clicked, this, &RaidCoverView::pickCover);

    menu_->setObjectName(QStringLiteral("raidCoverMenu"));
    menu_->setAccessibleName(QStringLiteral("Photo de couverture"));
    menu_->setIcon(Icons::named("ellipsis.circle.fill", QColor(255, 255, 255)));
    menu_->setIconSize(QSize(24, 24));
    menu_->setAutoRaise(true);
    // The button has no action of its own, so a press opens the menu at once; the style sheet
    // below also removes the small arrow Qt would draw for it.
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,84); border-radius: 14px; }"
                                        "QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(menu_);
    menu->addAction(QStringLiteral("Changer la photo…"), this, &RaidCoverView::pickCover);
    menu->addAction(QStringLiteral("Retirer la photo"), this, [this] { model_.removeCover(); });
    menu_->setMenu(menu);
    connect(&model_, &RaidScreenModel::draftChanged, this, &RaidCoverView::refresh);
    refresh();
}

// Serves both the first choice and a replacement. Only the first chosen file counts, and an empty
// list leaves the cover as it is. Nothing is redrawn here: the new picture appears when
// draftChanged runs refresh.
void RaidCoverView::pickCover()
{
    const auto files = panel_->chooseFiles(QStringLiteral("Photo de couverture"), {imageFilter()});
    if (!files.empty())
        model_.importCover(QString::fromStdString(files.front().string()));
}

void RaidCoverView::refresh()
{
    // Cleared first, so that removing the cover also drops the old picture. Bytes that cannot be
    // decoded leave the image null too, and the view then looks as it does without a cover.
    image_ = QImage();
    if (const auto& bytes = model_.draft().coverImageData)
        image_ = QImage::fromData(bytes->data(), static_cast<int>(bytes->size()));
    const bool shown = !image_.isNull();
    // Without a picture: the label on a 24-point padding above and below.
    setFixedHeight(shown ? 200 : 24 + add_->sizeHint().height() + 24);
    add_->setVisible(!shown);
    menu_->setVisible(shown);
    // Called by hand because going from one picture to another keeps the height at 200, so Qt
    // sends no resize event, yet the menu button still has to be sized and placed. The handler
    // never reads its event, which is why null will do.
    resizeEvent(nullptr);
    update();
}

// The invitation covers the whole view, so a click anywhere on it opens the file choice; the menu
// button sits 10 pixels from the top and right edges. Both are placed even while hidden, so either
// can be shown later without moving.
void RaidCoverView::resizeEvent(QResizeEvent*)
{
    add_->setGeometry(rect());
    menu_->adjustSize();
    menu_->move(width() - menu_->width() - 10, 10);
}

void RaidCoverView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    if (image_.isNull()) {
        p.fillPath(clip, faint(palette(), 0.12));
        return;
    }
    p.setClipPath(clip);
    // Fills the view and crops the overflow evenly. A 4000 × 3000 picture in a view of 800 × 200
    // scales to 800 × 600 and is drawn at y = (200 - 600) / 2 = -200, so 200 pixels are cut above
    // and below. The clip set before this keeps the corners round.
    const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                       scaled.height()),
                image_);
}

// ---- Title block

RaidTitleBlock::RaidTitleBlock(RaidScreenModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    auto* flag = new QLabel(this);
    flag->setPixmap(Icons::named("flag.2.crossed.fill", Style::tintColor(palette())).pixmap(28, 28));
    nameRow->addWidget(flag);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("raidName"));
    name_->setPlaceholderText(QStringLiteral("Nom du raid"));
    name_->setAccessibleName(QStringLiteral("Nom du raid"));
    name_->setFrame(false);
    name_->setFont(Style::systemFont(24, QFont::Bold));
    name_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    nameRow->addWidget(name_, 1);
    column->addLayout(nameRow);
    place_ = new QLineEdit(this);
    place_->setObjectName(QStringLiteral("raidPlace"));
    place_->setPlaceholderText(QStringLiteral("Lieu / région (facultatif)"));
    place_->setAccessibleName(QStringLiteral("Lieu / région (facultatif)"));
    place_->setFrame(false);
    place_->setFont(Style::systemFont(15));
    place_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    Style::setTextColor(*place_, Style::secondaryColor(palette()));
    column->addWidget(place_);
    dates_ = new QLabel(this);
    dates_->setObjectName(QStringLiteral("raidDates"));
    Style::setTextColor(*dates_, Style::secondaryColor(palette()));
    column->addWidget(dates_);

    // textEdited fires for typing but not for setText, so the texts that refresh puts into the
    // fields are not sent back to the model as edits. Typing only changes the draft; Return asks
    // the model to save it.
    connect(name_, &QLineEdit::textEdited, &model_, &RaidScreenModel::setDraftName);
    connect(place_, &QLineEdit::textEdited, &model_, &RaidScreenModel::setDraftPlace);
    connect(name_, &QLineEdit::returnPressed, &model_, &RaidScreenModel::saveDraftIfChanged);
    connect(place_, &QLineEdit::returnPressed, &model_, &RaidScreenModel::saveDraftIfChanged);
    // A name longer than the field is read from its start once it is left,
    // not from where the cursor was.
    for (QLineEdit* field : {name_, place_})
        connect(field, &QLineEdit::editingFinished, field, [field] {
            // editingFinished also comes on Return, when the field still has the focus; the cursor
            // then stays where the user put it.
            if (!field->hasFocus())
                field->setCursorPosition(0);
        });
    connect(&model_, &RaidScreenModel::draftChanged, this, &RaidTitleBlock::refresh);
    connect(&model_, &RaidScreenModel::raidChanged, this, &RaidTitleBlock::refresh);
    refresh();
}

// Runs on each draft change, including those caused by typing in these very fields. Setting a text
// only when it differs is what keeps the cursor in place during typing, and a field with the focus
// is never scrolled back to its start. A missing place counts as an empty text.
void RaidTitleBlock::refresh()
{
    const Raid& draft = model_.draft();
    const QString name = QString::fromStdString(draft.name);
    // A text set from outside shows its start (setText puts the cursor at its end).
    if (name_->text() != name) {
        name_->setText(name);
        if (!name_->hasFocus())
            name_->setCursorPosition(0);
    }
    const QString place = QString::fromStdString(draft.place.value_or(""));
    if (place_->text() != place) {
        place_->setText(place);
        if (!place_->hasFocus())
            place_->setCursorPosition(0);
    }
    // The dates follow the stored raid, not the draft.
    const Raid* stored = model_.raid();
    // Without a stored raid, or without a date range for it, the label is hidden rather than left
    // with an old text.
    const auto span = stored ? raidDateRangeText(*stored) : std::nullopt;
    dates_->setVisible(span.has_value());
    if (span)
        dates_->setText(QStringLiteral("📅  ") + *span);
}

// ---- Adaptive grid

AdaptiveGrid::AdaptiveGrid(int minWidth, int spacing, QWidget* parent)
    : QWidget(parent), layout_(new CardGridLayout(this, minWidth, spacing, CardGridLayout::Columns::atMostCards))
{
}

// Replaces the whole content in the order given. Deleting a layout item frees only the layout's
// entry, not the widget in it, so a widget may be passed again on the next call, as the
// participants' add button is.
void AdaptiveGrid::setItems(std::vector<QWidget*> items)
{
    // The layout lets go of the old children (deleted by their owner) and takes the new ones.
    while (QLayoutItem* item = layout_->takeAt(0))
        delete item;
    for (QWidget* w : items) {
        // Qt hides a widget when it gets a new parent, and a child created under a parent that is
        // already visible stays hidden as well, hence the show after adding it.
        w->setParent(this);
        layout_->addWidget(w);
        w->show();
    }
}

// ---- Statistics tiles

namespace {

// Builds one tile, a symbol beside a large value over a small caption, and hands the value label
// back through the reference so that the caller can fill it later. The label starts out empty; the
// tile owns it, the caller only keeps the pointer.
QWidget* statTile(std::string_view symbol, QLabel*& value, const QString& caption, QWidget* parent)
{
    auto* tile = new RoundedPanel(10, parent);
    tile->setFill(faint(tile->palette(), 0.16));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(tile);
    icon->setPixmap(Icons::named(symbol, Style::tintColor(tile->palette())).pixmap(22, 22));
    icon->setFixedWidth(22);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    value = new QLabel(tile);
    value->setFont(Style::systemFont(17, QFont::DemiBold));
    auto* label = new QLabel(caption, tile);
    QFont small = Style::captionFont();
    small.setPointSizeF(small.pointSizeF() - 1);
    label->setFont(small);
    Style::setTextColor(*label, Style::secondaryColor(tile->palette()));
    texts->addWidget(value);
    texts->addWidget(label);
    row->addLayout(texts, 1);
    return tile;
}

} // namespace

RaidStatisticsTiles::RaidStatisticsTiles(RaidScreenModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("raidTiles"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new AdaptiveGrid(150, 12, this);
    // The slots must exist before the tiles are built, since statTile writes its label straight
    // into them. Their order, 0 to 3, is the one refresh and values rely on.
    values_.resize(4);
    grid->setItems({statTile("point.topleft.down.to.point.bottomright.curvepath", values_[0],
                             QStringLiteral("Étapes"), grid),
                    statTile("ruler", values_[1], QStringLiteral("Distance"), grid),
                    statTile("mountain.2", values_[2], QStringLiteral("Dénivelé +"), grid),
                    statTile("stopwatch", values_[3], QStringLiteral("Temps en mouvement"), grid)});
    layout->addWidget(grid);
    connect(&model_, &RaidScreenModel::membersChanged, this, &RaidStatisticsTiles::refresh);
    refresh();
}

// Adds up the members afresh each time instead of keeping running totals, so a removed stage needs
// no correction. Two stages with distances 12000 and 8000 hand 20000 to raidDistanceText; with no
// stage the count reads 0 and the formatters receive 0.
void RaidStatisticsTiles::refresh()
{
    double distance = 0, gain = 0, moving = 0;
    for (const ActivitySummary& m : model_.members()) {
        distance += m.distance;
        gain += m.elevationGain;
        moving += m.movingDuration;
    }
    values_[0]->setText(QString::number(model_.members().size()));
    values_[1]->setText(raidDistanceText(distance));
    values_[2]->setText(raidGainText(gain));
    // The stored moving times added up, as the statistics and the library
    // add them: the pause rule's moving time is another figure.
    values_[3]->setText(raidDurationText(moving));
    for (int i = 0; i < 4; ++i)
        values_[std::size_t(i)]->setObjectName(QStringLiteral("raidTileValue%1").arg(i));
}

// The texts as displayed, already formatted, in tile order: stage count, distance, elevation gain,
// moving time.
QStringList RaidStatisticsTiles::values() const
{
    QStringList out;
    for (QLabel* v : values_)
        out << v->text();
    return out;
}

// ---- Participants

namespace {

// A capsule with avatar and name that paints itself entirely. It keeps its own copy of the
// participant, so it can still be painted after the draft's list has changed, and it never
// updates: RaidParticipantsGrid makes new chips instead.
class ParticipantChip final : public QPushButton {
public:
    ParticipantChip(const RaidParticipant& participant, QWidget* parent)
        : QPushButton(parent), participant_(participant)
    {
        const QString name = QString::fromStdString(participant.name);
        setAccessibleName(name.isEmpty() ? QStringLiteral("Sans nom") : name);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }
    // The width equals the minimum column width the participants grid is created with, and the
    // height that of its add button, so chips and button line up in a row.
    QSize sizeHint() const override { return {130, 40}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side keeps the smoothed edge of the capsule inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, faint(palette(), underMouse() ? 0.22 : 0.14));
        ParticipantAvatar::paint(p, QRectF(8, (height() - 28) / 2.0, 28, 28), participant_, palette());
        p.setPen(palette().color(QPalette::WindowText));
        const QString name = participant_.name.empty() ? QStringLiteral("Sans nom")
                                                       : QString::fromStdString(participant_.name);
        // The text starts after 8 pixels of margin, the 28 of the avatar and a gap of 8, at 44;
        // taking 52 off the width leaves 8 free on the right. A chip 130 wide has 78 pixels for
        // the name, and a longer one is elided.
        const QRect text(8 + 28 + 8, 0, width() - 52, height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(name, Qt::ElideRight, text.width()));
    }

private:
    RaidParticipant participant_;
};

} // namespace

RaidParticipantsGrid::RaidParticipantsGrid(RaidScreenModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("raidParticipants"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    grid_ = new AdaptiveGrid(130, 8, this);
    layout->addWidget(grid_);
    // Created once and kept out of chips_, so refresh can delete the chips and put this same
    // button back behind the new ones.
    add_ = new QPushButton(Icons::named("plus", Style::tintColor(palette())), QStringLiteral("Ajouter"), grid_);
    add_->setObjectName(QStringLiteral("raidAddParticipant"));
    add_->setFlat(true);
    add_->setMinimumHeight(40);
    add_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 20px; background: rgba(128,128,128,38); }"));
    connect(add_, &QPushButton::clicked, this, &RaidParticipantsGrid::beginAddParticipant);
    connect(&model_, &RaidScreenModel::draftChanged, this, &RaidParticipantsGrid::refresh);
    refresh();
}

// Rebuilds all chips from the draft, in its order, with the add button last. The old chips go
// through deleteLater, so a chip whose click is still being handled is not destroyed under its own
// event; chips_ is emptied at once so that none is scheduled twice.
void RaidParticipantsGrid::refresh()
{
    for (QWidget* chip : chips_)
        chip->deleteLater();
    chips_.clear();
    std::vector<QWidget*> items;
    int i = 0;
    for (const RaidParticipant& participant : model_.draft().participants) {
        auto* chip = new ParticipantChip(participant, grid_);
        chip->setObjectName(QStringLiteral("raidParticipant%1").arg(i++));
        // The id is copied into the click handler. A reference into the draft's list could dangle
        // after the next change, whereas the id is looked up again when the chip is clicked.
        const Uuid id = participant.id;
        connect(chip, &QPushButton::clicked, this, [this, id] { editParticipant(id); });
        chips_.push_back(chip);
        items.push_back(chip);
    }
    items.push_back(add_);
    grid_->setItems(std::move(items));
}

// Opens the editor on a blank participant with a fresh random id. The model learns of the
// participant only through the callback, so an editor closed without calling it adds nothing. The
// empty argument stands where editParticipant passes its removal callback: there is nothing to
// remove yet.
void RaidParticipantsGrid::beginAddParticipant()
{
    // The editor hangs on the window rather than on this section and frees itself when closed, so
    // it may outlast the model. The callback therefore holds a QPointer, which turns null when the
    // model is destroyed, and then does nothing.
    QPointer<RaidScreenModel> model(&model_);
    auto* editor = new RaidParticipantEditor(
        RaidParticipant{Uuid::random(), "", std::nullopt},
        [model](RaidParticipant p) {
            if (model)
                model->addParticipant(std::move(p));
        },
        {}, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    emit editorOpened(editor);
}

// Looks the participant up in the draft as it is now; an id that is no longer there opens nothing.
// Saving replaces and removing deletes through the model, whose draftChanged then rebuilds the
// chips.
void RaidParticipantsGrid::editParticipant(const Uuid& participantId)
{
    const auto& participants = model_.draft().participants;
    auto found = std::find_if(participants.begin(), participants.end(),
                              [&](const RaidParticipant& p) { return p.id == participantId; });
    if (found == participants.end())
        return;
    QPointer<RaidScreenModel> model(&model_);
    auto* editor = new RaidParticipantEditor(
        *found,
        [model](RaidParticipant p) {
            if (model)
                model->replaceParticipant(p);
        },
        [model, participantId] {
            if (model)
                model->removeParticipant(participantId);
        },
        window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    emit editorOpened(editor);
}

// ---- Map card

RaidMapCard::RaidMapCard(RaidScreenModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("raidMapCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    area_ = new QStackedWidget(this);
    layout->addWidget(area_);
    loading_ = new QWidget(area_);
    auto* loadingLayout = new QVBoxLayout(loading_);
    auto* bar = new QProgressBar(loading_);
    // Equal minimum and maximum make Qt show a busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    loadingLayout->addWidget(bar, 0, Qt::AlignCenter);
    loading_->setMinimumHeight(320);
    empty_ = new ContentUnavailableView("map", QStringLiteral("Aucune trace"),
                                        QStringLiteral("Les étapes de ce raid n'ont pas de données GPS."), area_);
    empty_->setObjectName(QStringLiteral("raidMapEmpty"));
    empty_->setMinimumHeight(320);
    // A click on a track reaches the model through a QPointer, since the map keeps this callback
    // for as long as it lives.
    QPointer<RaidScreenModel> owner(&model_);
    map_ = new TrackMapView([owner](Uuid id) {
        if (owner)
            owner->inspectStage(id);
    }, {}, area_);
    map_->setObjectName(QStringLiteral("raidMap"));
    map_->setFixedHeight(360);
    area_->addWidget(loading_);
    area_->addWidget(empty_);
    area_->addWidget(map_);

    // The full-window map: the shell's in the main window, the raid screen's in a raid window.
    MapFullscreenButton* fullscreen = nullptr;
    // Without a window model there is nothing to hold the full-window state, so the control
    // cluster gets a null button.
    if (model_.window()) {
        fullscreen = new MapFullscreenButton(map_);
        fullscreen->setObjectName(QStringLiteral("raidMapFullscreen"));
        connect(fullscreen, &QToolButton::clicked, this,
                [this] { model_.window()->setFullscreenRaidId(model_.raidId()); });
    }
    controls_ = new MapControlCluster(Qt::Horizontal, fullscreen, map_);
    controls_->move(8, 8);
    // The controls float on the map instead of sitting in a layout, so this filter is what tells
    // the card that the map's width has changed.
    map_->installEventFilter(this);
    // The raid screen scrolls: its map keeps the activity map's wheel rule.
    new MapWheelGuard(*map_);
    // The handlers below keep a reference to these settings, which must outlive the card. They
    // only store the choice; the map itself changes when one of the model signals connected at the
    // end runs refresh.
    Settings& defaults = model_.services().defaults();
    connect(controls_->layerPicker(), &LayerPicker::layerChosen, &model_, &RaidScreenModel::setLayer);
    connect(controls_->colorControl(), &TrackColorControl::modeChosen, this, [&defaults](TrackColorMode m) {
        defaults.set(PreferenceKeys::trackColorMode, std::string(rawValue(m)));
    });
    connect(controls_->slopeControl(), &SlopeOverlayControl::enabledChanged, this,
            [&defaults](bool on) { defaults.set(PreferenceKeys::slopeOverlayEnabled, on); });
    connect(controls_->slopeControl(), &SlopeOverlayControl::opacityChanged, this,
            [&defaults](double o) { defaults.set(PreferenceKeys::slopeOverlayOpacity, o); });
    connect(&model_, &RaidScreenModel::tracksChanged, this, &RaidMapCard::refresh);
    connect(&model_, &RaidScreenModel::layerChanged, this, &RaidMapCard::refresh);
    connect(&model_, &RaidScreenModel::settingsChanged, this, &RaidMapCard::refresh);
    refresh();
}

void RaidMapCard::setTileSource(TrackMapView::TileSource source) { map_->setTileSource(std::move(source)); }

QWidget* RaidMapCard::currentArea() const { return area_->currentWidget(); }

// Shows one of three pages, and the order of the tests matters: while loading, an empty track list
// must not yet be reported as a raid without GPS data. The early returns leave the map with its
// earlier inputs, and it gets the current ones when its page is next shown.
void RaidMapCard::refresh()
{
    if (model_.isLoadingMap()) {
        area_->setCurrentWidget(loading_);
        return;
    }
    if (model_.tracks().empty()) {
        area_->setCurrentWidget(empty_);
        return;
    }
    area_->setCurrentWidget(map_);
    const Settings& defaults = model_.services().defaults();
    TrackMapView::Inputs inputs;
    inputs.tracks = model_.tracks();
    inputs.layer = model_.layer();
    inputs.proxy = &proxy_;
    // The map fits the stages again whenever the set of stages changes.
    std::string fit;
    for (const auto& t : inputs.tracks)
        fit += t.activityId.toString();
    inputs.fitTrigger = fit;
    // An opacity of 0 is how the overlay is switched off for the map. The slope control below
    // receives the stored opacity in either case, so switching the overlay off does not lose the
    // value.
    inputs.slopeOverlayOpacity = defaults.value(PreferenceKeys::slopeOverlayEnabled)
                                     ? defaults.value(PreferenceKeys::slopeOverlayOpacity)
                                     : 0;
    map_->apply(inputs);
    controls_->setLayer(model_.layer());
    controls_->colorControl()->setMode(model_.colorMode());
    controls_->slopeControl()->setValues(defaults.value(PreferenceKeys::slopeOverlayEnabled),
                                         defaults.value(PreferenceKeys::slopeOverlayOpacity));
    // Repeated here because the values just set may change the cluster's size, and no resize of
    // the map would follow from that.
    placeControls();
}

// Right-aligned with a margin of 8: a cluster 220 wide on a map 800 wide goes to x = 572. On a map
// 200 wide the sum gives -28, so the lower bound of 8 keeps the left end of the cluster visible.
void RaidMapCard::placeControls()
{
    controls_->adjustSize();
    controls_->move(std::max(8, map_->width() - controls_->width() - 8), 8);
}

// Only watches: the base class result is returned, so the map still handles its own resize. Its
// width is already the new one when this event arrives.
bool RaidMapCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == map_ && event->type() == QEvent::Resize)
        placeControls();
    return QWidget::eventFilter(watched, event);
}

// ---- Stages

RaidStagesModel::RaidStagesModel(RaidScreenModel& model, QObject* parent) : QAbstractListModel(parent), model_(model)
{
    // The rows are read straight from the model's members and no copy is kept, so a change of
    // members is announced as a full reset; views must drop the indexes they held.
    connect(&model_, &RaidScreenModel::membersChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

// A flat list: a valid parent is one of the rows, and rows have no children.
int RaidStagesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(model_.members().size());
}

QString RaidStagesModel::subtitle(const ActivitySummary& stage)
{
    return raidDayText(stage.startDate) + QStringLiteral(" · ") + raidDistanceText(stage.distance) +
           QStringLiteral(" · ") + Formatters::rowElevationGain(stage.elevationGain);
}

// Rows outside the members give an empty value instead of an access past the end; an invalid
// index, whose row is -1, is caught here too. The id travels as text, and the list and its
// delegate parse it back.
QVariant RaidStagesModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= rowCount())
        return {};
    const ActivitySummary& stage = model_.members()[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(stage.title);
    case idRole: return QString::fromStdString(stage.id.toString());
    case subtitleRole: return subtitle(stage);
    // The symbol name is converted with its explicit length, as a string view need not end in a
    // zero byte.
    case symbolRole: return QString::fromUtf8(symbolName(stage.activityType).data(),
                                              qsizetype(symbolName(stage.activityType).size()));
    // Counted from one, so row 0 carries the badge "J1".
    case numberRole: return index.row() + 1;
    default: return {};
    }
}

namespace {

// Draws a stage row and nothing more: clicks and tooltips are handled by RaidStagesList, which
// tests the same rectangles. The hovered row is asked of the list, so a change of hover only needs
// a repaint.
class StageRowDelegate final : public QStyledItemDelegate {
public:
    StageRowDelegate(RaidStagesList& list) : QStyledItemDelegate(&list), list_(list) {}

    // RaidStagesList::sizeHint multiplies by this same 58; the two must change together, or the
    // list would cut off rows or leave a gap.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 58}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Three pixels off the top and bottom leave a gap of six between neighbouring backgrounds.
        // The button rectangles further down are still worked out from the full option.rect,
        // because the click tests use the full row as well.
        const QRect row = option.rect.adjusted(0, 3, 0, -3);
        QPainterPath back;
        back.addRoundedRect(QRectF(row), 8, 8);
        p->fillPath(back, faint(option.palette, list_.hoveredRow() == index.row() ? 0.16 : 0.08));
        const QColor tint = Style::tintColor(option.palette);
        // "J1" in its circle.
        const QRectF badge(row.left() + 8, row.center().y() - 17, 34, 34);
        QColor badgeFill = tint;
        badgeFill.setAlphaF(0.15f);
        p->setPen(Qt::NoPen);
        p->setBrush(badgeFill);
        p->drawEllipse(badge);
        QFont bold = Style::captionFont();
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(option.palette.color(QPalette::WindowText));
        p->drawText(badge, Qt::AlignCenter, QStringLiteral("J%1").arg(index.data(RaidStagesModel::numberRole).toInt()));
        const QIcon icon = Icons::named(index.data(RaidStagesModel::symbolRole).toString().toStdString(), tint);
        icon.paint(p, QRect(int(badge.right()) + 12, row.center().y() - 10, 20, 20));
        // Behind the badge come a gap of 12, a 24-pixel column for the symbol and another 12. In a
        // row starting at 0 the badge ends at 42 and the text starts at 90; with the thumbnail at
        // 441 its width is 441 - 8 - 90 = 343.
        const int textLeft = int(badge.right()) + 12 + 24 + 12;
        const QRect remove = RaidStagesList::removeButtonRect(option.rect);
        const QRect thumbnail = RaidStagesList::layoutButtonRect(option.rect);
        const int textWidth = thumbnail.left() - 8 - textLeft;
        p->setFont(option.font);
        p->drawText(QRect(textLeft, row.top() + 8, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
        p->setFont(Style::captionFont());
        p->setPen(Style::secondaryColor(option.palette));
        p->drawText(QRect(textLeft, row.top() + 28, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(RaidStagesModel::subtitleRole).toString());
        // The stage's film layout, with the pencil over its bottom-trailing corner.
        const RaidStageLayouts& layouts = list_.screenModel().stageLayouts();
        const auto id = Uuid::parse(index.data(RaidStagesModel::idRole).toString().toStdString());
        const double aspect = layouts.aspect();
        paintLayoutThumbnail(*p, QRectF(thumbnail), layouts.layoutForStage(id.value_or(Uuid())), aspect);
        // The picture may fill only part of its button, depending on the format, so the pencil
        // follows the picture's own frame. It starts 9 pixels inside the corner and is 16 wide, so
        // it sticks out by 7.
        const QRectF frame = layoutThumbnailFrame(QRectF(thumbnail), aspect);
        const QRectF pencil(frame.right() - 9, frame.bottom() - 9, 16, 16);
        p->setPen(Qt::NoPen);
        p->setBrush(Qt::white);
        p->drawEllipse(pencil.adjusted(2, 2, -2, -2));
        Icons::named("pencil.circle.fill", tint).paint(p, pencil.toAlignedRect());
        if (list_.hoveredRow() == index.row())
            Icons::named("minus.circle.fill", Style::secondaryColor(option.palette)).paint(p, remove);
        p->restore();
    }

private:
    RaidStagesList& list_;
};

} // namespace

RaidStagesList::RaidStagesList(RaidScreenModel& model, std::function<void(const Uuid&)> openWindow, QWidget* parent)
    : QListView(parent), model_(model), rows_(model), openWindow_(std::move(openWindow))
{
    setObjectName(QStringLiteral("raidStages"));
    setModel(&rows_);
    setItemDelegate(new StageRowDelegate(*this));
    // Without tracking, Qt reports mouse moves only while a button is held, and no row would ever
    // become hovered.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // The list does not scroll by itself: its size hint is tall enough for all rows, and the page
    // around it does the scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    // After a reset the old row number may belong to another stage, so the hover is forgotten, and
    // the new row count changes the height the layout has to grant.
    connect(&rows_, &QAbstractItemModel::modelReset, this, [this] {
        hovered_.reset();
        updateGeometry();
    });
    // The pictures follow a saved layout and the raid film's format.
    connect(&model_.stageLayouts(), &RaidStageLayouts::layoutsChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&model_, &RaidScreenModel::settingsChanged, viewport(), qOverload<>(&QWidget::update));
}

// Lies 12 pixels left of the remove button's place, which stays reserved even while that button is
// not drawn, so nothing shifts on hover. For a row from x = 0 to 599 the remove button starts at
// 569 and this one at 441; a row 58 high gives it a height of 40.
QRect RaidStagesList::layoutButtonRect(const QRect& row)
{
    const QRect remove = removeButtonRect(row);
    return QRect(remove.left() - 12 - 116, row.top() + 9, 116, row.height() - 18);
}

// Tooltips are handled at the viewport because the event position is then in the coordinates that
// indexAt and visualRect use. Elsewhere in a row the old tip is hidden, so it does not linger once
// the pointer has left a button.
bool RaidStagesList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpTextAt(help->pos());
        if (!text.isEmpty())
            QToolTip::showText(help->globalPos(), text, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

QString RaidStagesList::helpTextAt(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return {};
    const QRect row = visualRect(index);
    if (layoutButtonRect(row).contains(position))
        return QStringLiteral("Modifier la disposition (profil / photos) de cette étape");
    // The remove button is there only while its row is under the pointer.
    if (hovered_ == index.row() && removeButtonRect(row).contains(position))
        return QStringLiteral("Retirer cette étape du raid");
    return {};
}

// The full height of all rows, for instance 232 for four stages and 0 for none. The minimum is the
// same, so a layout does not squeeze the list and hide rows that no scroll bar could reach.
QSize RaidStagesList::sizeHint() const { return {300, rows_.rowCount() * 58}; }
QSize RaidStagesList::minimumSizeHint() const { return sizeHint(); }

// Static and derived from the row alone, so painting, tooltips and clicks get the same square: 22
// pixels wide, vertically centred, near the right edge.
QRect RaidStagesList::removeButtonRect(const QRect& row)
{
    return QRect(row.right() - 8 - 22, row.center().y() - 11, 22, 22);
}

void RaidStagesList::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const std::optional<int> row = index.isValid() ? std::optional(index.row()) : std::nullopt;
    // Repaints only when the pointer enters another row or leaves the rows, not on each move. The
    // whole viewport is updated because the row left behind has to lose its highlight too.
    if (row != hovered_) {
        hovered_ = row;
        viewport()->update();
    }
    QListView::mouseMoveEvent(event);
}

void RaidStagesList::leaveEvent(QEvent* event)
{
    hovered_.reset();
    viewport()->update();
    QListView::leaveEvent(event);
}

// A left click does one of three things, tested in this order: remove the stage, open its layout
// editor, or inspect it when it hits neither button. The id is copied out first, since removing a
// stage can reset the rows and make the index invalid.
void RaidStagesList::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        // The parse result is used without a check because the text comes from the row's own id,
        // written by toString in RaidStagesModel::data.
        const Uuid id = *Uuid::parse(index.data(RaidStagesModel::idRole).toString().toStdString());
        // The remove button takes clicks only while its row is under the pointer.
        if (hovered_ == index.row() && removeButtonRect(visualRect(index)).contains(event->position().toPoint())) {
            model_.removeStage(id);
        } else if (layoutButtonRect(visualRect(index)).contains(event->position().toPoint())) {
            const auto& members = model_.members();
            const auto stage = std::find_if(members.begin(), members.end(),
                                            [&id](const ActivitySummary& m) { return m.id == id; });
            // The editor takes the whole summary, not the id, so the stage is looked up among the
            // members; if it is not there, the click does nothing.
            if (stage != members.end())
                model_.stageLayouts().openStageLayoutEditor(*stage);
        } else {
            model_.inspectStage(id);
        }
    }
    QListView::mouseReleaseEvent(event);
}

// openWindow_ may be empty; a double click then gets only the list view's standard handling.
void RaidStagesList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && openWindow_)
        openWindow_(*Uuid::parse(index.data(RaidStagesModel::idRole).toString().toStdString()));
    QListView::mouseDoubleClickEvent(event);
}

void RaidStagesList::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    // The id is taken before the menu opens and copied into both actions, so they still mean the
    // same stage if the rows are reset while the menu is up. exec returns only once the menu has
    // closed, which is why the menu can live on the stack.
    const Uuid id = *Uuid::parse(index.data(RaidStagesModel::idRole).toString().toStdString());
    QMenu menu(this);
    menu.addAction(Icons::named("arrow.up.right.square"), QStringLiteral("Ouvrir l'étape"), this,
                   [this, id] { model_.navigation().setListSelection({id}); });
    menu.addSeparator();
    menu.addAction(Icons::named("minus.circle"), QStringLiteral("Retirer du raid"), this,
                   [this, id] { model_.removeStage(id); });
    menu.exec(event->globalPos());
}

// ---- Notes

RaidNotesEditor::RaidNotesEditor(RaidScreenModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("raidNotes"));
    editor_->setAccessibleName(QStringLiteral("Notes"));
    editor_->setMinimumHeight(90);
    editor_->setMaximumHeight(180);
    // Filled before textChanged is connected, so loading the notes does not count as an edit.
    editor_->setPlainText(QString::fromStdString(model_.draft().notes.value_or("")));
    layout->addWidget(editor_);
    // Unlike a line edit's textEdited, this signal also fires for texts set by code. The
    // comparison in the draftChanged handler ends the round trip: after typing, the draft already
    // matches the editor, so the text is not set again and the cursor stays put.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { model_.setDraftNotes(editor_->toPlainText()); });
    connect(&model_, &RaidScreenModel::draftChanged, this, [this] {
        const QString notes = QString::fromStdString(model_.draft().notes.value_or(""));
        if (editor_->toPlainText() != notes)
            editor_->setPlainText(notes);
    });
}

} // namespace corvel
