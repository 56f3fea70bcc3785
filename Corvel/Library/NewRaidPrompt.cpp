/*
 * Asks for the name of a raid that will group the selected activities, in a window-modal dialog
 * that only reports the answer. Confirming emits `created` with the cleaned name and then closes;
 * cancelling closes without that signal, so creating the raid is left to whoever listens.
 */
#include "Corvel/Library/NewRaidPrompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Library/TypedName.h"
#include "Corvel/Style/TitleField.h"

namespace corvel {

NewRaidPrompt::NewRaidPrompt(std::size_t activityCount, const QString& suggestedName, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("newRaidPrompt"));
    setWindowTitle(QStringLiteral("Nouveau raid"));
    // The dialog deletes itself once closed, so it must be allocated with new and not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Nouveau raid"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(QStringLiteral("Regrouper ") + QString::number(activityCount) +
                                     QStringLiteral(" activité(s) sélectionnée(s) dans un raid."),
                                 this));
    name_ = new QLineEdit(suggestedName, this);
    holdToTitleLimit(*name_);
    name_->setObjectName(QStringLiteral("newRaidName"));
    name_->setAccessibleName(QStringLiteral("Nom du raid"));
    name_->setPlaceholderText(QStringLiteral("Nom du raid"));
    layout->addWidget(name_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    QPushButton* create = buttons->addButton(QStringLiteral("Créer"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("newRaidCreate"));
    // Return in the name field confirms the dialog.
    create->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Emitted before accept(), while the dialog is still open and its field can be read.
        emit created(chosenName());
        accept();
    });
}

void NewRaidPrompt::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The suggested name is replaced by what the user types.
    name_->setFocus(Qt::OtherFocusReason);
    name_->selectAll();
}

QString NewRaidPrompt::chosenName() const
{
    // A name that trims to nothing falls back to the default title, so `created` never carries an
    // empty name.
    const QString trimmed = trimmedSpacesAndTabs(name_->text());
    return trimmed.isEmpty() ? QStringLiteral("Nouveau raid") : trimmed;
}

} // namespace corvel
