/*
 * Puts the question a deletion asks about items that are online, and takes one published address
 * off the site. The box is built in one function and shown in another, which maps the clicked
 * button back to an answer through its object name. The take-down first exchanges the stored
 * prefix for the site's own constant, then hands the address to a Publication and turns its
 * exceptions into a sentence for the user.
 */
#include "Corvel/Shell/PublicationTakeDown.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "Corvel/Shell/Publication.h"
#include "CorvelRender/Publishing/BunnyStorageService.h"

namespace corvel {

std::unique_ptr<QMessageBox> publishedDeletionQuestion(const QStringList& titles, QWidget* parent)
{
    const bool one = titles.size() == 1;
    const QString what = one ? QStringLiteral("« %1 » est publié sur le web.").arg(titles.front())
                             : QStringLiteral("%1 des éléments supprimés sont publiés sur le web : %2.")
                                   .arg(titles.size())
                                   .arg(titles.join(QStringLiteral(", ")));
    // The placeholders are filled in the second literal alone, before it is joined to the first
    // sentence, so a title that contains "%1" is left as typed.
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Warning, QStringLiteral("Éléments publiés"),
        what + QStringLiteral("\n\nRetirer aussi du site %1 ? Sinon, %2 en ligne à %3, et %4 dans les réglages "
                              "(Général, « Pages restées en ligne »), d’où vous pourrez %5 retirer plus tard.")
                   .arg(one ? QStringLiteral("sa page") : QStringLiteral("leurs pages"),
                        one ? QStringLiteral("elle reste") : QStringLiteral("elles restent"),
                        one ? QStringLiteral("son adresse") : QStringLiteral("leurs adresses"),
                        one ? QStringLiteral("elle est listée") : QStringLiteral("elles sont listées"),
                        one ? QStringLiteral("la") : QStringLiteral("les")),
        QMessageBox::NoButton, parent);
    QPushButton* takeDown = box->addButton(QStringLiteral("Retirer du site"), QMessageBox::DestructiveRole);
    // The object names, not the visible labels, carry the answer to askAboutPublishedDeletion;
    // renaming one here without changing it there turns that choice into a cancel.
    takeDown->setObjectName(QStringLiteral("takeDownPublished"));
    QPushButton* keep = box->addButton(QStringLiteral("Laisser en ligne"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("keepPublishedOnline"));
    QPushButton* cancel = box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeletion"));
    box->setDefaultButton(takeDown);
    box->setEscapeButton(cancel);
    return box;
}

PublishedDeletion askAboutPublishedDeletion(const QStringList& titles)
{
    const auto box = publishedDeletionQuestion(titles, QApplication::activeWindow());
    box->exec();
    const QString chosen = box->clickedButton() ? box->clickedButton()->objectName() : QString();
    if (chosen == QStringLiteral("takeDownPublished"))
        return PublishedDeletion::takeDown;
    if (chosen == QStringLiteral("keepPublishedOnline"))
        return PublishedDeletion::keepOnline;
    // Escape, "Annuler" and a box closed without a button all end here, so nothing is deleted
    // without an explicit choice.
    return PublishedDeletion::cancel;
}

std::optional<std::string_view> knownPublicationPrefix(std::string_view prefix)
{
    for (const std::string_view known : {BunnyStorageService::activityPrefix, BunnyStorageService::routePrefix,
                                         BunnyStorageService::raidPrefix, BunnyStorageService::filmPrefix})
        if (prefix == known)
            return known;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> takeDownPublication(std::function<Settings&()> defaults, std::string prefix,
                                                        std::string address, std::function<void()> clear)
{
    const auto known = knownPublicationPrefix(prefix);
    if (!known)
        co_return QStringLiteral("L’adresse %1 n’est pas celle d’une page du site : rien n’a pu y être retiré.")
            .arg(QString::fromStdString(address));
    // Lives in the coroutine's frame, so it outlasts the removal awaited below, which runs as one
    // of its members.
    const Publication publication(std::move(defaults), *known);
    try {
        auto removing = publication.remove(Publication::Removal::remove, address, std::move(clear));
        co_await removing;
    } catch (const std::exception& e) {
        // A returned value means failure and an empty optional success; callers must test the
        // result, since a std::exception from the removal does not reach them.
        co_return QStringLiteral("La page %1 reste en ligne : %2")
            .arg(QString::fromStdString(address), QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace corvel
