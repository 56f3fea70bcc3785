#include "CorvelCore/Import/StravaArchiveImporter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <system_error>

#include <sys/stat.h>

#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/ZipArchive.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/WholeFile.h"

namespace corvel {

namespace fs = std::filesystem;

namespace {

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The place of the next file of `name` in the working folder: the folder
// itself the first time, then a numbered subfolder, so that two members of
// one name both keep their content and their name (the Strava identifier is
// read from it).
class FileNames {
public:
    explicit FileNames(fs::path folder) : folder_(std::move(folder)) {}

    fs::path place(const std::string& name)
    {
        const std::size_t seen = ++seen_[name];
        if (seen == 1)
            return folder_ / name;
        const fs::path sub = folder_ / std::to_string(seen);
        fs::create_directories(sub);
        return sub / name;
    }

private:
    fs::path folder_;
    std::map<std::string, std::size_t> seen_;
};

// Writes a new file into the working folder.
fs::path writeFile(const fs::path& target, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write");
    return target;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

bool isLimitError(const ArchiveError& e)
{
    return e.kind() == ArchiveErrorKind::expansionLimitExceeded || e.kind() == ArchiveErrorKind::insufficientSpace;
}

// What one extraction has read and written, against the limits.
class ExtractionBudget {
public:
    ExtractionBudget(const StravaExtractionLimits& limits, fs::path folder)
        : limits_(limits), folder_(std::move(folder))
    {
    }

    /// The most that may still be written once `moreRead` more bytes were read.
    std::uint64_t room(std::uint64_t moreRead) const
    {
        const std::uint64_t read = saturatingAdd(read_, moreRead);
        const std::uint64_t byRatio = std::max(limits_.ratioAllowance, saturatingMultiply(read, limits_.maxExpansionRatio));
        const std::uint64_t cap = std::min(limits_.maxTotalBytes, byRatio);
        return cap > written_ ? cap - written_ : 0;
    }

    /// Throws when writing `bytes` would leave less than the margin free. A
    /// file system that cannot tell lets the write itself fail.
    void requireSpace(std::uint64_t bytes) const
    {
        std::error_code error;
        const fs::space_info info = fs::space(folder_, error);
        if (!error && info.available < saturatingAdd(bytes, limits_.freeSpaceMargin))
            throw ArchiveError(ArchiveErrorKind::insufficientSpace);
    }

    void record(std::uint64_t read, std::uint64_t written)
    {
        read_ = saturatingAdd(read_, read);
        written_ = saturatingAdd(written_, written);
    }

private:
    StravaExtractionLimits limits_;
    fs::path folder_;
    std::uint64_t read_ = 0;
    std::uint64_t written_ = 0;
};

// The content to write for a file whose `read` bytes of the export gave
// `bytes`: its gzip content when compressed, cut at what the budget allows.
std::vector<std::uint8_t> contentOf(std::vector<std::uint8_t> bytes, bool compressed, std::uint64_t read,
                                    const ExtractionBudget& budget)
{
    const std::uint64_t room = budget.room(read);
    if (!compressed) {
        if (bytes.size() > room)
            throw ArchiveError(ArchiveErrorKind::expansionLimitExceeded);
        return bytes;
    }
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(StravaArchiveImporter::maxFileSize, room));
    try {
        return Gzip::decompress(bytes, limit);
    } catch (const ArchiveError& e) {
        // Past the budget rather than past what one file may hold: the whole
        // export stops, not just this file.
        if (limit < StravaArchiveImporter::maxFileSize && e == Gzip::outputTooLarge())
            throw ArchiveError(ArchiveErrorKind::expansionLimitExceeded);
        throw;
    }
}

// Removes the working folder unless the extraction got to its end.
class WorkingFolderGuard {
public:
    explicit WorkingFolderGuard(fs::path folder) : folder_(std::move(folder)) {}
    WorkingFolderGuard(const WorkingFolderGuard&) = delete;
    WorkingFolderGuard& operator=(const WorkingFolderGuard&) = delete;
    ~WorkingFolderGuard()
    {
        if (!kept_) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    void keep() noexcept { kept_ = true; }

private:
    fs::path folder_;
    bool kept_ = false;
};

enum class ActivitiesPlace { outside, inside, unsafe };

// Where a member lies against the export's activities folder: the folder
// named "activities" in any letter case at the top of the archive or in its
// one top folder ("export_123/activities/"), at any depth below it. Some
// writers separate folders with a backslash; a "." or ".." below the folder,
// or a NUL, makes a name that no file may take.
ActivitiesPlace placeInActivities(std::string_view path)
{
    std::string normal(path);
    std::replace(normal.begin(), normal.end(), '\\', '/');
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= normal.size();) {
        const std::size_t slash = std::min(normal.find('/', start), normal.size());
        if (slash > start)
            parts.push_back(std::string_view(normal).substr(start, slash - start));
        start = slash + 1;
    }
    std::size_t folder = 0;
    while (folder < parts.size() && folder < 2 && lowerAscii(parts[folder]) != "activities")
        ++folder;
    if (folder >= 2 || folder + 1 >= parts.size() || lowerAscii(parts[folder]) != "activities")
        return ActivitiesPlace::outside;
    for (std::size_t k = folder + 1; k < parts.size(); ++k)
        if (parts[k] == "." || parts[k] == "..")
            return ActivitiesPlace::unsafe;
    return path.find('\0') == std::string_view::npos ? ActivitiesPlace::inside : ActivitiesPlace::unsafe;
}

// The last component of a member's path, either separator counting.
std::string lastComponent(std::string_view path)
{
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A member's name as the summary shows it: a NUL would end the text there.
std::string shownName(std::string_view path)
{
    std::string out;
    for (const char c : path)
        out += c == '\0' ? std::string("\uFFFD") : std::string(1, c);
    return out;
}

} // namespace

std::optional<StravaArchiveImporter::TrackFileName> StravaArchiveImporter::trackFileName(std::string_view name)
{
    TrackFileName result;
    if (lowerAscii(name).ends_with(".gz")) {
        result.compressed = true;
        name.remove_suffix(3);
    }
    const auto slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string extension = lowerAscii(last.substr(dot + 1));
    if (extension != "gpx" && extension != "fit" && extension != "tcx")
        return std::nullopt;
    // The name of a file we write comes from the archive: it must stay one
    // plain component inside the working folder.
    if (last.find('\0') != std::string_view::npos || last.find('\\') != std::string_view::npos)
        return std::nullopt;
    result.fileName = std::string(last);
    return result;
}

fs::path StravaArchiveImporter::activitiesFolder(const fs::path& folder)
{
    fs::path normal = folder;
    if (!normal.has_filename())
        normal = normal.parent_path();
    if (normal.filename() == "activities")
        return folder;
    std::error_code ec;
    const fs::path sub = folder / "activities";
    if (fs::is_directory(sub, ec))
        return sub;
    return folder;
}

namespace {

constexpr std::string_view workingPrefix = "strava-import-";

// A folder of `path` that only its owner may enter, whatever the umask.
void makeOwnersFolder(const fs::path& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw fs::filesystem_error("mkdir", path, std::error_code(errno, std::generic_category()));
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

} // namespace

fs::path StravaArchiveImporter::makeWorkingDirectory()
{
    // Made after the sweep of a killed run's folders, never before it: the
    // sweep at start would otherwise take a folder an import has just made.
    const std::lock_guard lock(mutex_);
    removeLeftoversLocked();
    return newWorkingDirectory();
}

fs::path StravaArchiveImporter::newWorkingDirectory() const
{
    fs::path parent = workFolder_;
    if (parent.empty()) {
        parent = fs::temp_directory_path();
    } else {
        fs::create_directories(parent.parent_path());
        makeOwnersFolder(parent);
    }
    const fs::path folder = parent / (std::string(workingPrefix) + Uuid::random().toString());
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("mkdir", folder, std::error_code(errno, std::generic_category()));
    return folder;
}

void StravaArchiveImporter::removeLeftovers()
{
    const std::lock_guard lock(mutex_);
    removeLeftoversLocked();
}

void StravaArchiveImporter::removeLeftoversLocked()
{
    if (leftoversRemoved_ || workFolder_.empty())
        return;
    leftoversRemoved_ = true;
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(workFolder_, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(workingPrefix))
            leftovers.push_back(it->path());
    for (const auto& folder : leftovers)
        fs::remove_all(folder, ec);
}

StravaArchiveResult StravaArchiveImporter::extractArchive(const fs::path& zipFile)
{
    const std::lock_guard lock(mutex_);
    removeLeftoversLocked();
    const ZipArchive archive = ZipArchive::open(zipFile);
    struct Member {
        const ZipArchive::Entry* entry;
        std::optional<TrackFileName> name; ///< none: named as failed, never read
    };
    std::vector<Member> members;
    std::uint64_t recordedRead = 0;
    std::uint64_t recordedWritten = 0;
    const std::uint64_t archiveSize = fs::file_size(zipFile);
    for (const auto& entry : archive.entries()) {
        if (entry.isDirectory())
            continue;
        const auto place = placeInActivities(entry.path);
        if (place == ActivitiesPlace::outside)
            continue;
        // Under the activities folder, a member that is no track file we may
        // write is named as failed.
        auto name = place == ActivitiesPlace::inside ? trackFileName(lastComponent(entry.path)) : std::nullopt;
        members.push_back({&entry, name});
        // Sizes no member of this archive can have (a ZIP64 field may say
        // anything) count for nothing beforehand: the member alone is refused
        // when extracted.
        if (name && entry.compressedSize <= archiveSize && entry.uncompressedSize <= archive.maxMemberSize()) {
            recordedRead = saturatingAdd(recordedRead, entry.compressedSize);
            recordedWritten = saturatingAdd(recordedWritten, entry.uncompressedSize);
        }
    }

    StravaArchiveResult result;
    result.workingDirectory = newWorkingDirectory();
    WorkingFolderGuard guard(result.workingDirectory);
    ExtractionBudget budget(limits_, result.workingDirectory);
    // The recorded sizes already tell an archive that expands too far, or a
    // disk too small, before anything is written.
    if (recordedWritten > budget.room(recordedRead))
        throw ArchiveError(ArchiveErrorKind::expansionLimitExceeded);
    budget.requireSpace(recordedWritten);
    FileNames names(result.workingDirectory);
    for (const auto& member : members) {
        if (!member.name) {
            result.failedMembers.push_back(shownName(member.entry->path));
            continue;
        }
        try {
            auto bytes = archive.extract(*member.entry);
            const std::uint64_t read = std::max<std::uint64_t>(member.entry->compressedSize, 1);
            auto content = contentOf(std::move(bytes), member.name->compressed, read, budget);
            budget.requireSpace(content.size());
            result.extractedFiles.push_back(writeFile(names.place(member.name->fileName), content));
            budget.record(read, content.size());
        } catch (const ArchiveError& e) {
            if (isLimitError(e))
                throw;
            result.failedMembers.push_back(shownName(member.entry->path));
        } catch (const std::exception&) {
            result.failedMembers.push_back(shownName(member.entry->path));
        }
    }
    guard.keep();
    return result;
}

StravaArchiveResult StravaArchiveImporter::extractFolder(const fs::path& folder)
{
    const std::lock_guard lock(mutex_);
    removeLeftoversLocked();
    const fs::path source = activitiesFolder(folder);
    StravaArchiveResult result;
    result.workingDirectory = newWorkingDirectory();
    WorkingFolderGuard guard(result.workingDirectory);
    ExtractionBudget budget(limits_, result.workingDirectory);
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("."))
            children.push_back(it->path());
    }
    if (ec)
        children.clear();
    FileNames names(result.workingDirectory);
    for (const auto& child : children) {
        const auto name = trackFileName(child.filename().string());
        if (!name)
            continue;
        try {
            auto bytes = readWholeFile<std::vector<std::uint8_t>>(child, StravaArchiveImporter::maxFileSize);
            const std::uint64_t read = std::max<std::uint64_t>(bytes.size(), 1);
            auto content = contentOf(std::move(bytes), name->compressed, read, budget);
            budget.requireSpace(content.size());
            result.extractedFiles.push_back(writeFile(names.place(name->fileName), content));
            budget.record(read, content.size());
        } catch (const ArchiveError& e) {
            if (isLimitError(e))
                throw;
            result.failedMembers.push_back(child.filename().string());
        } catch (const std::exception&) {
            result.failedMembers.push_back(child.filename().string());
        }
    }
    guard.keep();
    return result;
}

} // namespace corvel
