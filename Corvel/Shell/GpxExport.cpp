/*
 * Turns one stored activity into a GPX document and writes it where a save panel says, or into a
 * private folder for sharing. buildDocument() is the part both share, from the stored blob to the
 * finished bytes, and runs inside offMainThread(); its errors come back in the outcome and are
 * rethrown by the awaiting coroutine. The export builds the document before it opens the panel,
 * while the share path checks its folder, builds and writes in one piece of work. The repository
 * is held by reference, so it must outlive the returned task.
 */
#include "Corvel/Shell/GpxExport.h"


#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvel/Shell/SavePanel.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/PrivateFiles.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

/// The name of a file written into the share folder: the proposed name with
/// no control character and no leading dot, its title cut on a character
/// boundary so that the whole name stays within 200 bytes (file systems allow
/// 255), never empty.
std::string shareFileName(std::string_view title)
{
    QString name = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    QString clean;
    // Control characters go first, so that a dot hidden behind one becomes the leading character
    // and is stripped by the loop below.
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control && c != QChar(0x7F))
            clean += c;
    clean.replace(QLatin1Char('/'), QLatin1Char('-'));
    while (clean.startsWith(QLatin1Char('.')) || clean.startsWith(QLatin1Char(' ')))
        clean.remove(0, 1);
    // Tested after the stripping, because a title such as "..." is only empty by then.
    if (clean.trimmed().isEmpty())
        clean = QStringLiteral("Activité");
    constexpr qsizetype limit = 200 - 4; // room for ".gpx"
    // The limit counts UTF-8 bytes, not characters, so the size is taken anew after each cut: 100
    // "é" are 200 bytes and lose two, leaving 196 and 200 with the extension. A surrogate pair
    // goes as a whole, since half of one is not a character.
    while (clean.toUtf8().size() > limit)
        clean.chop(clean.size() >= 2 && clean.at(clean.size() - 1).isLowSurrogate() ? 2 : 1);
    return (clean + QStringLiteral(".gpx")).toStdString();
}

using Bytes = std::vector<std::uint8_t>;

/// Steps 1 to 4: the stored blob, decoded and written as a document.
Bytes buildDocument(const ActivitySummary& activity, SqliteActivityRepository& repository)
{
    const std::optional<Bytes> blob = repository.fetchTrackData(activity.id);
    // A missing blob and an empty one are the same failure to the caller.
    if (!blob || blob->empty())
        throw ExportError(ExportErrorKind::noTrackData);
    const TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*blob);
    const std::vector<TrackPoint>& points = track.points;
    // The points of interest travel with the track, as waypoints where they lie on it.
    std::vector<RouteWaypoint> waypoints;
    if (const std::optional<Bytes> poiData = repository.fetchPOIData(activity.id); poiData && !poiData->empty()) {
        // The part starts go to the resolver as well as to the writer, so that both see the same
        // breaks in the track.
        const MediaTrackResolver resolver(points, track.partStarts);
        if (!resolver.isEmpty())
            for (const TrackPOI& poi : POICodec::decode(*poiData)) {
                // A position beyond the track is drawn to its nearest end: 12500 m on a track of
                // 12000 m gives the last point, and a negative one the start.
                const auto at = resolver.coordinate(std::clamp(poi.posMeters, 0.0, resolver.totalDistance()));
                waypoints.push_back({poi.id, at.latitude, at.longitude, poi.name, RouteWaypoint::Role::poi});
            }
    }
    return GPXWriter::write(activity.title, activity.activityType, points, waypoints, {}, track.partStarts);
}

/// Replaces `file` only once the whole document is written, and for good.
bool writeAtomically(const std::filesystem::path& file, const Bytes& bytes)
{
    try {
        AtomicFile::write(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;
    } catch (const std::filesystem::filesystem_error&) {
        // Only file system errors become false; other exceptions pass on to the caller.
        return false;
    }
}

/// Creates `folder` (and its parents) and makes sure it is a real folder of
/// ours that only we can enter.
bool makePrivateFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    // The error is not looked at because the checks below decide: they fail if no folder is there.
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    // lstat() does not follow links, so a symbolic link in the folder's place is refused even when
    // it leads to a folder. The owner must be the current user, too.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // An existing folder may have wider rights: 0755 differs from 0700 and is narrowed, and the
    // folder is refused if that fails.
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

} // namespace

