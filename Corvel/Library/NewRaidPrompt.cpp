#include "Corvel/Library/NewRaidPrompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvel {

namespace {

/// Spaces and tabs off both ends; line breaks stay.
QString trimmedSpacesAndTabs(const QString& value)
{
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && (value[start] == u' ' || value[start] == u'\t'))
        ++start;
    while (end > start && (value[end - 1] == u' ' || value[end - 1] == u'\t'))
        --end;
    return value.mid(start, end - start);
}

} // namespace

NewRaidPrompt::NewRaidPrompt(std::size_t activityCount, const QString& suggestedName, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("newRaidPrompt"));
    setWindowTitle(QStringLiteral("Nouveau raid"));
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
    name_->setObjectName(QStringLiteral("newRaidName"));
    name_->setAccessibleName(QStringLiteral("Nom du raid"));
    name_->setPlaceholderText(QStringLiteral("Nom du raid"));
    layout->addWidget(name_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    QPushButton* create = buttons->addButton(QStringLiteral("Créer"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("newRaidCreate"));
    create->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        emit created(chosenName());
        accept();
    });
}

QString NewRaidPrompt::chosenName() const
{
    const QString trimmed = trimmedSpacesAndTabs(name_->text());
    return trimmed.isEmpty() ? QStringLiteral("Nouveau raid") : trimmed;
}

} // namespace corvel
