/*
 * Builds two collapsible sections of the route screen, the metric cards and the notes editor. Each
 * listens to the models and answers their signals with a full refresh(), so its state is read
 * afresh rather than changed in steps. The info section throws its cards away and makes new ones;
 * the notes section keeps its editor and passes text both ways between it and the header model's
 * draft.
 */
#include "Corvel/Route/RouteInfoNotesViews.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Charts/CardGridLayout.h"
#include "Corvel/Charts/MetricCard.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteSection.h"
#include "Corvel/Route/RouteHeaderModel.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"

namespace corvel {

namespace {
// The card's icon name picks the colour; a name other than the three tested gets the last one.
QColor cardTint(const std::string& icon)
{
    if (icon == "ruler")
        return QColor(0, 122, 255);
    if (icon == "arrow.up.forward")
        return QColor(52, 199, 89);
    if (icon == "flag.fill")
        return QColor(255, 149, 0);
    return QColor(175, 82, 222);
}
} // namespace

RouteInfoSection::RouteInfoSection(RouteDetailModel& model, QWidget* parent)
    : QWidget(parent), model_(model), section_(new RouteSection(QStringLiteral("Informations"), "info.circle", 12, this)),
      grid_(new QWidget(this)), gridLayout_(new CardGridLayout(grid_, 150, 12, CardGridLayout::Columns::atMostCards))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);
    section_->setObjectName(QStringLiteral("infoSection"));
    section_->body().addWidget(grid_);
    // The click only changes the stored setting; the settingsChanged signal it causes then brings
    // refresh(), which opens or closes the section.
    connect(&section_->header(), &RouteSectionHeader::toggled, &model_,
            [this] { model_.layoutModel().toggleSection(RouteLayoutModel::Section::info); });
    connect(&model_.layoutModel(), &RouteLayoutModel::settingsChanged, this, &RouteInfoSection::refresh);
    // A junction drag's steps wait for its end: the cards are made anew.
    connect(&model_.stagesModel(), &RouteStagesModel::stagesSettled, this, &RouteInfoSection::refresh);
    connect(&model_, &RouteDetailModel::routeDataChanged, this, &RouteInfoSection::refresh);
    connect(&model_, &RouteDetailModel::routeChanged, this, &RouteInfoSection::refresh);
    // The map's edits that leave fewer than two points change the cards before any save.
    // Queued: the editor outlives the screen and saves as the screen closes,
    // when no card may be made any more (a call still waiting goes with the section).
    connect(&model_.routeModel(), &RouteEditingModel::waypointsChanged, this, &RouteInfoSection::refresh,
            Qt::QueuedConnection);
    connect(&model_.routeModel(), &RouteEditingModel::dirtyChanged, this, &RouteInfoSection::refresh,
            Qt::QueuedConnection);
    refresh();
}

QList<MetricCard*> RouteInfoSection::cards() const
{
    // Only the grid's own children count, so a card nested deeper would not be listed. Since
    // refresh() deletes old cards at once, they do not turn up here.
    return grid_->findChildren<MetricCard*>(QString(), Qt::FindDirectChildrenOnly);
}

void RouteInfoSection::refresh()
{
    section_->setExpanded(model_.layoutModel().isExpanded(RouteLayoutModel::Section::info));
    // cards() returns a list of its own, so deleting the widgets does not disturb the loop.
    // Deleting a card also takes it out of the grid's layout, and doing so at once keeps old cards
    // from standing beside the new ones.
    for (auto* card : cards())
        delete card;
    for (const auto& c : model_.stagesModel().infoCards()) {
        auto* card = new MetricCard(QString::fromStdString(c.icon), QString::fromStdString(c.value),
                                    QString::fromStdString(c.label), cardTint(c.icon), grid_);
        card->setObjectName(QStringLiteral("infoCard"));
        // The same 150 as the number given to the grid layout in the constructor.
        card->setMinimumWidth(150);
        gridLayout_->addWidget(card);
        // Cards made after the section is on screen are shown at once, not
        // on the layout's next pass.
        card->show();
    }
}

RouteNotesSection::RouteNotesSection(RouteDetailModel& model, QWidget* parent)
    : QWidget(parent), model_(model), section_(new RouteSection(QStringLiteral("Notes"), "note.text", 8, this)),
      editor_(new QPlainTextEdit(this)), save_(new QPushButton(QStringLiteral("Enregistrer"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);
    section_->setObjectName(QStringLiteral("notesSection"));
    save_->setObjectName(QStringLiteral("saveNotes"));
    save_->setAccessibleName(save_->text());
    section_->header().addTrailing(save_);
    editor_->setObjectName(QStringLiteral("notesEditor"));
    editor_->setAccessibleName(QStringLiteral("Notes"));
    editor_->setMinimumHeight(100);
    editor_->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: palette(base); border: 1px solid rgba(0,0,0,40); border-radius: 10px; padding: 6px; }"));
    section_->body().addWidget(editor_);
    // Typing goes to the draft, whose signal calls refresh(); the two texts are equal by then, so
    // the round trip ends there.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { model_.headerModel().setNotesDraft(editor_->toPlainText()); });
    connect(save_, &QPushButton::clicked, &model_.headerModel(), &RouteHeaderModel::saveNotes);
    connect(&section_->header(), &RouteSectionHeader::toggled, &model_,
            [this] { model_.layoutModel().toggleSection(RouteLayoutModel::Section::notes); });
    connect(&model_.layoutModel(), &RouteLayoutModel::settingsChanged, this, &RouteNotesSection::refresh);
    connect(&model_.headerModel(), &RouteHeaderModel::notesDraftChanged, this, &RouteNotesSection::refresh);
    // notesChanged() compares the draft with the route's stored notes, so the button's state has
    // to be worked out again when the route changes.
    connect(&model_, &RouteDetailModel::routeChanged, this, &RouteNotesSection::refresh);
    refresh();
}

void RouteNotesSection::refresh()
{
    const bool open = model_.layoutModel().isExpanded(RouteLayoutModel::Section::notes);
    section_->setExpanded(open);
    // The button sits in the section's header, not in its body, so it is hidden here on its own.
    save_->setVisible(open);
    save_->setEnabled(model_.headerModel().notesChanged());
    // setPlainText() resets the cursor and the undo history, so it is called only when the draft
    // was changed elsewhere than in the editor.
    if (editor_->toPlainText() != model_.headerModel().notesDraft())
        editor_->setPlainText(model_.headerModel().notesDraft());
}

} // namespace corvel
