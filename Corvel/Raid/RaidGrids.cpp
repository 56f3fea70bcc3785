/*
 * Builds the two card grids of the raid screen and keeps them in step with `RaidScreenModel`. The
 * tiles are created once and only their texts change when the members change. The participant
 * chips are rebuilt whenever the draft changes, with the add button kept and placed last. Clicks
 * open a sheet whose callbacks write to the model rather than to the widgets. Both grids rely on
 * `AdaptiveGrid`, which arranges the widgets but leaves deleting dropped ones to its caller.
 */
#include "Corvel/Raid/RaidGrids.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Charts/CardGridLayout.h"
#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidParticipantEditor.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Raid/RaidSectionStyle.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/RoundedPanel.h"
#include "Corvel/Style/Style.h"

namespace corvel {
// ---- Adaptive grid

AdaptiveGrid::AdaptiveGrid(int minWidth, int spacing, QWidget* parent)
    : QWidget(parent), layout_(new CardGridLayout(this, minWidth, spacing, CardGridLayout::Columns::atMostCards))
{
}

// Replaces the whole content. Deleting a layout item doesn't delete its widget, so a widget passed
// again, like the add button, survives the swap. A widget left out stays a child of the grid, no
// longer laid out, until its owner deletes it.
void AdaptiveGrid::setItems(std::vector<QWidget*> items)
{
    // The layout lets go of the old children (deleted by their owner) and takes the new ones.
    while (QLayoutItem* item = layout_->takeAt(0))
        delete item;
    for (QWidget* w : items) {
        w->setParent(this);
        layout_->addWidget(w);
        // `setParent` hides a widget, and a child added to a parent already on screen isn't shown
        // by itself.
        w->show();
    }
}

// ---- Statistics tiles

namespace {

// Builds one tile and hands back two things: the tile as the return value, and its figure label
// through `value`, so that the caller can update the text later. The label belongs to the tile, so
// the pointer is valid only as long as the tile lives.
QWidget* statTile(std::string_view symbol, QLabel*& value, const QString& caption, QWidget* parent)
{
    auto* tile = new RoundedPanel(10, parent);
    tile->setFill(raidFaintColor(tile->palette(), 0.16));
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
    // In a narrow tile (150 points on a laptop's screen) a figure or a caption
    // goes on to a second line rather than being cut; the grid gives the tile
    // the height its width needs.
    value->setWordWrap(true);
    label->setWordWrap(true);
    texts->addWidget(value);
    texts->addWidget(label);
    // The stretch of 1 gives the texts all the width left beside the fixed icon column.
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
    // The four slots must exist before `statTile` receives references to them. Their order
    // (stages, distance, gain, moving time) is relied on by `refresh()` and `values()`.
    values_.resize(4);
    grid->setItems({statTile("point.topleft.down.to.point.bottomright.curvepath", values_[0],
                             QStringLiteral("Étapes"), grid),
                    statTile("ruler", values_[1], QStringLiteral("Distance"), grid),
                    statTile("mountain.2", values_[2], QStringLiteral("Dénivelé +"), grid),
                    statTile("stopwatch", values_[3], QStringLiteral("Temps en mouvement"), grid)});
    layout->addWidget(grid);
    connect(&model_, &RaidScreenModel::membersChanged, this, &RaidStatisticsTiles::refresh);
    // The signal only reports later changes, so the first figures are filled in here.
    refresh();
}

// Adds up first and formats once, so rounding errors don't pile up: gains of 10.4 m and 10.4 m
// give 20.8, shown as "21 m", where rounding each stage would give 20. Without members the sums
// stay at zero.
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

// Reads the texts back from the labels, so it returns exactly what is displayed, after formatting.
QStringList RaidStatisticsTiles::values() const
{
    QStringList out;
    for (QLabel* v : values_)
        out << v->text();
    return out;
}

// ---- Participants

namespace {

// A button that paints itself entirely: capsule, avatar and name. It keeps its own copy of the
// participant, so it can still paint after the draft has changed and until it is deleted. A
// changed participant therefore needs a new chip, which the grid's `refresh()` makes.
class ParticipantChip final : public QPushButton {
public:
    ParticipantChip(const RaidParticipant& participant, QWidget* parent)
        : QPushButton(parent), participant_(participant)
    {
        const QString name = QString::fromStdString(participant.name);
        // The name is painted by hand and never set as the button's text, so assistive tools need
        // it given here.
        setAccessibleName(name.isEmpty() ? QStringLiteral("Sans nom") : name);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }
    // The width equals the grid's minimum column, and the height equals the add button's, so both
    // line up in a row.
    QSize sizeHint() const override { return {130, 40}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased edge inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, raidFaintColor(palette(), underMouse() ? 0.22 : 0.14));
        // The 28-pixel avatar is centred vertically: in a chip 40 high it starts at (40 - 28) / 2
        // = 6.
        ParticipantAvatar::paint(p, QRectF(8, (height() - 28) / 2.0, 28, 28), participant_, palette());
        p.setPen(palette().color(QPalette::WindowText));
        const QString name = participant_.name.empty() ? QStringLiteral("Sans nom")
                                                       : QString::fromStdString(participant_.name);
        // Text starts at 44, after margin, avatar and gap, and 8 more are kept free on the right,
        // hence 52. A chip 130 wide leaves 78 for the name, and a longer one is cut with an
        // ellipsis.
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
    // Made once, before the first `refresh()`, which puts it into the grid. It isn't listed in
    // `chips_`, so no rebuild deletes it.
    add_ = new QPushButton(Icons::named("plus", Style::tintColor(palette())), QStringLiteral("Ajouter"), grid_);
    add_->setObjectName(QStringLiteral("raidAddParticipant"));
    add_->setFlat(true);
    add_->setMinimumHeight(40);
    add_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 20px; background: rgba(128,128,128,38); }"));
    connect(add_, &QPushButton::clicked, this, &RaidParticipantsGrid::beginAddParticipant);
    connect(&model_, &RaidScreenModel::draftChanged, this, &RaidParticipantsGrid::refresh);
    refresh();
}

// Rebuilds all chips from the draft instead of comparing old and new. `deleteLater` keeps the old
// chips alive until control returns to the event loop, so `setItems` can still take them out of
// the layout first.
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
        // The id is copied because `participant` refers into the draft, which may have changed by
        // the time of a click.
        const Uuid id = participant.id;
        connect(chip, &QPushButton::clicked, this, [this, id] { editParticipant(id); });
        chips_.push_back(chip);
        items.push_back(chip);
    }
    // Added after the chips, so it stays last, and is the only item when there are no
    // participants.
    items.push_back(add_);
    grid_->setItems(std::move(items));
}

// Opens the editor on a blank participant that already has its own random id. Nothing reaches the
// draft until the editor calls back. The removal callback is left empty, as there is nothing to
// remove yet.
void RaidParticipantsGrid::beginAddParticipant()
{
    // The sheet doesn't block, so the model may be destroyed while it is open. The guarded pointer
    // then turns null and the callback does nothing.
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

// Looks the participant up by id at the moment of the click, so the sheet starts from the current
// draft rather than the chip's copy. An id no longer in the draft opens nothing.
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
    // The sheet deletes itself when closed, so receivers mustn't keep this bare pointer beyond
    // that.
    emit editorOpened(editor);
}

} // namespace corvel
