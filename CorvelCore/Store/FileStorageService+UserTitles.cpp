// The records of the titles and types the user gave activities (`UserTitles`):
// one file per track file's digest in a hidden folder of the synced folder,
// written whole through a temporary file, never through a symbolic link.
#include "CorvelCore/Store/FileStorageService.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Store/FolderFiles.h"

namespace corvel {

namespace fs = std::filesystem;

namespace {

// A plain file of a record's size at most, read whole; nothing otherwise (a
// link, a pipe, a folder or a file as large as a film are no record).
std::optional<std::string> recordText(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec)
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > UserTitles::largestRecord)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text(UserTitles::largestRecord + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    if (text.size() > UserTitles::largestRecord)
        return std::nullopt;
    return text;
}

} // namespace

fs::path FileStorageService::userTitleLocationLocked(std::string_view digest)
{
    return container_->documentsURL() / UserTitles::folder / (std::string(digest) + ".json");
}

void FileStorageService::keepUserTitle(std::string_view digest, const UserTitle& record)
{
    if (!UserTitles::isDigest(digest))
        return;
    std::lock_guard lock(mutex_);
    const fs::path location = userTitleLocationLocked(digest);
    std::error_code ec;
    fs::create_directories(location.parent_path(), ec);
    if (ec)
        throw fs::filesystem_error("create_directories", location.parent_path(), ec);
    refuseWriteOutsideLocked(location);
    if (const auto link = linkOnTheWayLocked(location))
        throw FileStorageError(FileStorageErrorKind::throughLink, relativeToFolderLocked(*link));
    AtomicFile::write(location, UserTitles::encode(record));
}

// Tidying and reading the records never fails the job around them (a
// deletion, a rebuild): a folder that cannot be reached has none to give.

void FileStorageService::moveUserTitle(std::string_view from, std::string_view to)
{
    if (!UserTitles::isDigest(from) || !UserTitles::isDigest(to) || from == to)
        return;
    std::lock_guard lock(mutex_);
    try {
        const fs::path source = userTitleLocationLocked(from);
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(source, ec)) || linkOnTheWayLocked(source))
            return;
        fs::rename(source, userTitleLocationLocked(to), ec);
        if (ec)
            Logger("FileStorage").error("the record of a title could not follow its rewritten file: " + ec.message());
    } catch (const std::exception& error) {
        Logger("FileStorage").error(std::string("the record of a title could not follow its rewritten file: ")
                                    + error.what());
    }
}

void FileStorageService::forgetUserTitles(const std::vector<std::string>& digests)
{
    std::lock_guard lock(mutex_);
    try {
        for (const std::string& digest : digests) {
            if (!UserTitles::isDigest(digest))
                continue;
            const fs::path location = userTitleLocationLocked(digest);
            if (linkOnTheWayLocked(location))
                return;
            std::error_code ec;
            fs::remove(location, ec);
        }
        // A folder no record is left in goes (rmdir: one written meanwhile keeps it).
        ::rmdir((container_->documentsURL() / UserTitles::folder).c_str());
    } catch (const std::exception& error) {
        Logger("FileStorage").error(std::string("records of titles are left: ") + error.what());
    }
}

std::map<std::string, UserTitle> FileStorageService::userTitles()
{
    std::lock_guard lock(mutex_);
    std::map<std::string, UserTitle> records;
    try {
        const fs::path folder = container_->documentsURL() / UserTitles::folder;
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(folder, ec)))
            return records;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& file = it->path();
            if (file.extension() != ".json" || !UserTitles::isDigest(file.stem().string()))
                continue;
            if (const auto text = recordText(file))
                if (auto record = UserTitles::decode(*text))
                    records.emplace(file.stem().string(), std::move(*record));
        }
    } catch (const std::exception& error) {
        Logger("FileStorage").error(std::string("the records of titles could not be read: ") + error.what());
    }
    return records;
}

} // namespace corvel
