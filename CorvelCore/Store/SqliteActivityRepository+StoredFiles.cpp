// The files of the synced folder that this store made, and the digest by
// which an activity's file is found again when it is no longer where the
// activity says.
#include "CorvelCore/Store/SqliteActivityRepository.h"

#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/StoreConnection.h"

namespace corvel {

std::string SqliteActivityRepository::ownerKey()
{
    return persistence_.read([](StoreConnection& c) {
        auto statement = c.prepare("SELECT id FROM LibraryIdentity LIMIT 1");
        std::string id = statement.step() ? statement.text(0).value_or(std::string()) : std::string();
        // Eight hexadecimal digits tell apart the few stores that share a folder.
        return id.substr(0, 8);
    });
}

bool SqliteActivityRepository::ownsFile(const std::string& relativePath)
{
    return persistence_.read([&](StoreConnection& c) {
        auto statement = c.prepare("SELECT 1 FROM StoredFile WHERE path = ?1");
        statement.bind(1, relativePath);
        return statement.step();
    });
}

void SqliteActivityRepository::claimFile(const std::string& relativePath)
{
    persistence_.write([&](StoreConnection& c) {
        auto statement = c.prepare("INSERT OR IGNORE INTO StoredFile (path) VALUES (?1)");
        statement.bind(1, relativePath);
        statement.run();
    });
}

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
        auto remove = c.prepare("DELETE FROM StoredFile WHERE path = ?1");
        remove.bind(1, from);
        remove.run();
        auto insert = c.prepare("INSERT OR IGNORE INTO StoredFile (path) VALUES (?1)");
        insert.bind(1, to);
        insert.run();
    });
}

std::vector<std::string> SqliteActivityRepository::ownedFiles()
{
    return persistence_.read([](StoreConnection& c) {
        std::vector<std::string> paths;
        auto statement = c.prepare("SELECT path FROM StoredFile ORDER BY path");
        while (statement.step())
            if (auto path = statement.text(0))
                paths.push_back(std::move(*path));
        return paths;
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
        if (!digest || digest->empty())
            return std::nullopt;
        return digest;
    });
}

void SqliteActivityRepository::mendSourceFileName(const Uuid& id, const std::string& from, const std::string& to)
{
    persistence_.write([&](StoreConnection& c) {
        auto statement = c.prepare("UPDATE Activity SET sourceFileName = ?2 WHERE id = ?1 AND sourceFileName = ?3");
        statement.bind(1, id).bind(2, to).bind(3, from);
        statement.run();
    });
}

std::optional<std::filesystem::path> locateSourceFile(FileStorageService& storage, SqliteActivityRepository& repository,
                                                      const Uuid& id, const std::string& relativePath)
{
    std::error_code ec;
    std::filesystem::path file = storage.fileURL(relativePath);
    if (std::filesystem::exists(file, ec))
        return file;
    const auto digest = repository.fetchSourceFileDigest(id);
    if (!digest)
        return std::nullopt;
    const auto found = storage.findByDigest(*digest);
    if (!found)
        return std::nullopt;
    repository.mendSourceFileName(id, relativePath, *found);
    consoleLine("Corvel: the file of " + id.toString() + " was found again at " + *found);
    return storage.fileURL(*found);
}

} // namespace corvel
