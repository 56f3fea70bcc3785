#include "CorvelCore/Import/ImportService.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Platform/WholeFile.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

std::string_view errorKindName(ImportErrorKind kind) noexcept
{
    switch (kind) {
    case ImportErrorKind::unsupportedFormat: return "unsupportedFormat";
    case ImportErrorKind::fileNotReadable: return "fileNotReadable";
    case ImportErrorKind::fileTooLarge: return "fileTooLarge";
    case ImportErrorKind::emptyFile: return "emptyFile";
    case ImportErrorKind::nothingRecorded: return "nothingRecorded";
    }
    return "unknown";
}

std::string localizedDescription(const ImportError& error)
{
    switch (error.kind()) {
    case ImportErrorKind::unsupportedFormat:
        if (error.extension().empty())
            return "Ce fichier n’a pas d’extension : seuls les fichiers GPX, FIT et TCX sont pris en charge.";
        return "Le format « " + error.extension() + " » n’est pas pris en charge : seuls les fichiers GPX, FIT et TCX le sont.";
    case ImportErrorKind::fileNotReadable: return "Le fichier ne peut pas être lu.";
    case ImportErrorKind::fileTooLarge:
        return "Le fichier dépasse 1 Gio, la taille maximale d’un fichier de trace : il n’est pas lu.";
    case ImportErrorKind::emptyFile: return "Le fichier est vide.";
    case ImportErrorKind::nothingRecorded:
        return "Le fichier ne contient ni point ni date : il n’y a rien à importer.";
    }
    return "Erreur d’import.";
}

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The whole file, under the cap of a track file (it may have grown since it
// was measured).
std::vector<std::uint8_t> readWhole(const std::filesystem::path& file)
{
    try {
        return readWholeFile<std::vector<std::uint8_t>>(file, maximumTrackFileSize);
    } catch (const std::filesystem::filesystem_error& error) {
        if (error.code() == std::errc::file_too_large)
            throw ImportError::fileTooLarge();
        // Missing, a folder, unreadable: one failure for the user.
        throw ImportError::fileNotReadable();
    }
}

} // namespace

ImportService::ImportService(FileStorageService& storage, ActivityRepository& repository)
    : storage_(storage), repository_(repository)
{
}

void ImportService::setPauseRule(PauseRule rule)
{
    const std::lock_guard lock(ruleLock_);
    pauseRule_ = rule;
}

PauseRule ImportService::pauseRule() const
{
    const std::lock_guard lock(ruleLock_);
    return pauseRule_;
}

// MARK: Shared rules

namespace {

std::string lowercasedExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return Text::lowercased(extension);
}

// A track file compressed whole, as Strava exports them: "ride.fit.gz".
bool isGzipped(const std::filesystem::path& file)
{
    return lowercasedExtension(file) == "gz";
}

} // namespace

SourceFileFormat ImportService::detectFormat(const std::filesystem::path& file)
{
    std::string extension = lowercasedExtension(isGzipped(file) ? file.stem() : file);
    if (extension == "gpx")
        return SourceFileFormat::gpx;
    if (extension == "fit")
        return SourceFileFormat::fit;
    if (extension == "tcx")
        return SourceFileFormat::tcx;
    throw ImportError::unsupportedFormat(isGzipped(file) ? extension + (extension.empty() ? "gz" : ".gz") : extension);
}

namespace {

// The size of a regular file, refused above the cap before anything is read.
std::uint64_t checkedTrackFileSize(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw ImportError::fileNotReadable();
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > maximumTrackFileSize)
        throw ImportError::fileTooLarge();
    return size;
}

std::vector<std::uint8_t> firstBytes(const std::filesystem::path& file, std::size_t count)
{
    std::unique_ptr<std::FILE, FileCloser> handle(std::fopen(file.c_str(), "rb"));
    if (!handle)
        throw ImportError::fileNotReadable();
    std::vector<std::uint8_t> bytes(count);
    bytes.resize(std::fread(bytes.data(), 1, count, handle.get()));
    return bytes;
}

