/*
 * Shows the list of pages left online that the settings hold, and takes one down on request.
 * refresh rebuilds the rows from that list, at construction and when the watch reports one of its
 * keys. takeDown waits for the removal, then drops the address from the stored list, and the watch
 * leads back to refresh. The stored list alone decides which rows there are.
 */
#include "Corvel/Settings/PublicationsLeftSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Settings/PaneText.h"
#include "Corvel/Shell/PublicationTakeDown.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelQt/SettingsWatch.h"

namespace corvel {

PublicationsLeftSection::PublicationsLeftSection(Settings& defaults, QWidget* parent)
    : QGroupBox(QStringLiteral("Pages restées en ligne"), parent), defaults_(defaults)
{
    setObjectName(QStringLiteral("publicationsLeft"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PaneText::caption(QStringLiteral(
        "Ces pages et films d’éléments supprimés de la bibliothèque sont toujours publiés à leur adresse.")));
    rows_ = new QVBoxLayout;
    layout->addLayout(rows_);
    failure_ = new QLabel;
    failure_->setObjectName(QStringLiteral("publicationsLeftFailure"));
    failure_->setWordWrap(true);
    failure_->hide();
    layout->addWidget(failure_);
    new SettingsWatch(defaults_, isPublicationsLeftKey, [this] { refresh(); }, this);
    refresh();
}

void PublicationsLeftSection::refresh()
{
    // takeAt gives up the layout item but leaves its widget to its parent, so both are deleted
    // here; it returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<PublicationLeft> pages = publicationsLeft(defaults_);
    for (const PublicationLeft& page : pages) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const QString address = QString::fromStdString(page.address);
        // Both texts go in with one call to arg: a title that itself contains "%2" is then left as
        // it is.
        auto* text = new QLabel(QStringLiteral("%1\n%2").arg(QString::fromStdString(page.title), address));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        auto* remove = new QPushButton(QStringLiteral("Retirer du site"));
        remove->setObjectName(QStringLiteral("takeDownPublicationLeft"));
        remove->setAccessibleName(QStringLiteral("Retirer du site ") + address);
        // The page is copied into the slot because the vector ends with this method. The button
        // goes grey first, so a second click cannot ask for the same removal.
        connect(remove, &QPushButton::clicked, this, [this, remove, page] {
            remove->setEnabled(false);
            takeDown(page);
        });
        line->addWidget(remove);
        rows_->addWidget(row);
    }
    setVisible(!pages.empty());
}

// Takes the page by value: the row and the slot that held it may be deleted by a refresh during
// the wait, and the coroutine then still has its own copy.
QCoro::Task<> PublicationsLeftSection::takeDown(PublicationLeft page)
{
    // The section may be destroyed during the wait. What follows it therefore goes through this
    // guarded pointer and a pointer to the settings taken beforehand.
    QPointer<PublicationsLeftSection> self(this);
    Settings* defaults = &defaults_;
    auto takingDown = takeDownPublication([defaults]() -> Settings& { return *defaults; }, page.prefix, page.address, {});
    const std::optional<QString> failure = co_await takingDown;
    // Done before looking at self: the page is off the site even if the section has gone, and the
    // stored list has to say so.
    if (!failure)
        forgetPublicationsLeft(*defaults, {page.address});
    if (!self)
        co_return;
    // A success clears the message of an earlier failure too.
    failure_->setText(failure.value_or(QString()));
    failure_->setVisible(failure.has_value());
    // A failure leaves the row, its button ready again.
    if (failure)
        refresh();
}

} // namespace corvel
