#include "Corvel/Shell/Publication.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include "Corvel/Services/PublicationsLeft.h"
#include "Corvel/Shell/PublicationUploadSheet.h"
#include "Corvel/Shell/WebAddress.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

/// What went wrong, in a few words: the zone's answer to `asked` ("un
/// fichier", "la suppression") or the connection's.
std::string causeOf(const std::exception_ptr& error, const std::string& asked = "un fichier")
{
    try {
        std::rethrow_exception(error);
    } catch (const BunnyStorageError& e) {
        const int status = e.status();
        if (status == 401 || status == 403)
            return "le service a refusé l’accès (vérifiez la clé de la zone dans les réglages)";
        if (status == 507)
            return "la zone de stockage est pleine (libérez-y de la place en supprimant des pages publiées, ou "
                   "agrandissez-la dans le compte Bunny)";
        if (status >= 500)
            return "le service a rencontré une erreur (réessayez plus tard)";
        return "le service a refusé " + asked;
    } catch (const HttpError& e) {
        switch (e.kind()) {
        case HttpErrorKind::timedOut: return "le service n’a pas répondu à temps";
        case HttpErrorKind::connectionFailed: return "le service est injoignable";
        case HttpErrorKind::tooLarge: return "la réponse du service était trop grande";
        case HttpErrorKind::invalidUrl: return "l’adresse du service n’est pas valide";
        default: return "la connexion au service a été interrompue";
        }
    } catch (...) {
        return "une erreur inattendue est survenue";
    }
}

void logFailure(const std::string& what, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        consoleLine("Corvel: " + what + " failed: " + e.what());
    } catch (...) {
        consoleLine("Corvel: " + what + " failed");
    }
}

// The record of first publications' folders, read and written by the
// workers of several publications at once.
std::mutex unfinishedMutex;

std::vector<std::pair<std::string, std::string>> readUnfinished(const Settings& settings)
{
    std::vector<std::pair<std::string, std::string>> out;
    const auto text = settings.value(PreferenceKeys::unfinishedPublications);
    if (!text)
        return out;
    const auto list = nlohmann::json::parse(*text, nullptr, false);
    if (!list.is_array())
        return out;
    for (const auto& entry : list)
        if (entry.is_object() && entry.contains("zone") && entry["zone"].is_string() && entry.contains("folder")
            && entry["folder"].is_string())
            out.emplace_back(entry["zone"].get<std::string>(), entry["folder"].get<std::string>());
    return out;
}

/// Adds or removes one folder of the record, on disk before it returns.
void markUnfinished(Settings& settings, const std::string& zone, const std::string& folder, bool unfinished)
{
    std::lock_guard lock(unfinishedMutex);
    auto entries = readUnfinished(settings);
    std::erase(entries, std::pair(zone, folder));
    if (unfinished)
        entries.emplace_back(zone, folder);
    if (entries.empty()) {
        settings.remove(PreferenceKeys::unfinishedPublications);
    } else {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [z, f] : entries)
            list.push_back({{"zone", z}, {"folder", f}});
        settings.set(PreferenceKeys::unfinishedPublications, list.dump());
    }
    settings.flush();
}

/// Whether `folder` is one a first publication makes ("<prefix>/" and a
/// lower-case UUID): a record that names anything else removes nothing.
bool isNewFolderName(const std::string& folder)
{
    const auto slash = folder.find('/');
    if (slash == std::string::npos || slash == 0 || folder.size() - slash - 1 != 36)
        return false;
    const std::string_view prefix(folder.data(), slash);
    const std::string_view name = std::string_view(folder).substr(slash + 1);
    const auto lowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; };
    return std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'a' && c <= 'z'; })
        && std::all_of(name.begin(), name.end(), lowerHex);
}

