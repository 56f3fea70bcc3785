#pragma once
// What a deletion does with the pages and films its items have online: the
// question put to the user (take them down, leave them online and listed,
// or keep the items), and the take-down of one address, which the settings'
// list of pages left online uses too. Main thread.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QMessageBox;
class QWidget;

namespace corvel {

class Settings;

/// The user's answer when what is deleted has pages online.
enum class PublishedDeletion {
    takeDown,   ///< the pages are removed from the site, then the items deleted
    keepOnline, ///< the items deleted, their pages left online and listed
    cancel,     ///< nothing deleted
};
/// Asks it; `titles` name the published items.
using PublishedDeletionQuestion = std::function<PublishedDeletion(const QStringList& titles)>;

/// The question, not yet shown: "Retirer du site" (the default), "Laisser en ligne", "Annuler".
std::unique_ptr<QMessageBox> publishedDeletionQuestion(const QStringList& titles, QWidget* parent);
/// Shows it over the active window and gives the answer (Escape: cancel).
PublishedDeletion askAboutPublishedDeletion(const QStringList& titles);

/// The zone's folder constant of a stored prefix ("traces/", "films/"…), or nothing.
std::optional<std::string_view> knownPublicationPrefix(std::string_view prefix);

/// Removes the page or film published at `address` under `prefix` from the
/// site, then runs `clear` on the worker (none: nothing to clear); nothing
/// when it is gone, else the user's sentence of why it stays online.
QCoro::Task<std::optional<QString>> takeDownPublication(std::function<Settings&()> defaults, std::string prefix,
                                                        std::string address, std::function<void()> clear);

} // namespace corvel
