#pragma once
// What the web page exports of the activity, route and raid screens share:
// the worker the page is built on, the sheet's options, the site's
// configuration, the question before a folder is replaced, how a written
// folder is shown and the way to the web storage zone, with the steps of a
// publication and of a removal; for the route and the raid, also the local
// preview's hooks, the folder chosen by the user, the busy flags and the
// failure kept for the sheet. Each screen's export keeps its own building and
// says how its item's publication is recorded.
// Beside them, the parts of the three sheets that are drawn alike.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include "Corvel/Shell/Publication.h"
#include "CorvelRender/Pages/PageConfiguration.h"
#include "CorvelRender/Pages/WebExportOptions.h"

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace corvel {

class HttpClient;
class SavePanel;
class Settings;
class WindowModel;

class PageExport : public QObject {
    Q_OBJECT
public:
    /// The options the sheet shows and the next export uses; they last as long as the screen.
    WebExportOptions& options() noexcept { return options_; }
    /// The page's way to the web storage zone.
    Publication& publication() noexcept { return publication_; }
    const Publication& publication() const noexcept { return publication_; }
    /// The site's name, the second choice of a sheet's destination.
    const PageConfiguration& configuration() const noexcept { return config_; }

    /// The zone's requests go through `client` (none: the shared client).
    void setStorageClient(std::shared_ptr<const HttpClient> client) { publication_.setClient(std::move(client)); }
    /// Opens a published address; the default hands it to the desktop (http and https only).
    void setOpenAddress(std::function<void(const std::string&)> open) { publication_.setOpen(std::move(open)); }
    /// Asked before an existing folder is replaced; the default asks the user.
    void setConfirmReplace(std::function<bool(const std::filesystem::path&)> confirm) { confirm_ = std::move(confirm); }
    /// What shows an exported folder (default: selected in the file manager).
    void setReveal(std::function<void(const std::filesystem::path&)> reveal) { reveal_ = std::move(reveal); }
    /// Asked before a stored address that names no page of the site is
    /// forgotten (nothing can be removed there); the default asks the user.
    void setConfirmForget(std::function<bool(const std::string&)> confirm)
    {
        publication_.setConfirmForget(std::move(confirm));
    }
    /// Asked before the published page is removed; the default asks the user.
    void setConfirmRemove(std::function<bool(const std::string&)> confirm)
    {
        publication_.setConfirmRemove(std::move(confirm));
    }

protected:
    /// `folderTitle` titles the question asked before a folder is replaced.
    PageExport(std::function<Settings&()> defaults, std::string_view prefix, QString folderTitle, QObject* parent);

    using PageFiles = std::map<std::string, QByteArray>;
    /// How an item's publication is recorded, from the options its page was
    /// built with (the item edits' call for the item).
    using PublicationRecord = std::function<Publication::Record(std::optional<std::string> options)>;
    /// The stored options of a publication read back (the sheet's kept when
    /// they cannot be read), for the next publication.
    void takeStoredOptions(const std::optional<std::string>& stored);
    /// Sends a built page to `destination` and has it recorded with the
    /// options it was built with, once it is whole online; those options come
    /// back, for the screen to show beside the address. Throws as the upload
    /// and the record do.
    QCoro::Task<std::optional<std::string>> sendPage(Publication::Destination destination, PageFiles files,
                                                     WebExportOptions options, UploadProgress report,
                                                     PublicationRecord record);
    /// The page's address and the options recorded with it.
    struct PublishedPage {
        std::string address;
        std::optional<std::string> options;
    };
    /// Builds the page for the folder of `stored` (a new one the first time:
    /// the address is in the page), then sends it as `sendPage` does. Nothing
    /// when the export went away while the page was built.
    QCoro::Task<std::optional<PublishedPage>>
    publishBuilt(std::optional<std::string> stored, WebExportOptions options,
                 std::function<QCoro::Task<std::optional<PageFiles>>(const std::string& address)> build,
                 UploadProgress report, PublicationRecord record);
    /// Takes the page at `stored` off the site, or only forgets it, as
    /// `removal` says; `clear` then clears the item's address on the worker.
    /// The failure in the user's words, none once the page is gone.
    QCoro::Task<std::optional<QString>> removePage(Publication::Removal removal, std::optional<std::string> stored,
                                               std::function<void()> clear);

    /// The page is built here, not on the shared pool, whose threads the map
    /// pictures it waits for are drawn on.
    QThreadPool pool_;
    WebExportOptions options_;
    PageConfiguration config_;
    std::function<bool(const std::filesystem::path&)> confirm_;
    std::function<void(const std::filesystem::path&)> reveal_;
    Publication publication_;
};

/// The route's and the raid's exports: a local preview and a folder export
/// that report their failure to the sheet.
class PagePreviewExport : public PageExport {
    Q_OBJECT
public:
    bool isBusy() const noexcept { return busy_; }
    /// The last failure, shown by the sheet.
    const QString& error() const noexcept { return error_; }
    bool isPublishing() const noexcept { return publishing_; }

    // Hooks for the tests; the defaults ask the user and open the browser.
    void setDownloadsFolder(std::filesystem::path folder) { downloads_ = std::move(folder); }
    void setSavePanel(std::shared_ptr<SavePanel> panel) { panel_ = std::move(panel); }
    void setOpen(std::function<void(const std::filesystem::path&)> open) { open_ = std::move(open); }

protected:
    PagePreviewExport(std::function<Settings&()> defaults, std::string_view prefix, QString folderTitle,
                      QObject* parent);

    /// Asks for a folder (the test's panel, else the window's) and writes the
    /// files there, the new folder then shown selected in the file manager;
    /// `writing` is told once a folder is chosen. A warning about old files
    /// that stayed becomes the error. Nothing is written while the folder is
    /// being chosen.
    QCoro::Task<> saveToChosenFolder(std::map<std::string, QByteArray> files, QString title, std::string proposed,
                                     WindowModel* window, std::function<void()> writing = {});
    /// Awaits one job of the export, its failure kept as the error the sheet
    /// shows. False when the export went away meanwhile.
    QCoro::Task<bool> failureKept(QCoro::Task<> job);

    bool busy_ = false;
    QString error_;
    std::optional<std::filesystem::path> downloads_;
    std::shared_ptr<SavePanel> panel_;
    std::function<void(const std::filesystem::path&)> open_;
    bool publishing_ = false;
};

/// The sheet's frame: its name, title, width and column, the title in bold
/// and the grey description under it; the column scrolls where the screen is
/// lower than the sheet (`SheetScroll`, whose footer keeps buttons in sight).
QVBoxLayout* pageSheetColumn(QDialog& sheet, const QString& name, const QString& title, const QString& description,
                             int width, int margin);
/// The orange line that says the web storage zone is not configured, and what is missing.
QLabel* pageSheetNotConfigured(QWidget* parent, const Publication& publication, const QString& name);
/// The red line of the last failure, hidden when there is none.
QLabel* pageSheetError(QWidget* parent, const QString& text, const QString& name);
/// A button of the sheet's row that Return does not press.
QPushButton* pageSheetButton(const QString& text, const QString& name, QWidget* parent);
/// `button` closes the sheet, then runs `action` (which outlives the sheet).
void closeSheetThen(QDialog& sheet, QPushButton& button, std::function<void()> action);

} // namespace corvel
