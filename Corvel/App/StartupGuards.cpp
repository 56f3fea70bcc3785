/*
 * Guards a start against a home open to others, routing keys left in the settings file, damaged
 * settings and a store that cannot be opened. The failure texts are plain strings whose first
 * blank line ends the headline; the windows split them there, so texts and windows must keep that
 * form together. The disk and folder checks serve both the console's reasons and the choice of
 * text for a store that failed. A presenter passed by the caller takes the place of the modal
 * windows, which need a running QApplication.
 */
#include "Corvel/App/StartupGuards.h"

#include <QMessageBox>

#include <sqlite3.h>

#include <exception>

#include <sys/statvfs.h>
#include <unistd.h>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/PrivateFiles.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Routing/ConnectorRouter.h"
#include "CorvelCore/Store/StoreError.h"
#include "CorvelQt/SecretsOffMain.h"

namespace corvel {

void keepHomePrivate()
{
    // New files are restricted before the folders are gone through, so that one made meanwhile is
    // not left out.
    PrivateFiles::restrictNewFiles();
    for (const auto& folder : {AppFolders::dataFolder(), AppFolders::configFolder(), AppFolders::cacheFolder()})
        PrivateFiles::tighten(folder);
}

void moveRoutingKeysToKeyring(Settings& defaults, const SecretStore& secrets)
{
    // The router's own reading moves a key it finds in the settings file; the
    // keyring is asked only when there is one to move. The hub waits for this
    // thread before its settings go.
    const bool ors = defaults.value(PreferenceKeys::legacyOrsApiKey).has_value();
    const bool graphHopper = defaults.value(PreferenceKeys::legacyGraphHopperApiKey).has_value();
    // With neither key present no job is queued, so an ordinary start does not reach the keyring
    // from here.
    if (!ors && !graphHopper)
        return;
    // The settings are captured by reference and must outlive the job; the secret store is copied,
    // and `mutable` lets the router take that copy as non-const. The two flags are read
    // beforehand, on the calling thread.
    secretsThread()->start([&defaults, store = secrets, ors, graphHopper]() mutable {
        const ConnectorRouter router(defaults, store);
        if (ors)
            (void)router.apiKey(RoutingProvider::ors);
        if (graphHopper)
            (void)router.apiKey(RoutingProvider::graphhopper);
    });
}

bool noRoomLeft(const std::filesystem::path& folder)
{
    // statvfs fails on a missing path, so the walk climbs to the nearest folder that exists: for a
    // missing /home/a/x/y it may ask about /home/a. The root is its own parent, which ends the
    // loop there; a relative path can run out and end empty.
    std::filesystem::path at = folder;
    std::error_code ec;
    while (!at.empty() && !std::filesystem::exists(at, ec) && at != at.parent_path())
        at = at.parent_path();
    struct statvfs disk {};
    // A disk that cannot be queried counts as having room, so callers go on to their other
    // reasons.
    if (at.empty() || ::statvfs(at.c_str(), &disk) != 0)
        return false;
    // Root may still use the reserved blocks, which f_bavail leaves out.
    const auto blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
    const auto inodes = ::geteuid() == 0 ? disk.f_ffree : disk.f_favail;
    // Free blocks are not enough, since a new file needs an inode too. Some file systems report a
    // total of 0 inodes because they have no fixed number; their free count of 0 then means
    // nothing.
    return blocks == 0 || (disk.f_files > 0 && inodes == 0);
}

std::string_view writeFailureReason(const std::filesystem::path& folder)
{
    // The disk comes first: a full one is named even when the folder also refuses writes.
    if (noRoomLeft(folder))
        return "the disk is full";
    if (!PrivateFiles::mayWrite(folder))
        return "the folder is not writable";
    return "the system refused it";
}

QString storeFailureText(const std::filesystem::path& file, int sqliteCode, const std::string& message)
{
    QString what;
    // The low byte of an extended result code is its primary code: SQLITE_CANTOPEN_ISDIR, 526,
    // gives 14, SQLITE_CANTOPEN, so the variants share their family's text.
    switch (sqliteCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        what = QStringLiteral("Le fichier de la bibliothèque est endommagé ou n'est pas une bibliothèque Corvel.");
        break;
    case SQLITE_FULL:
        what = QStringLiteral("Le disque est plein : la bibliothèque ne peut pas être ouverte.");
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        what = QStringLiteral("Le fichier de la bibliothèque, ou son dossier, n'est pas accessible en écriture.");
        break;
    default:
        what = QStringLiteral("La bibliothèque n'a pas pu être ouverte.");
        break;
    }
    // SQLite's own words are English: they go to the log, not to the window.
    (void)message;
    return what + QStringLiteral("\n\nFichier : %1\n\nIl a été laissé tel quel, sans modification. Corvel va se "
                                 "fermer.")
                      .arg(QString::fromStdString(file.string()));
}

QString newerStoreText(const std::filesystem::path& file)
{
    return QStringLiteral("Cette bibliothèque a été enregistrée par une version plus récente de Corvel : cette "
                          "version-ci ne la modifiera pas. Ouvrez-la avec la version qui l'a enregistrée."
                          "\n\nFichier : %1\n\nIl a été laissé tel quel, sans modification. Corvel va se fermer.")
        .arg(QString::fromStdString(file.string()));
}

QString damagedSettingsText(const Settings& settings, bool synced)
{
    const auto& damaged = settings.damagedFile();
    // The null string, not merely an empty one, is what tellDamagedSettings tests to skip a file.
    if (!damaged)
        return {};
    const QString what = synced ? QStringLiteral("Le fichier des réglages partagés du dossier synchronisé était "
                                                 "endommagé : Corvel l'a remplacé par un nouveau.")
                                : QStringLiteral("Le fichier des réglages de Corvel était endommagé : Corvel l'a "
                                                 "remplacé par un nouveau.");
    const auto kept = static_cast<qsizetype>(damaged->recoveredKeys.size());
    const QString reset =
        kept == 0 ? QStringLiteral("Aucun réglage n'a pu y être lu : tous ont repris leur valeur par défaut (dossier "
                                   "surveillé et date de sa dernière analyse compris).")
                  : QStringLiteral("Les %1 réglage(s) lisibles avant l'endroit endommagé ont été gardés ; les autres "
                                   "ont repris leur valeur par défaut.")
                        .arg(kept);
    return what + QStringLiteral("\n\n") + reset
         + QStringLiteral("\n\nL'ancien fichier est conservé tel quel : %1")
               .arg(QString::fromStdString(damaged->keptAs.string()));
}

void tellDamagedSettings(const Settings& defaults, const Settings& keyValue, const StoreFailurePresenter& present)
{
    const QString title = QStringLiteral("Réglages réinitialisés");
    // Both texts are built before the first window opens, and two damaged files give two windows,
    // one after the other.
    for (const QString& text : {damagedSettingsText(defaults, false), damagedSettingsText(keyValue, true)}) {
        if (text.isNull())
            continue;
        if (present) {
            present(title, text);
            continue;
        }
        // The text always has a blank line here, as damagedSettingsText joins its parts with one;
        // the +2 below steps over its two newlines.
        const auto split = text.indexOf(QStringLiteral("\n\n"));
        QMessageBox box(QMessageBox::Warning, title, text.left(split), QMessageBox::Ok);
        box.setInformativeText(text.mid(split + 2));
        box.setObjectName(QStringLiteral("damagedSettings"));
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
    }
}

bool openStoreOrExplain(const std::filesystem::path& file, const std::function<void()>& open,
                        const StoreFailurePresenter& present)
{
    QString text;
    // A folder or a store the user made read-only is said so, even to root,
    // who could write there anyway: nothing of it is changed.
    if (!PrivateFiles::mayWrite(file.parent_path()) || !PrivateFiles::mayWrite(file)) {
        consoleLine("Corvel: the library store is not writable: " + file.string());
        // SQLite has not been called: its read-only code is passed only to select the text about
        // write access.
        text = storeFailureText(file, SQLITE_READONLY, {});
    } else {
        try {
            open();
            return true;
        } catch (const NewerStoreError& error) {
            consoleLine("Corvel: the library store cannot be opened: " + file.string() + ": " + error.what());
            text = newerStoreText(file);
        } catch (const StoreError& error) {
            consoleLine("Corvel: the library store cannot be opened: " + file.string() + ": " + error.what());
            // A full disk often reaches SQLite as an input/output error (its
            // shared-memory file cannot grow): the disk says what it is.
            const int code = noRoomLeft(file.parent_path()) ? SQLITE_FULL : error.sqliteCode();
            // The code chosen above lets a full disk win over whatever SQLite reported.
            text = storeFailureText(file, code, error.sqliteMessage());
        } catch (const std::exception& error) {
            consoleLine("Corvel: the library store cannot be opened: " + file.string() + ": " + error.what());
            // A failure that carries no SQLite code gets the general text, through the switch's
            // default case.
            text = storeFailureText(file, SQLITE_ERROR, error.what());
        }
    }
    const QString title = QStringLiteral("Impossible d'ouvrir la bibliothèque");
    if (present) {
        present(title, text);
    } else {
        // exec() blocks until the window is closed; the temporary pointer keeps it alive until
        // then.
        makeStoreFailureWindow(title, text)->exec();
    }
    return false;
}

std::unique_ptr<QMessageBox> makeStoreFailureWindow(const QString& title, const QString& text)
{
    // The first paragraph is what happened; the rest says where and what now.
    const auto split = text.indexOf(QStringLiteral("\n\n"));
    // A text without a blank line becomes the headline whole, with no informative part.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, title, split < 0 ? text : text.left(split),
                                             QMessageBox::Ok);
    if (split >= 0)
        box->setInformativeText(text.mid(split + 2));
    box->setObjectName(QStringLiteral("storeFailure"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

} // namespace corvel
