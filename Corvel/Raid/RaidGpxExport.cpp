/*
 * Writes one GPX file per raid stage and reports what was written, skipped or failed. For each
 * stage the track blob is read from the store, decoded, encoded as GPX and handed to
 * `writeExclusiveFile`. A failing stage doesn't stop the run: it is counted and the next one
 * follows. Low-level helpers report failure through `errno`, which is why it is saved around
 * clean-up calls. The result is then turned into the alert's sentence.
 */
#include "Corvel/Raid/RaidGpxExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>

#include "Corvel/Raid/RaidRules.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Platform/PrivateFiles.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {
namespace {

// Loops because `write` may take only part of the bytes or be interrupted by a signal (EINTR),
// which is simply retried. A return of 0 counts as failure, or the loop could spin forever. The
// `fsync` makes success mean that the data has been handed to the disk before the file gets its
// final name.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

/// The folder itself, or an existing real folder of that name (not a link).
std::optional<std::string> makeFolder(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), 0755) == 0) {
        // Made for the user, it takes their mask, not the process's private one.
        PrivateFiles::followUserMask(folder);
        return std::nullopt;
    }
    // Saved at once, since the `lstat` below may overwrite `errno`.
    const int failure = errno;
    struct stat st {};
    // `lstat` doesn't follow links, so a link to a folder is refused like an ordinary file.
    if (failure == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::nullopt;
    // A name held by something else is reported as "not a directory", which says more than "file
    // exists".
    return std::string(std::strerror(failure == EEXIST ? ENOTDIR : failure));
}

} // namespace

std::filesystem::path writeExclusiveFile(const std::filesystem::path& folder, const std::string& base,
                                         const std::string& extension, const std::vector<std::uint8_t>& bytes)
{
    // The temporary file sits in the target folder because a hard link can't cross file systems.
    // `mkostemp` replaces the X's in this string, so it holds the real name afterwards.
    std::string temporary = (folder / ".corvel-XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    const bool ok = writeAll(fd, bytes);
    const int closed = ::close(fd);
    if (!ok || closed != 0) {
        // `unlink` may change `errno`, and the caller is promised the reason for the write
        // failure.
        const int failure = errno;
        ::unlink(temporary.c_str());
        errno = failure;
        return {};
    }
    std::filesystem::path target;
    int failure = 0;
    // The first try has no number, then " (2)" up to " (9999)". Only a taken name moves on to the
    // next number; another error ends the loop. If all are taken, `failure` is still EEXIST and
    // the call fails.
    for (int k = 1; k < 10'000; ++k) {
        std::string name = k == 1 ? base : base + " (" + std::to_string(k) + ")";
        name = safeFileName(name + extension, "Étape" + extension);
        target = folder / name;
        // link() never replaces: a name taken in the meantime fails with EEXIST.
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            failure = 0;
            break;
        }
        failure = errno;
        if (failure != EEXIST)
            break;
    }
    ::unlink(temporary.c_str());
    if (failure != 0) {
        errno = failure;
        return {};
    }
    return target;
}

RaidGpxExportResult writeRaidGPXFiles(SqliteActivityRepository& repository, const std::filesystem::path& chosen,
                                      const std::string& raidName, const std::vector<ActivitySummary>& stages,
                                      const std::function<void(int, int)>& progress)
{
    RaidGpxExportResult result;
    result.folder = chosen / safeFileName(raidName, "Raid");
    // The loop still runs when the folder fails, so that the counts and the progress stay
    // complete.
    result.folderFailure = makeFolder(result.folder);
    const int total = static_cast<int>(stages.size());
    for (int i = 0; i < total; ++i) {
        const ActivitySummary& stage = stages[static_cast<std::size_t>(i)];
        TrackPointCodec::PartedTrack track;
        try {
            const auto blob = repository.fetchTrackData(stage.id);
            if (blob && !blob->empty())
                track = TrackPointCodec::decodeParted(*blob);
        } catch (const std::exception&) {
            track = {};
        }
        // Tested before the folder failure, so a stage without a track is never counted as failed.
        // With five stages, one of them trackless, and no folder: `skipped` is 1 and `failed` is
        // 4.
        if (track.points.empty()) {
            ++result.skipped;
        } else if (result.folderFailure) {
            ++result.failed;
        } else {
            std::vector<std::uint8_t> bytes;
            try {
                // A segment per part, so that the file reads back as recorded.
                bytes = GPXWriter::write(stage.title, stage.activityType, track.points, {}, {}, track.partStarts);
            } catch (const std::exception&) {
                // Empty bytes mark a failed encoding; the stage is then counted as failed without
                // creating a file.
                bytes.clear();
            }
            // Names longer than a file name allows leave room for " (k).gpx".
            const std::string base = safeFileName(stage.title, "Étape", 240);
            auto path = bytes.empty() ? std::filesystem::path() : writeExclusiveFile(result.folder, base, ".gpx", bytes);
            if (path.empty()) {
                ++result.failed;
            } else {
                PrivateFiles::followUserMask(path);
                result.written.push_back(std::move(path));
            }
        }
        if (progress)
            progress(i + 1, total);
    }
    return result;
}

QString raidGpxExportFailureText(const RaidGpxExportResult& result)
{
    // Comes first because each stage with a track also counts as failed in this case, and the
    // folder is the actual cause. Skipped stages aren't mentioned in either sentence.
    if (result.folderFailure)
        return QStringLiteral("Le dossier « %1 » n'a pas pu être créé : %2.")
            .arg(QString::fromStdString(result.folder.filename().string()),
                 QString::fromStdString(*result.folderFailure));
    if (result.failed == 0)
        return {};
    if (result.failed == 1)
        return QStringLiteral("1 fichier GPX n'a pas pu être écrit dans « %1 ».")
            .arg(QString::fromStdString(result.folder.string()));
    return QStringLiteral("%1 fichiers GPX n'ont pas pu être écrits dans « %2 ».")
        .arg(result.failed)
        .arg(QString::fromStdString(result.folder.string()));
}

} // namespace corvel
