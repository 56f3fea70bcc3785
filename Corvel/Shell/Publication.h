#pragma once
// The one way of every published item (an activity's page and film, a
// route's page, a raid's site and film) to the web storage zone: the zone's
// configuration read at each call, the remote folder an item goes to, the
// upload of its files from a worker with the sheet that counts them and
// offers "Annuler", the address recorded once every file is online, and the
// published address opened, copied and removed. What differs between items is
// given to it: the folder prefix, the folder's name, the progress line, how
// the address is stored and cleared.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMessageBox;

#include <qcoro/qcorotask.h>

#include "CorvelRender/Publishing/BunnyStorageService.h"

namespace corvel {

class HttpClient;
class Settings;

/// The client's line and its fraction of the upload (0 to 1), on the main thread.
using UploadProgress = std::function<void(const QString& text, double fraction)>;

/// A publication or a removal that did not end, in the user's words: what
/// happened and what the site still shows. The detail goes to the log.
class PublicationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Publication {
public:
    /// Items published under `prefix` (BunnyStorageService::activityPrefix…),
    /// configured by the settings `defaults` gives at each call (the hub's may
    /// come after its screens are made).
    Publication(std::function<Settings&()> defaults, std::string_view prefix);

    /// The storage zone's configuration as the settings and the environment give it now.
    BunnyStorageConfiguration configuration() const;
    /// Whether publishing is possible (the zone is configured), read again at each call.
    bool isConfigured() const;
    /// The sheets' warning while publishing is not possible, naming what is
    /// missing: "⚠︎ Bunny non configuré (renseigner CORVEL_BUNNY_PUBLIC_BASE,
    /// dans l'environnement ou les réglages)."
    QString notConfiguredText() const;
    /// The public web site's host name, for a destination's caption.
    QString publicHost() const;

    /// Where one publication goes, decided before its files are built (a page holds its address).
    struct Destination {
        BunnyStorageConfiguration zone;
        std::string folder;  ///< "traces/<name>", no trailing "/"
        std::string address; ///< the folder's public address
        /// No publication is recorded there: a failed or cancelled upload
        /// removes what it sent.
        bool newFolder = false;
        /// A page is recorded there, which a failure leaves as it is; unknown
        /// for a folder named by its item.
        std::optional<bool> replacing;
    };
    /// The folder of `stored` when it is one of this prefix's (so that
    /// republishing keeps the address), else a new one; `name` fixes the
    /// folder's name whatever is stored (a film's folder follows its item).
    /// Throws the zone's configuration error when it is not configured.
    Destination destination(const std::optional<std::string>& stored,
                            const std::optional<std::string>& name = std::nullopt) const;

    /// Stores an address once every file is online; runs on a worker and
    /// throws what the store threw.
    using Record = std::function<void(const std::string& address)>;
    /// Sends `files` to `destination`, showing the upload's sheet over
    /// `window` (none: no sheet), then records the address. Throws what the
    /// store threw, or a PublicationError for a failed or cancelled upload;
    /// nothing is recorded after a failure. A page whose new version is
    /// online is recorded, cancelled or not; when files of the earlier one
    /// stay on the site, a PublicationError says so after the record.
    QCoro::Task<> publish(Destination destination, std::vector<PublishedFile> files, UploadProgress report,
                          QPointer<QWidget> window, Record record) const;
    /// The same for the files of a built page; without `report`, the shared
    /// web export progress moves from 0.6 to 1.0.
    QCoro::Task<> publishPage(Destination destination, std::map<std::string, QByteArray> files,
                              UploadProgress report, QPointer<QWidget> window, Record record) const;

    /// Opens a published address; only a web page (http, https) leaves the program this way.
    void open(const std::string& address) const;
    /// Puts the address on the clipboard.
    static void copy(const std::string& address);

    /// What "Supprimer" does with a stored address.
    enum class Removal {
        none,   ///< nothing: no address, no folder in it, or an untrusted one the user keeps
        forget, ///< an address that names no folder of the site, forgotten once the user agreed
        remove, ///< the folder removed from the zone, then the address cleared
    };
    /// Asks the user before a page is removed, or an untrusted address forgotten.
    Removal removal(const std::optional<std::string>& stored) const;
    /// Removes (or only forgets) `stored` on a worker, then runs `clear`
    /// there; throws a PublicationError when the zone did not remove it, or
    /// what `clear` threw.
    QCoro::Task<> remove(Removal removal, std::optional<std::string> stored, std::function<void()> clear) const;

    /// The zone's requests go through `client` (none: the shared client).
    void setClient(std::shared_ptr<const HttpClient> client) { client_ = std::move(client); }
    /// Opens a published address; the default hands it to the desktop.
    void setOpen(std::function<void(const std::string&)> open) { open_ = std::move(open); }
    /// Asked before a stored address that names no folder of the site is
    /// forgotten; the default asks the user.
    void setConfirmForget(std::function<bool(const std::string&)> confirm) { forget_ = std::move(confirm); }
    /// Asked before the page at a stored address is removed from the site;
    /// the default asks the user.
    void setConfirmRemove(std::function<bool(const std::string&)> confirm) { confirmRemove_ = std::move(confirm); }

    /// The last non-empty component of an address's path; none without an
    /// address, a path or such a component.
    static std::optional<std::string> folderOf(const std::optional<std::string>& address);

    /// The user's sentence of an upload's failure (`error`), saying what the
    /// site still shows; a zone that is not configured keeps its own.
    static std::string failureText(const std::exception_ptr& error, std::optional<bool> replacing);
    /// The user's sentence of a publication whose new page is online while
    /// `left` files or folders of the earlier one could not be removed.
    static std::string stalePagesText(std::size_t left);

private:
    std::function<Settings&()> defaults_;
    std::string_view prefix_;
    std::shared_ptr<const HttpClient> client_;
    std::function<void(const std::string&)> open_;
    std::function<bool(const std::string&)> forget_;
    std::function<bool(const std::string&)> confirmRemove_;
};

/// The window of the widget that owns `owner` (its parent), for the upload's
/// sheet; none when it has no widget above it.
QWidget* publicationWindow(const QObject& owner);

/// Asks whether a stored address that names no page folder of the site (so
/// that nothing can be removed there) is to be forgotten.
bool askForgetUntrustedAddress(const std::string& address);
/// Asks whether the page published at `address` is to be removed from the site.
bool askRemovePublishedPage(const std::string& address);
/// The question it asks ("Supprimer", or "Annuler" by default), not yet shown.
std::unique_ptr<QMessageBox> removePublishedPageQuestion(const std::string& address, QWidget* parent);

} // namespace corvel
