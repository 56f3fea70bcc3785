#include "CorvelCore/Import/StravaArchiveImporter.h"

#include <fstream>
#include <iterator>

#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/ZipArchive.h"
#include "CorvelCore/Platform/Uuid.h"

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

std::vector<std::uint8_t> readFile(const fs::path& file)
{
    if (!fs::is_regular_file(file))
        throw std::runtime_error("not a file");
    if (fs::file_size(file) > StravaArchiveImporter::maxFileSize)
        throw std::runtime_error("file too large");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open");
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad())
        throw std::runtime_error("cannot read");
    return bytes;
}

// Writes into the working folder, replacing a file of that name.
fs::path writeFile(const fs::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const fs::path target = folder / name;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write");
    return target;
}

std::vector<std::uint8_t> contentOf(std::vector<std::uint8_t> bytes, bool compressed)
{
    return compressed ? Gzip::decompress(bytes, StravaArchiveImporter::maxFileSize) : bytes;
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

fs::path StravaArchiveImporter::makeWorkingDirectory()
{
    const fs::path folder = fs::temp_directory_path() / ("strava-import-" + Uuid::random().toString());
    fs::create_directories(folder);
    return folder;
}

StravaArchiveResult StravaArchiveImporter::extractArchive(const fs::path& zipFile)
{
    const std::lock_guard lock(mutex_);
    const ZipArchive archive = ZipArchive::open(zipFile);
    StravaArchiveResult result;
    result.workingDirectory = makeWorkingDirectory();
    for (const auto& entry : archive.entries()) {
        if (entry.isDirectory())
            continue;
        const auto slash = entry.path.rfind('/');
        const std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(entry.path).substr(0, slash);
        if (!folder.ends_with("activities"))
            continue;
        const auto name = trackFileName(entry.path);
        if (!name)
            continue;
        try {
            const auto bytes = contentOf(archive.extract(entry), name->compressed);
            result.extractedFiles.push_back(writeFile(result.workingDirectory, name->fileName, bytes));
        } catch (const std::exception&) {
            ++result.failedCount;
        }
    }
    return result;
}

StravaArchiveResult StravaArchiveImporter::extractFolder(const fs::path& folder)
{
    const std::lock_guard lock(mutex_);
    const fs::path source = activitiesFolder(folder);
    StravaArchiveResult result;
    result.workingDirectory = makeWorkingDirectory();
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("."))
            children.push_back(it->path());
    }
    if (ec)
        children.clear();
    for (const auto& child : children) {
        const auto name = trackFileName(child.filename().string());
        if (!name)
            continue;
        try {
            const auto bytes = contentOf(readFile(child), name->compressed);
            result.extractedFiles.push_back(writeFile(result.workingDirectory, name->fileName, bytes));
        } catch (const std::exception&) {
            ++result.failedCount;
        }
    }
    return result;
}

} // namespace corvel
