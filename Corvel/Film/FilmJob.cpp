/*
 * Holds the steps of a film run that need no controller state: checking the destination, turning
 * exceptions into messages, collecting what was left out, deleting a temporary film, and uploading
 * a film with its page. The two coroutines take an owner object and callbacks instead of a
 * controller. After suspending, they look at whether the owner still exists before calling
 * describe or fail, and an empty result tells the caller to stop because the failure was reported
 * or the owner is gone.
 */
#include "Corvel/Film/FilmJob.h"

#include <QFile>
#include <QPointer>

#include <system_error>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/FileManager.h"
#include "Corvel/Shell/WebAddress.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelRender/Publishing/BunnyStorageService.h"
#include "video/Film/FilmDestination.h"
#include "video/Film/RaidVideoExporter.h"

namespace corvel::FilmJob {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString filmText(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

} // namespace

// The settings are looked up through services each time the function is called, so services must
// outlive the publication.
Outlets::Outlets(AppServices& services)
    : reveal_(revealInFileManager), environment_(std::make_shared<Film::ExportEnvironment>()),
      publication_([&services]() -> Settings& { return services.defaults(); }, BunnyStorageService::filmPrefix)
{
}

void Outlets::setExportEnvironment(Film::ExportEnvironment environment)
{
    // Puts a new object in place instead of changing the old one, so a holder of the earlier
    // pointer keeps the environment it had.
    environment_ = std::make_shared<Film::ExportEnvironment>(std::move(environment));
}

QString failureText(const std::exception_ptr& error, std::string_view fallback)
{
    // Rethrowing is how the type held by the pointer is recovered, so error must not be null.
    // Handlers are tried in order: std::exception has to stay below the specific kinds, or it
    // would catch those that derive from it. The fallback serves only for something thrown that is
    // not a std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const RaidVideoError& e) {
        return filmText(errorDescription(e.kind()));
    } catch (const TrackVideoError& e) {
        return filmText(errorDescription(e.kind()));
    } catch (const BunnyStorageError& e) {
        return QString::fromStdString(e.localizedDescription());
    } catch (const HttpError& e) {
        return filmText(localizedDescription(e.kind()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return filmText(fallback);
    }
}

QCoro::Task<std::optional<Destination>> checkDestination(const QObject& owner, std::filesystem::path output,
                                                         bool publish, std::string publishPrefix, int width,
                                                         int height, int frames,
                                                         const Film::ExportEnvironment& environment,
                                                         std::function<QString(const std::exception_ptr&)> describe,
                                                         std::function<void(const QString&)> fail)
{
    QPointer<const QObject> alive(&owner);
    Film::ExportEnvironment folders;
    // Only the folder is taken over, which leaves the environment's callbacks out of the copy that
    // goes to the other thread.
    folders.temporaryFolder = environment.temporaryFolder;
    // Everything is captured by value, so the worker depends on neither the caller's references
    // nor this frame.
    auto checking = offMainThread([output, publishPrefix, width, height, frames, folders] {
        return FilmDestination::check(output, publishPrefix, FilmDestination::estimatedBytes(width, height, frames),
                                      folders);
    });
    auto checked = co_await checking;
    if (!alive)
        co_return std::nullopt;
    // There are two kinds of failure: no value means the check itself threw, while a problem below
    // means it ran and refused the destination.
    if (!checked.value) {
        fail(describe(checked.error));
        co_return std::nullopt;
    }
    if (checked.value->problem) {
        fail(QString::fromStdString(*checked.value->problem));
        co_return std::nullopt;
    }
    const std::filesystem::path checkedOutput = checked.value->output;
    // The guard gets the path only when publishing. Otherwise it holds an empty path, so the file
    // the user chose is never deleted.
    co_return Destination{checkedOutput, TemporaryFilm(publish ? checkedOutput : std::filesystem::path())};
}

TemporaryFilm::~TemporaryFilm() { remove(); }

TemporaryFilm& TemporaryFilm::operator=(TemporaryFilm&& other) noexcept
{
    // Moving onto itself would otherwise delete the very file it holds.
    if (this != &other) {
        remove();
        // A moved-from path has no guaranteed content, so exchange empties it explicitly; two
        // guards holding one path would delete the film too early.
        file_ = std::exchange(other.file_, {});
    }
    return *this;
}

void TemporaryFilm::remove() noexcept
{
    // The error is dropped because this runs in a destructor and is noexcept. A file that was
    // never written is no error either.
    std::error_code ignored;
    if (!file_.empty())
        std::filesystem::remove(file_, ignored);
}

void Notices::attach(Film::ExportEnvironment& environment)
{
    // The callbacks copy the pointers rather than capture this, so they write to the same objects
    // text() reads without referring to the Notices itself. Adding a file takes a lock, as it can
    // come from a drawing thread.
    environment.unusableMedia = [leftOut = leftOut_](const std::filesystem::path& file) { leftOut->add(file); };
    environment.incompleteMap = [incomplete = incompleteMap_] { *incomplete = true; };
}

QString Notices::text() const { return ActivityFilm::leftOutNotice(leftOut_->files(), *incompleteMap_); }

QString missingFilmText() { return QStringLiteral("Vidéo introuvable après le rendu."); }

QCoro::Task<std::optional<std::string>> publish(const Publication& publication, const QObject& owner,
                                                std::string name, std::filesystem::path film, std::string page,
                                                UploadProgress report, Publication::Record record,
                                                std::function<QString(const std::exception_ptr&)> describe,
                                                std::function<void(const QString&)> fail)
{
    QPointer<const QObject> alive(&owner);
    // Opening the file proves it is there and readable before the upload begins; the temporary
    // QFile closes it again at once.
    if (!QFile(QString::fromStdString(film.string())).open(QIODevice::ReadOnly)) {
        fail(missingFilmText());
        co_return std::nullopt;
    }
    // The film is streamed from its file as it is sent, never held whole in memory.
    std::vector<PublishedFile> files{{"film.mp4", film}, {"index.html", std::move(page)}};
    std::exception_ptr failure;
    std::string address;
    try {
        Publication::Destination destination = publication.destination(std::nullopt, name);
        // Copied before destination is moved into the upload, as it is needed again at the end.
        address = destination.address;
        // A failed write leaves the row until the screen reloads.
        auto sending = publication.publish(std::move(destination), std::move(files), std::move(report),
                                           publicationWindow(owner), [record](const std::string& at) {
                                               // Stopped here, since an exception passed on could
                                               // reach the outer catch and make a sent film look
                                               // failed.
                                               try {
                                                   record(at);
                                               } catch (const std::exception&) {
                                               }
                                           });
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before failure because describe and fail may use the owner.
    if (!alive)
        co_return std::nullopt;
    if (failure) {
        fail(describe(failure));
        co_return std::nullopt;
    }
    showPublished(publication, address);
    co_return std::optional<std::string>(address);
}

void showPublished(const Publication& publication, const std::string& address)
{
    // An address that isn't a web one is neither opened nor copied, though publish still returns
    // it as a success.
    if (!isWebAddress(address))
        return;
    publication.open(address);
    Publication::copy(address);
}

} // namespace corvel::FilmJob