/// Removes from the zone the folders that earlier first publications left
/// there unrecorded; one that stays (the zone refused, did not answer) is
/// tried again the next time.
void removeUnfinished(Settings& settings, const BunnyStorageConfiguration& zone, const HttpClient& client)
{
    std::vector<std::string> folders;
    {
        std::lock_guard lock(unfinishedMutex);
        for (const auto& [z, folder] : readUnfinished(settings))
            if (z == zone.zoneId && isNewFolderName(folder))
                folders.push_back(folder);
    }
    for (const std::string& folder : folders) {
        try {
            BunnyStorageService::unpublish(zone, client, folder);
            markUnfinished(settings, zone.zoneId, folder, false);
            forgetPublicationsLeft(settings, {BunnyStorageService::publicAddress(zone, folder)});
            consoleLine("Corvel: an unfinished publication's folder was removed: " + folder);
        } catch (...) {
            logFailure("removal of the unfinished publication " + folder, std::current_exception());
        }
    }
}

/// "v-" and twelve hexadecimal digits of a random identifier.
std::string versionName()
{
    std::string name = "v-";
    for (const char c : Uuid::random().toString())
        if (c != '-' && name.size() < 14)
            name.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    return name;
}

/// Sends `files` into `destination`'s folder through a client of the
/// upload's own, whose flag "Annuler" raises: the requests it stops end
/// within about a second, also on a silent zone.
QCoro::Task<BunnyStorageService::PublishOutcome> upload(Publication::Destination destination,
                                                        std::shared_ptr<const HttpClient> client, Settings* settings,
                                                        std::vector<PublishedFile> files, UploadProgress report,
                                                        QPointer<QWidget> window)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    HttpClient::Options options = (client ? *client : BunnyStorageService::sharedClient()).options();
    if (!options.cancellation)
        options.cancellation = cancelled;
    auto sender = std::make_shared<const HttpClient>(std::move(options));
    QPointer<PublicationUploadSheet> sheet;
    if (window) {
        sheet = new PublicationUploadSheet(files.size(), window->window());
        QObject::connect(sheet, &PublicationUploadSheet::cancelRequested, sheet, [cancelled] { *cancelled = true; });
        sheet->open();
    }
    // The client reports from its worker; the report moves to the main
    // thread, and none lands after the upload ended.
    auto live = std::make_shared<std::atomic<bool>>(true);
    BunnyStorageService::Progress forward = [live, report, sheet](const std::string& text, double fraction) {
        QMetaObject::invokeMethod(
            qApp,
            [live, report, sheet, line = QString::fromStdString(text), fraction] {
                if (!*live)
                    return;
                if (sheet)
                    sheet->report(line, fraction);
                if (report)
                    report(line, fraction);
            },
            Qt::QueuedConnection);
    };
    // Over a page already there, the new one goes under a name of its own:
    // the published page is never left half old, half new.
    BunnyStorageService::PublishOptions publishing{.newFolder = destination.newFolder, .version = versionName()};
    auto sending = offMainThread([destination, client, sender, settings, files = std::move(files), forward,
                                  publishing] {
        removeUnfinished(*settings, destination.zone, client ? *client : BunnyStorageService::sharedClient());
        // A first publication's folder is known before its first file is
        // public: a kill or a failed clean-up leaves it to the next attempt.
        if (destination.newFolder)
            markUnfinished(*settings, destination.zone.zoneId, destination.folder, true);
        bool left = false;
        BunnyStorageService::PublishOptions options = publishing;
        options.leftBehind = [&left] { left = true; };
        // What may be public (a file the zone stores after the clean-up, an
        // index that lands seconds after the cancel) stays recorded for the
        // next publication to remove, and listed with its address so that
        // the user can take it down meanwhile.
        const auto settle = [&] {
            if (!destination.newFolder)
                return;
            if (!left) {
                markUnfinished(*settings, destination.zone.zoneId, destination.folder, false);
                return;
            }
            const std::string& folder = destination.folder;
            notePublicationsLeft(*settings, {{destination.address, "Publication interrompue",
                                              folder.substr(0, folder.find('/') + 1)}});
        };
        try {
            return BunnyStorageService::publish(destination.zone, *sender, files, destination.folder, forward, options);
        } catch (const HttpError& error) {
            settle();
            // What was sent may still be public: said, not "nothing published".
            if (destination.newFolder && left)
                throw BunnyStorageError(BunnyStorageError::Kind::leftOnZone, destination.folder, -1, error.kind());
            throw;
        } catch (...) {
            settle();
            if (destination.newFolder && left)
                throw BunnyStorageError(BunnyStorageError::Kind::leftOnZone, destination.folder);
            throw;
        }
    });
    auto outcome = co_await sending;
    *live = false;
    if (sheet) {
        sheet->accept();
        sheet->deleteLater();
    }
    co_return std::move(outcome).valueOrThrow();
}

} // namespace

