// The files of the synced folder that this store made, and the digest by
// which an activity's file is found again when it is no longer where the
// activity says.
#include "CorvelCore/Store/SqliteActivityRepository.h"

#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/StoreConnection.h"

namespace corvel {

// Keeps two records that tie activities to files of the synced folder: the StoredFile table, one
// row per path, where `inherited` is 0 for a file this store claimed and 1 for one it inherited,
// and the digest in each activity's row. The methods are single statements on these. The free
// functions below combine them with FileStorageService: a file missing from its stored path is
// looked up by digest, the activity's path is mended, and a FIT or TCX original left behind is
// moved after it. Digests still missing are filled in by a separate pass, without which that
// lookup finds nothing.
std::string SqliteActivityRepository::ownerKey()
{
    return persistence_.read([](StoreConnection& c) {
        auto statement = c.prepare("SELECT id FROM LibraryIdentity LIMIT 1");
        // No row and a null id both give an empty key. `substr(0, 8)` takes a shorter id whole and
        // accepts an empty one, since position 0 is valid in any string.
        std::string id = statement.step() ? statement.text(0).value_or(std::string()) : std::string();
        // Eight hexadecimal digits tell apart the few stores that share a folder.
        return id.substr(0, 8);
    });
}

namespace {

// A path without a row answers false for 0 and for 1 alike, so a file that is not owned is not
// thereby inherited.
bool storedFileRow(const PersistenceController& persistence, const std::string& relativePath, int inherited)
{
    return persistence.read([&](StoreConnection& c) {
        auto statement = c.prepare("SELECT 1 FROM StoredFile WHERE path = ?1 AND inherited = ?2");
        statement.bind(1, relativePath).bind(2, inherited);
        return statement.step();
    });
}

std::vector<std::string> storedFilePaths(const PersistenceController& persistence, int inherited)
{
    return persistence.read([&](StoreConnection& c) {
        std::vector<std::string> paths;
        auto statement = c.prepare("SELECT path FROM StoredFile WHERE inherited = ?1 ORDER BY path");
        statement.bind(1, inherited);
        while (statement.step())
            if (auto path = statement.text(0))
                paths.push_back(std::move(*path));
        return paths;
    });
}

// A claim comes before this store writes a file where none is: whatever was
// recorded of that path before, the file there is now its own.
constexpr const char* claimSql =
    "INSERT INTO StoredFile (path, inherited) VALUES (?1, 0) ON CONFLICT (path) DO UPDATE SET inherited = 0";

} // namespace

bool SqliteActivityRepository::hasStoredFiles()
{
    return persistence_.read([](StoreConnection& c) { return c.prepare("SELECT 1 FROM StoredFile LIMIT 1").step(); });
}

bool SqliteActivityRepository::ownsFile(const std::string& relativePath)
{
    return storedFileRow(persistence_, relativePath, 0);
}

bool SqliteActivityRepository::inheritsFile(const std::string& relativePath)
{
    return storedFileRow(persistence_, relativePath, 1);
}

// Claiming twice leaves one row, and claiming an inherited path turns its 1 into 0 instead of
// failing on the conflict.
void SqliteActivityRepository::claimFile(const std::string& relativePath)
{
    persistence_.write([&](StoreConnection& c) {
        auto statement = c.prepare(claimSql);
        statement.bind(1, relativePath);
        statement.run();
    });
}

// Deletes the record whichever kind it is, inherited ones too; the file itself is not touched.
void SqliteActivityRepository::releaseFile(const std::string& relativePath)
{
    persistence_.write([&](StoreConnection& c) {
        auto statement = c.prepare("DELETE FROM StoredFile WHERE path = ?1");
        statement.bind(1, relativePath);
        statement.run();
    });
}

void SqliteActivityRepository::fileMoved(const std::string& from, const std::string& to)
{
    persistence_.write([&](StoreConnection& c) {
        // The delete comes before the insert: were `from` and `to` equal, the other order would
        // erase the claim just made. The new path is recorded as owned whatever the old row said,
        // so an inherited "a.gpx" moved to "b.gpx" leaves only "b.gpx" with 0.
        auto remove = c.prepare("DELETE FROM StoredFile WHERE path = ?1");
        remove.bind(1, from);
        remove.run();
        auto insert = c.prepare(claimSql);
        insert.bind(1, to);
        insert.run();
    });
}

std::vector<std::string> SqliteActivityRepository::ownedFiles()
{
    return storedFilePaths(persistence_, 0);
}

std::vector<std::string> SqliteActivityRepository::inheritedFiles()
{
    return storedFilePaths(persistence_, 1);
}

std::vector<std::pair<Uuid, std::string>> SqliteActivityRepository::fetchActivitiesWithoutDigest()
{
    return persistence_.read([](StoreConnection& c) {
        std::vector<std::pair<Uuid, std::string>> out;
        auto statement = c.prepare("SELECT id, sourceFileName FROM Activity WHERE sourceFileSHA256 IS NULL AND "
                                   "sourceFileName IS NOT NULL AND sourceFileName <> '' ORDER BY rowid");
        while (statement.step()) {
            auto id = statement.uuid(0);
            auto path = statement.text(1);
            if (id && path)
                out.emplace_back(*id, std::move(*path));
        }
        return out;
    });
}

void SqliteActivityRepository::recordSourceFileDigest(const Uuid& id, const std::string& relativePath,
                                                      const std::string& digest)
{
    persistence_.write([&](StoreConnection& c) {
        // The digest is taken outside this transaction and can take a while. Matching the name as
        // well as the id keeps the digest of a former file from landing on an activity that was
        // given another one meanwhile.
        auto statement =
            c.prepare("UPDATE Activity SET sourceFileSHA256 = ?3 WHERE id = ?1 AND sourceFileName = ?2");
        statement.bind(1, id).bind(2, relativePath).bind(3, digest);
        statement.run();
    });
}

std::optional<std::string> SqliteActivityRepository::fetchSourceFileDigest(const Uuid& id)
{
    return persistence_.read([&](StoreConnection& c) -> std::optional<std::string> {
        auto statement = c.prepare("SELECT sourceFileSHA256 FROM Activity WHERE id = ?1 LIMIT 1");
        statement.bind(1, id);
        if (!statement.step())
            return std::nullopt;
        auto digest = statement.text(0);
        // Null and empty both count as no digest, so callers never search the folder for an empty
        // one.
        if (!digest || digest->empty())
            return std::nullopt;
        return digest;
    });
}

std::vector<std::string> SqliteActivityRepository::fetchSourceFileDigests()
{
    return persistence_.read([](StoreConnection& c) {
        std::vector<std::string> digests;
        // UNION drops duplicates: two activities of the same bytes give one digest. The comparison
        // with '' leaves out NULL too, as it is not true for NULL.
        auto statement = c.prepare("SELECT sourceFileSHA256 FROM Activity WHERE sourceFileSHA256 <> '' UNION "
                                   "SELECT sourceFileSHA256 FROM TrashedActivity WHERE sourceFileSHA256 <> ''");
        while (statement.step())
            if (auto digest = statement.text(0))
                digests.push_back(std::move(*digest));
        return digests;
    });
}

void keepUserTitle(SqliteActivityRepository& repository, FileStorageService& storage, const Uuid& id)
{
    // The two reads stand inside the try as well, so a failure to read is logged like a failure to
    // write.
    try {
        const std::optional<std::string> digest = repository.fetchSourceFileDigest(id);
        const std::optional<ActivitySummary> summary = repository.fetchSummary(id);
        if (!digest || !summary)
            return;
        storage.keepUserTitle(*digest, {summary->title, summary->activityType});
    } catch (const std::exception& error) {
        Logger("FileStorage").error(std::string("a title and a type are kept in the library only: ") + error.what());
    }
}

void SqliteActivityRepository::mendSourceFileName(const Uuid& id, const std::string& from, const std::string& to)
{
    persistence_.write([&](StoreConnection& c) {
        auto statement = c.prepare("UPDATE Activity SET sourceFileName = ?2 WHERE id = ?1 AND sourceFileName = ?3");
        // The placeholders do not follow the parameters' order: ?2 is the new path, ?3 the one the
        // row must still hold.
        statement.bind(1, id).bind(2, to).bind(3, from);
        statement.run();
    });
}

std::optional<std::string> renditionOriginal(FileStorageService& storage, SqliteActivityRepository& repository,
                                             const Uuid& id, const std::string& rendition)
{
    const std::filesystem::path path(rendition);
    if (Text::lowercased(path.extension().string()) != ".gpx")
        return std::nullopt;
    const std::string stem = path.stem().string();
    // The full stem goes first, so for "tours/ride.gpx" the first candidates are "tours/ride.fit",
    // ".FIT", ".tcx" and ".TCX". Both spellings are tried because a case-sensitive file system
    // keeps them apart.
    for (const std::string& name : {stem, unnumberedStem(stem)}) {
        for (const char* extension : {".fit", ".FIT", ".tcx", ".TCX"}) {
            const std::string candidate = (path.parent_path() / (name + extension)).generic_string();
            std::error_code ec;
            if (!std::filesystem::is_regular_file(storage.fileURL(candidate), ec))
                continue;
            // The first candidate that exists settles the answer: when another activity has a hold
            // on it, the search ends with nothing and tries no weaker match. `id` is passed so
            // that the activity's own rendition does not count against it.
            if (repository.isSourceFileNamed(candidate) || repository.isRenditionOriginal(candidate, id))
                return std::nullopt;
            return candidate;
        }
    }
    return std::nullopt;
}

// Only the extension comes from the original, its case kept: "old/ride.FIT" with a rendition moved
// to "new/climb.gpx" gives "new/climb.FIT".
std::string originalBeside(const std::string& original, const std::string& renditionTo)
{
    return std::filesystem::path(renditionTo).replace_extension(std::filesystem::path(original).extension()).generic_string();
}

void followRendition(FileStorageService& storage, SqliteActivityRepository& repository, const Uuid& id,
                     const std::string& original, const std::string& renditionTo)
{
    const std::string to = originalBeside(original, renditionTo);
    try {
        // An empty result means that nothing was moved; it falls through to the letting go below,
        // as an exception does.
        if (!storage.applyReorganization({{id, original, to}}).empty())
            return;
    } catch (...) {
    }
    try {
        // Asked first because releaseFile() would delete an inherited file's record too.
        if (repository.ownsFile(original)) {
            repository.releaseFile(original);
            consoleLine("Corvel: the original " + original + " could not follow its rendition to " + renditionTo
                        + "; it stays where it is, no longer this store's to delete");
        }
    } catch (...) {
        consoleLine("Corvel: the original " + original + " could not be let go");
    }
}

std::optional<std::filesystem::path> locateSourceFile(FileStorageService& storage, SqliteActivityRepository& repository,
                                                      const Uuid& id, const std::string& relativePath)
{
    std::error_code ec;
    std::filesystem::path file = storage.fileURL(relativePath);
    // With the error code, a path that cannot be examined counts as absent instead of throwing,
    // and the digest search takes over.
    if (std::filesystem::exists(file, ec))
        return file;
    const auto digest = repository.fetchSourceFileDigest(id);
    if (!digest)
        return std::nullopt;
    const auto found = storage.findByDigest(*digest);
    if (!found)
        return std::nullopt;
    // A rendition moved away from its original: the original follows it.
    const auto original = renditionOriginal(storage, repository, id, relativePath);
    // The first write of this function: whatever throws above leaves the activity's path as it
    // was. If the activity names another path by now, the mend changes nothing, yet the file found
    // is still returned.
    repository.mendSourceFileName(id, relativePath, *found);
    if (original)
        followRendition(storage, repository, id, *original, *found);
    consoleLine("Corvel: the file of " + id.toString() + " was found again at " + *found);
    return storage.fileURL(*found);
}

int backfillSourceFileDigests(FileStorageService& storage, SqliteActivityRepository& repository,
                              const std::function<bool()>& stop)
{
    int recorded = 0;
    // The list is read whole before the first file is opened, so no read transaction stays open
    // while files are hashed.
    for (const auto& [id, relativePath] : repository.fetchActivitiesWithoutDigest()) {
        // Asked between files only: a digest under way is finished first. An empty `stop` lets the
        // pass run to its end.
        if (stop && stop())
            break;
        std::filesystem::path file;
        try {
            file = storage.fileURL(relativePath);
        } catch (const std::exception&) {
            continue; // a path the folder refuses names no file of it
        }
        std::error_code ec;
        // A missing file, a directory or a file that gives no digest leaves the column NULL, so
        // the next run lists the activity again.
        if (!std::filesystem::is_regular_file(file, ec))
            continue;
        const auto digest = Digest::sha256OfFile(file);
        if (!digest)
            continue;
        repository.recordSourceFileDigest(id, relativePath, Digest::toHex(*digest));
        ++recorded;
    }
    return recorded;
}

} // namespace corvel
