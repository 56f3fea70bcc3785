// Keeping the stored file of an edited track in step with the store: the
// maintenance jobs re-read the stored files, and would otherwise bring back
// the track as it was before the edit.
#include "Corvel/Services/LibraryJobs.h"

#include "Corvel/Services/AppServices.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "Corvel/Services/TrackEditUtilities.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Platform/Digest.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

// The new content of a stored GPX file: the old document's name, creator and
// waypoints around the new track, a segment per part. Nothing when there is no
// file to replace.
std::optional<std::vector<std::uint8_t>> rewrittenDocument(const std::filesystem::path& file,
                                                           const SourceRecomputeEntry& entry,
                                                           const TrackPointCodec::PartedTrack& track)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    std::string text;
    try {
        // An earlier version's gzip bytes under a ".gpx" name read as the GPX they hold.
        const std::vector<std::uint8_t> content = ImportService::trackFileContent(file);
        text.assign(content.begin(), content.end());
    } catch (...) {
        // Unreadable: the name then comes from the file name.
    }
    GPXWriter::KeptContent kept;
    // Read again, the points are the stored ones to the digit: the figures too.
    kept.exact = true;
    std::optional<std::string> trackName;
    try {
        ParsedTrack old = GPXParser::parse(std::string_view(text));
        kept.creator = std::move(old.creator);
        kept.waypoints = std::move(old.waypoints);
        trackName = std::move(old.name);
    } catch (...) {
        // A document the reader rejects keeps nothing but its name.
    }
    std::optional<std::string> name = extractGPXName(text);
    // The first name of a document whose waypoints come before its track is a
    // waypoint's: the track keeps its own name then, not the waypoint's.
    const bool waypointName = name && std::any_of(kept.waypoints.begin(), kept.waypoints.end(),
                                                  [&](const ParsedWaypoint& w) { return w.name == name; });
    if (waypointName && trackName)
        name = trackName;
    if (!name)
        name = std::filesystem::path(entry.relativePath).stem().string();
    return GPXWriter::write(*name, entry.activityType, track.points, {}, kept, track.partStarts);
}

// The rewrite in place, on the calling (worker) thread; the activity keeps
// the new bytes' digest, by which the file is found again once moved.
void rewriteStored(SqliteActivityRepository& repository, FileStorageService& storage,
                   const SourceRecomputeEntry& entry, const TrackPointCodec::PartedTrack& track)
{
    const auto document = rewrittenDocument(storage.fileURL(entry.relativePath), entry, track);
    if (!document)
        return;
    const std::optional<std::string> before = repository.fetchSourceFileDigest(entry.id);
    storage.writeFile(entry.relativePath, *document);
    const std::string digest = Digest::toHex(Digest::sha256(*document));
    repository.recordSourceFileDigest(entry.id, entry.relativePath, digest);
    // The title and type the user gave follow the file's new bytes.
    if (before)
        storage.moveUserTitle(*before, digest);
}

// A FIT or TCX original (or another store's file) stays as recorded; the
// activity points at a GPX rendition of the edited track beside it.
void renderBeside(SqliteActivityRepository& repository, FileStorageService& storage, const SourceRecomputeEntry& entry,
                  const TrackPointCodec::PartedTrack& track)
{
    const auto summary = repository.fetchSummary(entry.id);
    if (!summary)
        return;
    GPXWriter::KeptContent kept;
    // Re-reading the rendition then gives the recording application again,
    // and the stored points to the digit (the store keeps the device's count).
    kept.creator = summary->sourceApp;
    kept.exact = true;
    const std::string name =
        summary->title.empty() ? std::filesystem::path(entry.relativePath).stem().string() : summary->title;
    const auto document = GPXWriter::write(name, entry.activityType, track.points, {}, kept, track.partStarts);

    const std::string rendition =
        storage.writeNewFile(std::filesystem::path(entry.relativePath).replace_extension(".gpx").generic_string(), document);
    const std::filesystem::path renditionFile = storage.fileURL(rendition);
    try {
        repository.updateSourceFile(entry.id, rendition, SourceFileFormat::gpx);
        repository.recordSourceFileDigest(entry.id, rendition, Digest::toHex(Digest::sha256(document)));
    } catch (...) {
        // No activity refers to the rendition: leave the container as it
        // was (its folder, which holds the original, stays).
        std::error_code ec;
        std::filesystem::remove(renditionFile, ec);
        throw;
    }
}

} // namespace

// Both run their whole work in one call off the main thread and touch nothing
// of the hub once it is back: the elevation refresh, which nobody awaits,
// calls them too.

QCoro::Task<> LibraryJobs::rewriteStoredGPX(SourceRecomputeEntry entry, TrackPointCodec::PartedTrack track)
{
    FileStorageService* storage = &hub_.storage();
    SqliteActivityRepository* repository = &hub_.repository();
    auto rewriting = offMainThread([repository, storage, entry = std::move(entry), track = std::move(track)] {
        rewriteStored(*repository, *storage, entry, track);
    });
    // Every failure ends it silently; the storage writes atomically, so the
    // old file stays whole.
    co_await rewriting;
}

QCoro::Task<> LibraryJobs::keepStoredFileInStep(Uuid id, TrackPointCodec::PartedTrack track)
{
    SqliteActivityRepository* repository = &hub_.repository();
    FileStorageService* storage = &hub_.storage();
    auto keeping = offMainThread([repository, storage, id, track = std::move(track)] {
        const auto entry = repository->fetchSourceRecomputeEntry(id);
        if (!entry)
            return;
        // Another machine's file is never rewritten: this activity gets a rendition of its own.
        if (entry->format == SourceFileFormat::gpx && storage->ownsFile(entry->relativePath))
            rewriteStored(*repository, *storage, *entry, track);
        else
            renderBeside(*repository, *storage, *entry, track);
    });
    co_await keeping;
}

} // namespace corvel