std::string_view errorKindName(ExportErrorKind kind) noexcept
{
    switch (kind) {
    case ExportErrorKind::noTrackData: return "noTrackData";
    case ExportErrorKind::userCancelled: return "userCancelled";
    case ExportErrorKind::writeFailed: return "writeFailed";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

QString localizedDescription(ExportErrorKind kind)
{
    switch (kind) {
    case ExportErrorKind::noTrackData: return QStringLiteral("Aucune donnée de trace pour cette activité.");
    case ExportErrorKind::userCancelled: return {};
    case ExportErrorKind::writeFailed: return QStringLiteral("Échec de l'écriture du fichier.");
    }
    return {};
}

QString proposedFileName(std::string_view title, std::string_view extension)
{
    QString name = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QLatin1Char('.') + QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
}

QCoro::Task<std::filesystem::path> exportActivityAsGPX(ActivitySummary activity, SqliteActivityRepository& repository,
                                                       SavePanel& panel)
{
    // One coroutine level: failures are rethrown here, never across an awaited task.
    auto building = offMainThread([activity, &repository] { return buildDocument(activity, repository); });
    auto built = co_await building;
    // Rethrown before the panel is asked, so the user never picks a place for a document that
    // could not be built.
    if (built.error)
        std::rethrow_exception(built.error);
    const Bytes document = std::move(*built.value);
    const std::optional<std::filesystem::path> chosen =
        panel.choose(QStringLiteral("Exporter en GPX"), proposedFileName(activity.title, "gpx"),
                     {QStringLiteral("GPX (*.gpx)"), QStringLiteral("XML (*.xml)")});
    // An empty path counts as cancelling, just like no path.
    if (!chosen || chosen->empty())
        throw ExportError(ExportErrorKind::userCancelled);
    const std::filesystem::path file = *chosen;
    // The document is captured by reference and not copied; it stays in this coroutine's frame
    // while the write is awaited.
    auto writing = offMainThread([file, &document] {
        // A new file takes the user's mask, as any program's saved file does (the process's own stay private).
        return AtomicFile::writeExport(file,
                                       std::string_view(reinterpret_cast<const char*>(document.data()), document.size()));
    });
    auto written = co_await writing;
    // The outcome is tested before its value is read. A failed outcome and a false result both end
    // as writeFailed, without the underlying cause.
    if (!written || !*written.value)
        throw ExportError(ExportErrorKind::writeFailed);
    co_return file;
}

QCoro::Task<std::filesystem::path> writeTemporaryActivityGPX(ActivitySummary activity,
                                                             SqliteActivityRepository& repository,
                                                             std::filesystem::path folder)
{
    const std::filesystem::path file = folder / shareFileName(activity.title);
    // Everything but the repository is captured by copy, so the work does not lean on this
    // coroutine's parameters.
    auto working = offMainThread([activity, &repository, folder, file] {
        // Checked here as well, since a caller may pass a folder of its own that
        // privateShareFolder() has not prepared.
        if (!makePrivateFolder(folder))
            throw ExportError(ExportErrorKind::writeFailed, folder.string());
        const Bytes document = buildDocument(activity, repository);
        if (!writeAtomically(file, document))
            throw ExportError(ExportErrorKind::writeFailed);
    });
    auto outcome = co_await working;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return file;
}

QCoro::Task<std::filesystem::path> writeTemporaryActivityGPX(ActivitySummary activity,
                                                             SqliteActivityRepository& repository)
{
    // The folder is made and checked before the other overload starts, so its failure arrives
    // through this task too.
    co_return co_await writeTemporaryActivityGPX(std::move(activity), repository, privateShareFolder());
}

std::filesystem::path privateShareFolder()
{
    std::filesystem::path folder;
    const char* home = std::getenv("CORVEL_HOME");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A CORVEL_HOME that is set and not empty keeps the files under the cache folder even when a
    // runtime folder exists. Otherwise "/run/user/1000" gives "/run/user/1000/Corvel-share", and a
    // relative runtime path is passed over for the cache folder.
    if ((home == nullptr || *home == '\0') && runtime != nullptr && runtime[0] == '/')
        folder = std::filesystem::path(runtime) / "Corvel-share";
    else
        folder = AppFolders::cacheFolder() / "share";
    if (!makePrivateFolder(folder))
        throw ExportError(ExportErrorKind::writeFailed, folder.string());
    return folder;
}

} // namespace corvel