Publication::Publication(std::function<Settings&()> defaults, std::string_view prefix)
    : defaults_(std::move(defaults)), prefix_(prefix),
      open_([](const std::string& address) { QDesktopServices::openUrl(QUrl(QString::fromStdString(address))); }),
      forget_(askForgetUntrustedAddress), confirmRemove_(askRemovePublishedPage)
{
}

BunnyStorageConfiguration Publication::configuration() const { return BunnyStorageConfiguration::read(&defaults_()); }

bool Publication::isConfigured() const { return BunnyStorageService::isConfigured(configuration()); }

QString Publication::notConfiguredText() const
{
    const BunnyStorageConfiguration zone = configuration();
    const std::string missing = BunnyStorageService::missingSettings(zone);
    if (missing.empty())
        return QStringLiteral("⚠︎ ")
            + QString::fromStdString(BunnyStorageService::configurationError(zone).localizedDescription());
    return QStringLiteral("⚠︎ Bunny non configuré (renseigner %1, dans l'environnement ou les réglages).")
        .arg(QString::fromStdString(missing));
}

QString Publication::publicHost() const
{
    return QUrl(QString::fromStdString(configuration().publicBase)).host();
}

Publication::Destination Publication::destination(const std::optional<std::string>& stored,
                                                  const std::optional<std::string>& name) const
{
    Destination out;
    out.zone = configuration();
    if (!BunnyStorageService::isConfigured(out.zone))
        throw BunnyStorageService::configurationError(out.zone);
    if (name) {
        out.folder = std::string(prefix_) + *name;
    } else {
        out.folder = BunnyStorageService::remoteFolderFor(out.zone, prefix_, stored);
        // A folder no stored address names is this publication's own: a failure takes back what it sent.
        out.newFolder = !BunnyStorageService::publishedFolderName(out.zone, prefix_, stored);
        out.replacing = !out.newFolder;
    }
    out.address = BunnyStorageService::publicAddress(out.zone, out.folder);
    return out;
}

QCoro::Task<> Publication::publish(Destination destination, std::vector<PublishedFile> files, UploadProgress report,
                                   QPointer<QWidget> window, Record record) const
{
    // Nothing of the publication is read past the first wait: its owner may be gone by then.
    const std::optional<bool> replacing = destination.replacing;
    const std::string folder = destination.folder;
    Settings* settings = &defaults_();
    std::exception_ptr failure;
    BunnyStorageService::PublishOutcome done;
    try {
        auto sending = upload(destination, client_, settings, std::move(files), std::move(report), std::move(window));
        done = co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure("publication of " + folder, failure);
        throw PublicationError(failureText(failure, replacing));
    }
    // Recorded only once every file is online; the folder is unfinished until then.
    auto storing = offMainThread([record = std::move(record), destination, settings] {
        if (record)
            record(destination.address);
        if (destination.newFolder)
            markUnfinished(*settings, destination.zone.zoneId, destination.folder, false);
    });
    auto stored = co_await storing;
    stored.valueOrThrow();
    // The new page is whole online; what the earlier one left is said, as
    // its files stay public at their addresses until the next publication.
    if (done.staleLeft > 0) {
        consoleLine("Corvel: the publication of " + folder + " left " + std::to_string(done.staleLeft)
                    + " stale entries");
        throw PublicationError(stalePagesText(done.staleLeft));
    }
}

QCoro::Task<> Publication::publishPage(Destination destination, std::map<std::string, QByteArray> files,
                                       UploadProgress report, QPointer<QWidget> window, Record record) const
{
    std::vector<PublishedFile> sent;
    sent.reserve(files.size());
    for (auto& [path, bytes] : files)
        sent.push_back({path, bytes.toStdString()});
    files.clear();
    if (!report)
        report = [](const QString& line, double fraction) { webExportProgress().report(line, 0.6 + 0.4 * fraction); };
    auto publishing = publish(std::move(destination), std::move(sent), std::move(report), std::move(window),
                              std::move(record));
    co_await publishing;
}

