#pragma once
// The steps of a film's run that `FilmController` takes for every source:
// the check that its destination can take it before anything is drawn, the
// film made only to be published removed at the end of the run, the notices
// of the media the exporter left out and of a map drawn without some tiles,
// and the upload of the film and its page into the zone's folder, the address
// then opened and copied, a failure's text, and what the controller is handed
// from outside (`Outlets`). Main thread.

#include <QString>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <qcoro/qcorotask.h>

#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Shell/Publication.h"
#include "video/Film/TrackVideoExporter.h"

class QObject;

namespace corvel {
class AppServices;
class HttpClient;
class SavePanel;
} // namespace corvel

namespace corvel::FilmJob {

/// Where a film controller's films go and how they are shown, with their
/// defaults (tests hand it their own).
class Outlets {
public:
    /// The file manager shows a saved film; the zone is the hub's settings' one.
    explicit Outlets(AppServices& services);

    /// Where "Générer" asks for the film's file; none: nothing is made.
    void setSavePanel(std::shared_ptr<SavePanel> panel) { savePanel_ = std::move(panel); }
    /// Shows the saved film; the default selects it in the file manager.
    void setReveal(std::function<void(const std::filesystem::path&)> reveal) { reveal_ = std::move(reveal); }
    /// The film's map pictures and private folder (tests: a plain map).
    void setExportEnvironment(Film::ExportEnvironment environment);
    /// The zone's requests go through `client` (none: the shared client).
    void setStorageClient(std::shared_ptr<const HttpClient> client) { publication_.setClient(std::move(client)); }
    /// Opens a published film's page; the default hands it to the desktop (http and https only).
    void setOpenAddress(std::function<void(const std::string&)> open) { publication_.setOpen(std::move(open)); }
    /// The film's way to the web storage zone.
    Publication& publication() noexcept { return publication_; }
    const Publication& publication() const noexcept { return publication_; }
    /// Whether the web storage zone is configured, read again at each call.
    bool isPublishingConfigured() const { return publication_.isConfigured(); }

protected:
    std::shared_ptr<SavePanel> savePanel_;
    std::function<void(const std::filesystem::path&)> reveal_;
    std::shared_ptr<Film::ExportEnvironment> environment_;
    Publication publication_;
};

/// A film's failure in French: the exporters' errors by their kind, the
/// storage zone's and HTTP's by their own texts, any other exception by its
/// message; `fallback` for what is none of these.
QString failureText(const std::exception_ptr& error, std::string_view fallback);

/// A film made only to be published: the program's own, it never outlives its run.
class TemporaryFilm {
public:
    /// Removes `file` when this ends; an empty path: nothing.
    explicit TemporaryFilm(std::filesystem::path file) : file_(std::move(file)) {}
    ~TemporaryFilm();
    TemporaryFilm(TemporaryFilm&& other) noexcept : file_(std::exchange(other.file_, {})) {}
    TemporaryFilm(const TemporaryFilm&) = delete;
    TemporaryFilm& operator=(const TemporaryFilm&) = delete;
    /// Removes the file this had, and takes over `other`'s.
    TemporaryFilm& operator=(TemporaryFilm&& other) noexcept;

private:
    void remove() noexcept;

    std::filesystem::path file_;
};

/// Where the film goes once checked; a film made only to be published goes with this.
struct Destination {
    std::filesystem::path output;
    TemporaryFilm temporary;
};
/// Checks off the main thread that `output` (empty, for a film to publish: a
/// new "<publishPrefix><UUID>.mp4" in the environment's private folder) takes
/// `frames` frames of `width` × `height`. None once `owner` is gone, or when
/// the destination cannot take the film: `fail` is then told why in French (a
/// failure of the check itself through `describe`).
QCoro::Task<std::optional<Destination>> checkDestination(const QObject& owner, std::filesystem::path output,
                                                         bool publish, std::string publishPrefix, int width,
                                                         int height, int frames,
                                                         const Film::ExportEnvironment& environment,
                                                         std::function<QString(const std::exception_ptr&)> describe,
                                                         std::function<void(const QString&)> fail);

/// What the exporter reports from its drawing threads about a film's content.
class Notices {
public:
    /// Collects the media left out and an incomplete map into this.
    void attach(Film::ExportEnvironment& environment);
    /// The notice of a made film; empty when nothing was missing.
    QString text() const;

private:
    std::shared_ptr<ActivityFilm::LeftOutMedia> leftOut_ = std::make_shared<ActivityFilm::LeftOutMedia>();
    std::shared_ptr<bool> incompleteMap_ = std::make_shared<bool>(false);
};

/// "Vidéo introuvable après le rendu.": a film reported as made that is not there.
QString missingFilmText();

/// Sends `film` as "film.mp4" with `page` as "index.html" into the folder
/// named `name` through `publication`, with the upload's sheet over the window
/// of `owner`; `record` stores the address once both are online (its failure
/// is not the upload's: the screen reads the row again). Online, the page is
/// opened and its address copied (`showPublished`) and the address given;
/// none once `owner` is gone, or when the upload failed: `fail` is then told
/// why (a film that cannot be read: `missingFilmText()`, the upload's
/// failures through `describe`).
QCoro::Task<std::optional<std::string>> publish(const Publication& publication, const QObject& owner,
                                                std::string name, std::filesystem::path film, std::string page,
                                                UploadProgress report, Publication::Record record,
                                                std::function<QString(const std::exception_ptr&)> describe,
                                                std::function<void(const QString&)> fail);

/// Opens a published film's page and puts its address on the clipboard (web addresses only).
void showPublished(const Publication& publication, const std::string& address);

} // namespace corvel::FilmJob
