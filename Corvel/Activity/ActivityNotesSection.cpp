/*
 * Shows an activity's notes in a collapsible section whose text, expanded state and permission to
 * save live in the models rather than in the widgets. Typing goes from the editor into the header
 * model's draft, and the models' signals lead back to refresh(), which sets the widgets from them.
 * The constructor creates every widget before its own first call of refresh(), because that method
 * touches all of them.
 */
#include "Corvel/Activity/ActivityNotesSection.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivityHeaderModel.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/Style/Style.h"
#include "Corvel/Style/WrappingLabel.h"

namespace corvel {

ActivityNotesSection::ActivityNotesSection(ActivityDetailModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("notesSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    header_ = new ActivitySectionHeader(QStringLiteral("note.text"), QStringLiteral("Notes"), std::nullopt, this);
    // The click only flips the flag in the model; header and body follow when refresh() reads it.
    connect(header_, &ActivitySectionHeader::toggleRequested, this,
            [this] { model_.setExpanded(DetailSection::notes, !model_.isExpanded(DetailSection::notes)); });
    save_ = new QPushButton(QStringLiteral("Enregistrer"), header_);
    save_->setObjectName(QStringLiteral("saveNotesButton"));
    connect(save_, &QPushButton::clicked, this, [this] { model_.headerModel().saveNotes(); });
    header_->addTrailing(save_);
    column->addWidget(header_);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("notesEditor"));
    editor_->setAccessibleName(QStringLiteral("Notes"));
    // Tab goes on to the next control, as from a one-line field.
    editor_->setTabChangesFocus(true);
    editor_->setMinimumHeight(100);
    editor_->setMaximumHeight(180);
    // This also fires when refresh() fills the editor, not just on typing.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { model_.headerModel().setNotesDraft(editor_->toPlainText()); });
    column->addWidget(editor_);
    source_ = new WrappingLabel(this);
    source_->setObjectName(QStringLiteral("sourceLine"));
    QFont small = Style::captionFont();
    small.setPointSizeF(small.pointSizeF() - 1);
    source_->setFont(small);
    Style::setTextColor(*source_, Style::secondaryColor(palette()));
    column->addWidget(source_);
    file_ = new WrappingLabel(this);
    file_->setObjectName(QStringLiteral("sourceFileLine"));
    file_->setFont(small);
    file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextColor(*file_, Style::tertiaryColor(palette()));
    column->addWidget(file_);
    connect(&model_.headerModel(), &ActivityHeaderModel::notesDraftChanged, this, &ActivityNotesSection::refresh);
    connect(&model_, &ActivityDetailModel::activityChanged, this, &ActivityNotesSection::refresh);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityNotesSection::refresh);
    refresh();
}

void ActivityNotesSection::refresh()
{
    // The comparison ends the loop from editor to draft to refresh(). While the user types, both
    // texts are already equal; calling setPlainText() regardless would put the cursor back at the
    // start and clear the undo history at each key.
    if (editor_->toPlainText() != model_.headerModel().notesDraft())
        editor_->setPlainText(model_.headerModel().notesDraft());
    const bool expanded = model_.isExpanded(DetailSection::notes);
    header_->setExpanded(expanded);
    save_->setVisible(expanded);
    save_->setEnabled(model_.headerModel().canSaveNotes());
    editor_->setVisible(expanded);
    source_->setVisible(expanded);
    file_->setVisible(expanded);
    // Both lines are set even while the section is collapsed, so they are current when it opens.
    source_->setWholeText(ActivityFormatters::sourceLine(model_.activity()));
    file_->setWholeText(ActivityFormatters::sourceFileLine(model_.activity()));
}

} // namespace corvel