void Publication::open(const std::string& address) const
{
    // Only a web page leaves the program this way, never a file or a scheme handler.
    if (open_ && isWebAddress(address))
        open_(address);
}

void Publication::copy(const std::string& address)
{
    QClipboard* board = QGuiApplication::clipboard();
    board->clear();
    board->setText(QString::fromStdString(address));
}

Publication::Removal Publication::removal(const std::optional<std::string>& stored) const
{
    if (!stored)
        return Removal::none;
    // An address that names no folder of the site can never be removed from
    // the zone; the user may forget it instead.
    const BunnyStorageConfiguration zone = configuration();
    if (BunnyStorageService::isConfigured(zone) && !BunnyStorageService::publishedFolderName(zone, prefix_, stored))
        return forget_ && forget_(*stored) ? Removal::forget : Removal::none;
    if (!folderOf(stored))
        return Removal::none;
    return confirmRemove_ && !confirmRemove_(*stored) ? Removal::none : Removal::remove;
}

QCoro::Task<> Publication::remove(Removal removal, std::optional<std::string> stored, std::function<void()> clear) const
{
    if (removal == Removal::none)
        co_return;
    // The folder comes from the stored address only when it is one of this
    // prefix's folders of the public site; any other address sends nothing.
    auto removing = offMainThread([zone = configuration(), client = client_, prefix = prefix_, stored,
                                   clear = std::move(clear), removal, settings = &defaults_()] {
        if (BunnyStorageService::isConfigured(zone))
            removeUnfinished(*settings, zone, client ? *client : BunnyStorageService::sharedClient());
        if (removal == Removal::remove)
            BunnyStorageService::unpublishAddress(zone, client ? *client : BunnyStorageService::sharedClient(), prefix,
                                                  stored);
        if (clear)
            clear();
    });
    auto removed = co_await removing;
    if (removed.error) {
        try {
            std::rethrow_exception(removed.error);
        } catch (const BunnyStorageError& e) {
            // The zone's own word stays where it tells the user what to do.
            if (e.kind() != BunnyStorageError::Kind::removalFailed)
                throw;
            logFailure("removal of " + stored.value_or(""), removed.error);
            throw PublicationError("La suppression a échoué : " + causeOf(removed.error, "la suppression")
                                   + ". La page reste publiée à son adresse.");
        } catch (const HttpError&) {
            logFailure("removal of " + stored.value_or(""), removed.error);
            throw PublicationError("La suppression a échoué : " + causeOf(removed.error, "la suppression")
                                   + ". La page reste publiée à son adresse.");
        }
    }
}

std::string Publication::stalePagesText(std::size_t left)
{
    return "La nouvelle page est en ligne, mais " + std::to_string(left)
        + (left == 1 ? " fichier ou dossier de l’ancienne n’a pas pu être retiré du site : il le sera"
                     : " fichiers ou dossiers de l’ancienne n’ont pas pu être retirés du site : ils le seront")
        + " à la prochaine publication de la page.";
}

