#include "Corvel/Services/PhotoLibraryJobs.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SettingsWatch.h"

namespace corvel {

namespace fs = std::filesystem;

std::vector<fs::path> PhotoLibraryJobs::foldersFromText(const std::string& text)
{
    std::vector<fs::path> folders;
    const auto json = JsonText::parse(text);
    if (!json || !json->is_array())
        return folders;
    for (const Json& item : *json)
        if (item.is_string() && !item.get<std::string>().empty())
            folders.emplace_back(item.get<std::string>());
    return folders;
}

std::string PhotoLibraryJobs::textOfFolders(const std::vector<fs::path>& folders)
{
    Json array = Json::array();
    for (const fs::path& folder : folders)
        array.push_back(folder.string());
    return JsonText::dump(array).value_or("[]");
}

QString PhotoLibraryJobs::countSummary(std::size_t count)
{
    if (count == 0)
        return QStringLiteral("Aucune photo ni vidéo dans la photothèque");
    const std::string number = Numbers::formatFrench(static_cast<double>(count), 0, 0, count >= 1000);
    const QString items = count <= 1 ? QStringLiteral(" photo ou vidéo dans la photothèque")
                                     : QStringLiteral(" photos et vidéos dans la photothèque");
    return QString::fromStdString(number) + items;
}

PhotoLibraryJobs::PhotoLibraryJobs(Settings& defaults, fs::path indexFile, QObject* parent)
    : QObject(parent), defaults_(defaults)
{
    auto options = PhotoLibrary::defaultOptions(storedFolders());
    options.indexFile = std::move(indexFile);
    // Opening (creating) the index touches the disk: never on the UI thread.
    opening_ = offMainThread([options = std::move(options)]() mutable {
        return std::make_shared<PhotoLibrary>(std::move(options));
    });
    opened();
    new SettingsWatch(defaults_, {PreferenceKeys::photoLibraryFolders.name}, [this] { followFolders(); }, this);
}

PhotoLibraryJobs::~PhotoLibraryJobs()
{
    // The opening, or a rescan, may still run on the pool; a rescan uses the library.
    QThreadPool::globalInstance()->waitForDone();
}

QCoro::Task<PhotoLibrary*> PhotoLibraryJobs::opened()
{
    QPointer<PhotoLibraryJobs> self(this);
    auto opening = opening_;
    co_await opening;
    if (!self)
        co_return nullptr;
    settle();
    co_return library_.get();
}

void PhotoLibraryJobs::settle()
{
    // Whichever awaiter resumes first takes the outcome; the others find it taken.
    if (settled_)
        return;
    settled_ = true;
    auto outcome = opening_.result();
    if (outcome.value) {
        library_ = std::move(*outcome.value);
    } else {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& error) {
            consoleLine(std::string("Corvel: la photothèque ne peut pas être ouverte : ") + error.what());
        } catch (...) {
            consoleLine("Corvel: la photothèque ne peut pas être ouverte");
        }
    }
    emit openingEnded();
}

std::vector<fs::path> PhotoLibraryJobs::storedFolders() const
{
    return foldersFromText(defaults_.value(PreferenceKeys::photoLibraryFolders));
}

void PhotoLibraryJobs::setFolders(const std::vector<fs::path>& folders)
{
    defaults_.set(PreferenceKeys::photoLibraryFolders, textOfFolders(folders));
}

QCoro::Task<> PhotoLibraryJobs::followFolders()
{
    QPointer<PhotoLibraryJobs> self(this);
    auto open = opened();
    PhotoLibrary* library = co_await open;
    if (!self || library == nullptr)
        co_return;
    // Read now, not when the change came: a later change may have come meanwhile.
    library->setFolders(PhotoLibrary::defaultOptions(storedFolders()).folders);
    rescan();
}

QCoro::Task<> PhotoLibraryJobs::rescan()
{
    if (running_) {
        again_ = true;
        co_return;
    }
    running_ = true;
    QPointer<PhotoLibraryJobs> self(this);
    auto open = opened();
    co_await open;
    if (!self)
        co_return;
    if (!library_) {
        running_ = again_ = false;
        co_return;
    }
    do {
        again_ = false;
        progress_.start(QStringLiteral("Analyse de la photothèque…"));
        PhotoLibrary* library = library_.get();
        JobProgress* progress = &progress_;
        auto work = offMainThread([library, progress] {
            // Posted to the progress object: dropped if it is gone by then.
            library->rescan([progress](double fraction) {
                QMetaObject::invokeMethod(
                    progress, [progress, fraction] { progress->setFraction(fraction); }, Qt::QueuedConnection);
            });
            return library->count();
        });
        auto outcome = co_await work;
        if (!self)
            co_return;
        if (outcome.value)
            progress_.finish(countSummary(*outcome.value));
        else
            progress_.fail(QStringLiteral("La photothèque n'a pas pu être analysée."));
    } while (again_);
    running_ = false;
}

} // namespace corvel
