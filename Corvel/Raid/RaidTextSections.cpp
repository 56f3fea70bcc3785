/*
 * Ties the raid's name, place and notes fields to the screen model's draft in both directions.
 * What is typed goes to the draft at once, and the model's change signals bring the draft back
 * into the fields. A field takes the incoming text only when it differs from its own, which ends
 * the round trip and leaves the cursor alone while the user types. The dates are display only and
 * come from the stored raid.
 */
#include "Corvel/Raid/RaidTextSections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "Corvel/Style/TitleField.h"

namespace corvel {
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
    holdToTitleLimit(*name_);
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

    // textEdited reports the user's typing and not setText, so a refresh does not write its text
    // back into the draft.
    connect(name_, &QLineEdit::textEdited, &model_, &RaidScreenModel::setDraftName);
    connect(place_, &QLineEdit::textEdited, &model_, &RaidScreenModel::setDraftPlace);
    connect(name_, &QLineEdit::returnPressed, &model_, &RaidScreenModel::saveDraftIfChanged);
    connect(place_, &QLineEdit::returnPressed, &model_, &RaidScreenModel::saveDraftIfChanged);
    // A name longer than the field is read from its start once it is left,
    // not from where the cursor was.
    for (QLineEdit* field : {name_, place_})
        connect(field, &QLineEdit::editingFinished, field, [field] {
            // editingFinished also comes with Return, while the field still has the focus; the
            // cursor then stays where it is.
            if (!field->hasFocus())
                field->setCursorPosition(0);
        });
    connect(&model_, &RaidScreenModel::draftChanged, this, &RaidTitleBlock::refresh);
    // Needed besides draftChanged because the dates are read from the stored raid, which can
    // change while the draft's texts do not.
    connect(&model_, &RaidScreenModel::raidChanged, this, &RaidTitleBlock::refresh);
    refresh();
}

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
    // A missing place reads as empty text, which shows the placeholder.
    const QString place = QString::fromStdString(draft.place.value_or(""));
    if (place_->text() != place) {
        place_->setText(place);
        if (!place_->hasFocus())
            place_->setCursorPosition(0);
    }
    // The dates follow the stored raid, not the draft.
    const Raid* stored = model_.raid();
    // Without a stored raid, or when it has no date range, the label is hidden rather than left
    // with the previous raid's dates.
    const auto span = stored ? raidDateRangeText(*stored) : std::nullopt;
    dates_->setVisible(span.has_value());
    if (span)
        dates_->setText(QStringLiteral("📅  ") + *span);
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
    // Filled before textChanged is connected, so building the editor does not write to the draft.
    editor_->setPlainText(QString::fromStdString(model_.draft().notes.value_or("")));
    layout->addWidget(editor_);
    // Unlike textEdited above, textChanged also fires when the program sets the text, so a draft
    // brought in below is handed back to the model once more. The comparison there stops the
    // exchange as soon as both sides hold the same text.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { model_.setDraftNotes(editor_->toPlainText()); });
    connect(&model_, &RaidScreenModel::draftChanged, this, [this] {
        const QString notes = QString::fromStdString(model_.draft().notes.value_or(""));
        // setPlainText drops the undo history and moves the cursor to the start, so it must not
        // run on the echo of the user's own typing.
        if (editor_->toPlainText() != notes)
            editor_->setPlainText(notes);
    });
}

} // namespace corvel