std::string Publication::failureText(const std::exception_ptr& error, std::optional<bool> replacing)
{
    const std::string kept = !replacing ? "Ce qui était déjà publié est inchangé."
        : *replacing                     ? "La page déjà publiée est inchangée."
                                         : "Rien n’a été publié.";
    try {
        std::rethrow_exception(error);
    } catch (const BunnyStorageError& e) {
        // The index's answer lost on the way: the zone said which page it serves.
        if (e.kind() == BunnyStorageError::Kind::indexUnconfirmed || e.kind() == BunnyStorageError::Kind::indexPending
            || e.kind() == BunnyStorageError::Kind::indexUnknown) {
            const std::string why = e.cause() == HttpErrorKind::cancelled ? "Publication annulée pendant l’envoi de la "
                                                                            "page : "
                : e.cause() == HttpErrorKind::timedOut ? "Le service n’a pas répondu à temps à l’envoi de la page : "
                                                       : "La connexion au service a été interrompue à l’envoi de la "
                                                         "page : ";
            if (e.kind() == BunnyStorageError::Kind::indexUnconfirmed)
                return why + "l’ancienne page reste en ligne, entière ; publiez à nouveau pour la remplacer.";
            // Sent whole: the service may still put it online.
            if (e.kind() == BunnyStorageError::Kind::indexPending)
                return why + "l’ancienne page est en ligne pour l’instant, entière ; la nouvelle, envoyée entière, "
                             "peut encore la remplacer. Publiez à nouveau pour être sûr de la page en ligne.";
            return why + "le service n’a pas pu dire laquelle il sert. L’ancienne page ou la nouvelle est en ligne, "
                         "entière l’une comme l’autre ; publiez à nouveau pour être sûr de la page en ligne.";
        }
        if (e.kind() == BunnyStorageError::Kind::leftOnZone)
            return (e.cause() == HttpErrorKind::cancelled
                        ? std::string("Publication annulée. Ce qui en a déjà été envoyé n’a pas pu être retiré du site "
                                      "à coup sûr : ce sera fait avant la prochaine publication.")
                        : e.localizedDescription())
                + " D’ici là, son adresse reste listée dans les réglages (Général, « Pages restées en ligne »), d’où "
                  "vous pouvez la retirer.";
        // A configuration to complete says what to fill in.
        if (e.kind() != BunnyStorageError::Kind::requestFailed || e.status() < 0)
            return e.kind() == BunnyStorageError::Kind::requestFailed
                ? "La publication a échoué : une adresse de fichier n’a pas pu être formée. " + kept
                : e.localizedDescription();
    } catch (const HttpError& e) {
        if (e.kind() == HttpErrorKind::cancelled)
            return "Publication annulée. " + kept;
        if (e.kind() == HttpErrorKind::certificateExpired || e.kind() == HttpErrorKind::certificateOtherHost
            || e.kind() == HttpErrorKind::certificateUntrusted)
            return localizedDescription(e) + " " + kept;
    } catch (...) {
    }
    return "La publication a échoué : " + causeOf(error) + ". " + kept;
}

std::optional<std::string> Publication::folderOf(const std::optional<std::string>& address)
{
    if (!address)
        return std::nullopt;
    const QUrl url(QString::fromStdString(*address));
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.last().toStdString();
}

bool askForgetUntrustedAddress(const std::string& address)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Supprimer la page publiée"),
                    QStringLiteral("L'adresse enregistrée de cette page (%1) n'est pas celle d'un dossier publié par "
                                   "Corvel : rien ne peut être supprimé sur le serveur.\n\nOublier cette adresse ? "
                                   "La page ne sera plus indiquée comme publiée ; rien n'est envoyé au serveur.")
                        .arg(QString::fromStdString(address)),
                    QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* forget = box.addButton(QStringLiteral("Oublier l'adresse"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == forget;
}

std::unique_ptr<QMessageBox> removePublishedPageQuestion(const std::string& address, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Warning, QStringLiteral("Supprimer la page publiée"),
        QStringLiteral("Supprimer la page publiée ?\n\nSes fichiers sont retirés du site : l'adresse %1 ne montrera "
                       "plus rien, à vous comme à ceux à qui vous l'avez donnée.")
            .arg(QString::fromStdString(address)),
        QMessageBox::NoButton, parent);
    QPushButton* remove = box->addButton(QStringLiteral("Supprimer"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("removePublishedPage"));
    QPushButton* keep = box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    return box;
}

bool askRemovePublishedPage(const std::string& address)
{
    const auto box = removePublishedPageQuestion(address, QApplication::activeWindow());
    box->exec();
    return box->clickedButton() && box->clickedButton()->objectName() == QStringLiteral("removePublishedPage");
}

QWidget* publicationWindow(const QObject& owner)
{
    auto* widget = qobject_cast<QWidget*>(owner.parent());
    return widget ? widget->window() : nullptr;
}

} // namespace corvel