// Whether the file begins with gzip's magic; one that cannot be opened does
// not, and the store says it is gone.
bool startsAsGzip(const std::filesystem::path& file) noexcept
{
    std::unique_ptr<std::FILE, FileCloser> handle(std::fopen(file.c_str(), "rb"));
    std::uint8_t head[2] = {0, 0};
    return handle && std::fread(head, 1, 2, handle.get()) == 2 && Gzip::hasGzipMagic(head);
}

// A decompressed track file's bytes in a private temporary folder, for as
// long as the store takes to copy them.
class PlainCopy {
public:
    PlainCopy(std::span<const std::uint8_t> bytes, const std::filesystem::path& name)
    {
        std::string folder = (std::filesystem::temp_directory_path() / "corvel-plain-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr)
            throw std::filesystem::filesystem_error("cannot make a temporary folder", folder,
                                                    std::error_code(errno, std::generic_category()));
        folder_ = folder;
        file_ = folder_ / (name.empty() ? std::filesystem::path("track") : name.filename());
        try {
            AtomicFile::write(file_, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            throw;
        }
    }
    ~PlainCopy()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PlainCopy(const PlainCopy&) = delete;
    PlainCopy& operator=(const PlainCopy&) = delete;
    const std::filesystem::path& path() const noexcept { return file_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
};

// A file that vanished or stopped being readable between the checks and the read.
template <typename F>
ParsedTrack readingFile(F&& read)
{
    try {
        return read();
    } catch (const std::filesystem::filesystem_error&) {
        throw ImportError::fileNotReadable();
    }
}

} // namespace

ImportService::ReadFile ImportService::read(const std::filesystem::path& file)
{
    ReadFile result{detectFormat(file), {}, {}, {}};
    const std::uint64_t size = checkedTrackFileSize(file);
    // Said as such rather than as each reader's "no element" or "too short".
    if (size == 0)
        throw ImportError::emptyFile();
    // A compressed file is told by its bytes, not its name: earlier versions
    // stored a ".fit.gz" under a ".fit" name, and those files must read.
    // One named ".gz" that is not gzip gets the archive reader's error.
    if (isGzipped(file) || Gzip::hasGzipMagic(firstBytes(file, 2))) {
        const std::vector<std::uint8_t> packed = readWhole(file);
        result.compressedDigest = sha256Hex(packed);
        result.bytes = Gzip::decompress(packed, maximumTrackFileSize);
        if (result.bytes.empty())
            throw ImportError::emptyFile();
        const std::vector<std::uint8_t>& content = result.bytes;
        switch (result.format) {
        case SourceFileFormat::gpx: result.parsed = GPXParser::parse(content); break;
        case SourceFileFormat::tcx: result.parsed = TCXParser::parse(content); break;
        case SourceFileFormat::fit:
            FITDecoder::checkHeader(content, content.size());
            result.parsed = FITParser{}.parse(content);
            break;
        }
        return result;
    }
    // A file that is not what it claims ends at its first bytes: the FIT
    // header is checked before the rest is read, and the XML formats are
    // read as a stream that stops at the first malformed byte. Only a file
    // that reads is then held whole, for its digest.
    switch (result.format) {
    case SourceFileFormat::gpx:
        result.parsed = readingFile([&] { return GPXParser::parseFile(file); });
        result.bytes = readWhole(file);
        break;
    case SourceFileFormat::tcx:
        result.parsed = readingFile([&] { return TCXParser::parseFile(file); });
        result.bytes = readWhole(file);
        break;
    case SourceFileFormat::fit:
        FITDecoder::checkHeader(firstBytes(file, 14), size);
        result.bytes = readWhole(file);
        result.parsed = FITParser{}.parse(result.bytes);
        break;
    }
    return result;
}

std::vector<std::uint8_t> ImportService::trackFileContent(const std::filesystem::path& file)
{
    checkedTrackFileSize(file);
    std::vector<std::uint8_t> bytes = readWhole(file);
    if (Gzip::hasGzipMagic(bytes))
        return Gzip::decompress(bytes, maximumTrackFileSize);
    return bytes;
}

std::optional<std::string> ImportService::sourceApp(const std::optional<std::string>& creator, ActivityOrigin origin)
{
    if (creator) {
        std::string trimmed = Text::trimmed(*creator);
        // The application's own GPX writer signs its files with the product name.
        if (!trimmed.empty() && Text::lowercased(trimmed) != "corvel")
            return trimmed;
    }
    if (origin == ActivityOrigin::strava)
        return std::string("Strava");
    return std::nullopt;
}

bool ImportService::looksLikeCourse(const ParsedTrack& parsed) noexcept
{
    if (parsed.isCourse)
        return !parsed.points.empty();
    // A file that says when it was recorded is a recording, even when its
    // points lost their times.
    return !parsed.points.empty() && !(parsed.summary && parsed.summary->startDate)
        && std::none_of(parsed.points.begin(), parsed.points.end(),
                        [](const TrackPoint& p) { return p.timestamp.has_value(); });
}

std::string ImportService::sha256Hex(std::span<const std::uint8_t> bytes)
{
    return Text::lowercased(Digest::toHex(Digest::sha256(bytes)));
}

std::vector<RouteWaypoint> ImportService::routeWaypoints(const ParsedTrack& parsed)
{
    const Track& points = parsed.points;
    auto isNear = [&](const ParsedWaypoint& w, const TrackPoint& p) {
        return GeoMath::haversine(w.latitude, w.longitude, p.latitude, p.longitude) <= nearDistance;
    };
    struct Anchored {
        std::int64_t index;
        RouteWaypoint waypoint;
    };
    std::vector<Anchored> fromFile;
    for (const auto& w : parsed.waypoints) {
        const bool stop = w.type == std::optional<std::string>("stage-stop")
            || (!points.empty() && (isNear(w, points.front()) || isNear(w, points.back())));
        const std::int64_t index = points.empty() ? 0 : RouteWaypoint::nearestTrackIndex(points, w.latitude, w.longitude);
        fromFile.push_back({index, RouteWaypoint{Uuid::random(), w.latitude, w.longitude, w.name,
                                                 stop ? RouteWaypoint::Role::stageStop : RouteWaypoint::Role::poi}});
    }
    std::vector<RouteWaypoint> result;
    if (points.size() < 2) {
        for (auto& a : fromFile)
            result.push_back(std::move(a.waypoint));
        return result;
    }
    std::vector<Anchored> all;
    for (auto& shaping : RouteWaypoint::waypointsFromTrack(points)) {
        const auto index = RouteWaypoint::nearestTrackIndex(points, shaping.latitude, shaping.longitude);
        const bool clear = std::all_of(fromFile.begin(), fromFile.end(), [&](const Anchored& f) {
            return std::abs(f.index - index) >= 2;
        });
        if (clear)
            all.push_back({index, std::move(shaping)});
    }
    for (auto& a : fromFile)
        all.push_back(std::move(a));
    std::stable_sort(all.begin(), all.end(), [](const Anchored& a, const Anchored& b) { return a.index < b.index; });
    for (auto& a : all)
        result.push_back(std::move(a.waypoint));
    return result;
}

Date ImportService::resolveStartDate(const ParsedTrack& parsed)
{
    if (parsed.startDate)
        return *parsed.startDate;
    if (parsed.summary && parsed.summary->startDate)
        return *parsed.summary->startDate;
    return now();
}

Date ImportService::resolveEndDate(const ParsedTrack& parsed, Date start)
{
    if (parsed.endDate)
        return *parsed.endDate;
    if (parsed.summary && parsed.summary->duration)
        return addSeconds(start, *parsed.summary->duration);
    return start;
}

// MARK: Proposals

bool ImportService::hasRecordedTime(const ParsedTrack& parsed) noexcept
{
    return parsed.startDate || (parsed.summary && parsed.summary->startDate);
}

ImportProposal ImportService::proposeImportWithHints(const std::filesystem::path& file,
                                                     std::optional<ActivityType> typeHint,
                                                     const std::optional<std::string>& titleHint,
                                                     ActivityOrigin origin, const std::optional<std::string>& stravaId)
{
    return propose(read(file), file, typeHint, titleHint, origin, stravaId);
}

ImportProposal ImportService::proposeCopy(const std::filesystem::path& file, ActivityType type,
                                          const std::string& title, const DeviceTotals& kept)
{
    ReadFile input = read(file);
    input.parsed.keptTotals = kept;
    return propose(std::move(input), file, type, title, ActivityOrigin::manualImport, std::nullopt);
}

ImportProposal ImportService::propose(ReadFile input, const std::filesystem::path& file,
                                      std::optional<ActivityType> typeHint, const std::optional<std::string>& titleHint,
                                      ActivityOrigin origin, const std::optional<std::string>& stravaId)
{
    // Nothing to show and no day to put it on: it would become an empty
    // activity dated now, a new one at every import of the same file.
    if (input.parsed.points.empty() && !hasRecordedTime(input.parsed))
        throw ImportError::nothingRecorded();
    ImportProposal proposal;
    const auto detected = suggestedType(input.parsed, input.format);
    proposal.suggestedActivityType = typeHint ? typeHint : detected;
    proposal.figureRule = {pauseRule(), proposal.suggestedActivityType.value_or(ActivityType::other)};
    Figures figured = figures(input.parsed, proposal.figureRule);
    proposal.stats = figured.stats;
    proposal.figureStamp = std::move(figured.stamp);
    if (titleHint && !titleHint->empty()) {
        proposal.suggestedTitle = limitedTitle(*titleHint);
        proposal.suggestedTitleHinted = true;
    } else {
        proposal.suggestedTitle = titleFromFile(input.parsed, file);
    }
    proposal.fileSHA256 = sha256Hex(input.bytes);
    const Date start = resolveStartDate(input.parsed);
    // These very bytes first (as stored now, or as an earlier version stored
    // a gzip file); then the same outing told by its Strava identifier, or by
    // its start and distance, in another file.
    proposal.duplicateOfActivityId = repository_.findActivityBySourceDigest(proposal.fileSHA256);
    if (!proposal.duplicateOfActivityId && input.compressedDigest)
        proposal.duplicateOfActivityId = repository_.findActivityBySourceDigest(*input.compressedDigest);
    proposal.duplicateIsSameFile = proposal.duplicateOfActivityId.has_value();
    if (!proposal.duplicateOfActivityId && stravaId)
        proposal.duplicateOfActivityId = repository_.findActivityByStravaId(*stravaId);
    if (!proposal.duplicateOfActivityId)
        proposal.duplicateOfActivityId = repository_.findDuplicate(start, proposal.stats.distance);
    proposal.sourceURL = file;
    proposal.fileFormat = input.format;
    proposal.origin = origin;
    proposal.stravaId = stravaId;
    proposal.sourceApp = sourceApp(input.parsed.creator, origin);
    proposal.suggestedIsCourse = looksLikeCourse(input.parsed);
    proposal.parsed = std::move(input.parsed);
    return proposal;
}

ImportProposal ImportService::proposeImport(const std::filesystem::path& file)
{
    return proposeImportWithHints(file, std::nullopt, std::nullopt, ActivityOrigin::manualImport, std::nullopt);
}

// MARK: Creation

void ImportService::fillCourseFields(ActivityCreationPayload& payload, const ImportProposal& proposal) const
{
    payload.isEditableRoute = proposal.parsed.points.size() < editableRoutePointLimit;
    if (!proposal.parsed.waypoints.empty())
        payload.routeWaypointsData = RouteWaypointCodec::encode(routeWaypoints(proposal.parsed));
}

namespace {

ActivityCreationPayload basePayload(const Uuid& id, const ImportProposal& proposal, ActivityType activityType,
                                    const std::string& title)
{
    ActivityCreationPayload payload;
    payload.id = id;
    payload.title = title;
    payload.activityType = activityType;
    payload.origin = proposal.origin;
    payload.sourceFileFormat = proposal.fileFormat;
    payload.sourceApp = proposal.sourceApp;
    payload.startDate = ImportService::resolveStartDate(proposal.parsed);
    payload.endDate = ImportService::resolveEndDate(proposal.parsed, payload.startDate);
    payload.stats = proposal.stats;
    payload.figureStamp = proposal.figureStamp;
    if (!proposal.parsed.points.empty())
        payload.deviceTotals = DeviceTotalsCodec::encode(ImportService::deviceTotals(proposal.parsed));
    // Figures are those of the type the activity is stored with.
    if (activityType != proposal.figureRule.type && proposal.figureStamp != ActivityStatsCalculator::deviceStamp) {
        ImportService::Figures figured = ImportService::figures(proposal.parsed, {proposal.figureRule.pauses, activityType});
        payload.stats = figured.stats;
        payload.figureStamp = std::move(figured.stamp);
    }
    payload.fileSHA256 = proposal.fileSHA256;
    payload.stravaId = proposal.stravaId;
    return payload;
}

} // namespace

Uuid ImportService::createActivityWithoutCopy(const ImportProposal& proposal, const std::string& relativePath,
                                              ActivityType activityType, const std::string& title)
{
    const Uuid id = Uuid::random();
    ActivityCreationPayload payload = basePayload(id, proposal, activityType, title);
    payload.sourceFileName = relativePath;
    payload.trackData = TrackPointCodec::encodePoints(proposal.parsed.points, proposal.parsed.partStarts);
    payload.isCourse = proposal.suggestedIsCourse;
    if (payload.isCourse)
        fillCourseFields(payload, proposal);
    payload.sensorData = sensorData(proposal.parsed);
    repository_.createActivity(payload);
    return id;
}

Uuid ImportService::commitImport(const ImportProposal& proposal, ActivityType activityType, const std::string& title,
                                 std::optional<bool> isCourse)
{
    const Uuid id = Uuid::random();
    ActivityCreationPayload payload = basePayload(id, proposal, activityType, title);
    payload.isCourse = isCourse.value_or(proposal.suggestedIsCourse);
    Track points = proposal.parsed.points;
    if (payload.isCourse) {
        for (auto& point : points)
            point = point.positionOnly();
        // The route keeps the recording's figures, which its track, without
        // times, can no longer give: no rule computes them again.
        const bool timed = std::any_of(proposal.parsed.points.begin(), proposal.parsed.points.end(),
                                       [](const TrackPoint& p) { return p.timestamp.has_value(); });
        if (timed)
            payload.figureStamp = std::string(ActivityStatsCalculator::deviceStamp);
    }
    // Encoded before the copy, so that a failure leaves nothing behind.
    payload.trackData = TrackPointCodec::encodePoints(points, proposal.parsed.partStarts);
    if (payload.isCourse)
        fillCourseFields(payload, proposal);
    else
        payload.sensorData = sensorData(proposal.parsed);

    const ActivityDescriptor descriptor{id, payload.startDate, activityType, title, proposal.fileFormat};
    // A copy that an import killed before its commit left at this path is
    // taken again rather than doubled.
    const auto isOrphan = [this](const std::string& path) { return !repository_.isSourceFileNamed(path); };
    if (startsAsGzip(proposal.sourceURL)) {
        // Stored decompressed, under the name of what it holds: every reader
        // of the stored file (this one, a page, another machine's copy of
        // this program) takes a ".fit" for FIT bytes. Its digest is theirs.
        const std::vector<std::uint8_t> content = trackFileContent(proposal.sourceURL);
        const PlainCopy plain(content, proposal.sourceURL.stem());
        payload.fileSHA256 = sha256Hex(content);
        payload.sourceFileName = storage_.storeNewFile(plain.path(), descriptor, isOrphan);
    } else {
        payload.sourceFileName = storage_.storeNewFile(proposal.sourceURL, descriptor, isOrphan);
    }
    try {
        repository_.createActivity(payload);
    } catch (...) {
        // No activity refers to the copy: remove it rather than leave an orphan.
        try {
            storage_.deleteFile(payload.sourceFileName);
        } catch (...) {
        }
        throw;
    }
    keepTitleBeyondFile(proposal, payload, activityType, title);
    return id;
}

} // namespace corvel
