// Re-reading a stored file for the maintenance jobs («Re-traiter», «Réparer»,
// the re-reading after an upgrade of the store). The device's count comes
// from a device's own record (a FIT or TCX file); any other file (a copy, a
// rendition of an edited track, a phone's GPX) is read with the count the
// store kept, or, where the store lost it, with the count of the original
// recorded file still beside its rendition.
#include "CorvelCore/Import/ImportService.h"

#include <array>
#include <cmath>
#include <string_view>
#include <system_error>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

namespace {

// The same positions and times, as a GPX rendition writes them (positions to
// seven decimals, times to the second): the same recording, its altitudes aside.
bool samePlacesAndTimes(const Track& original, const Track& rendition)
{
    if (original.size() != rendition.size() || original.empty())
        return false;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const TrackPoint& a = original[i];
        const TrackPoint& b = rendition[i];
        if (!(std::fabs(a.latitude - b.latitude) <= 1e-6 && std::fabs(a.longitude - b.longitude) <= 1e-6))
            return false;
        if (a.timestamp.has_value() != b.timestamp.has_value())
            return false;
        if (a.timestamp && !(std::fabs(secondsBetween(*a.timestamp, *b.timestamp)) <= 1))
            return false;
    }
    return true;
}

bool sameAltitudes(const Track& original, const Track& rendition)
{
    for (std::size_t i = 0; i < original.size(); ++i)
        if (original[i].altitude.has_value() != rendition[i].altitude.has_value()
            || (original[i].altitude && !(std::fabs(*original[i].altitude - *rendition[i].altitude) <= 0.01)))
            return false;
    return true;
}

bool hasAnyFigure(const DeviceTotals& totals)
{
    return totals.elapsed || totals.timer || totals.distance || totals.ascent || totals.descent || totals.maxSpeed
        || !totals.legs.empty();
}

} // namespace

std::optional<std::pair<std::filesystem::path, ImportService::ReadFile>>
ImportService::readOriginalBeside(const std::filesystem::path& rendition, const ParsedTrack& parsed)
{
    if (parsed.points.size() < 2 || !parsed.madeFrom.empty())
        return std::nullopt;
    const std::string stem = rendition.stem().string();
    const std::array<std::string, 2> names{stem, unnumberedStem(stem)};
    static constexpr std::array<std::string_view, 4> extensions{".fit", ".FIT", ".tcx", ".TCX"};
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (n > 0 && names[n] == names[0])
            break;
        for (const std::string_view extension : extensions) {
            const std::filesystem::path original = rendition.parent_path() / (names[n] + std::string(extension));
            std::error_code ec;
            if (!std::filesystem::is_regular_file(original, ec))
                continue;
            try {
                ReadFile read = ImportService::read(original);
                if (samePlacesAndTimes(read.parsed.points, parsed.points))
                    return std::pair{original, std::move(read)};
            } catch (...) {
                // Not a file that reads: no original to take a count from.
            }
        }
    }
    return std::nullopt;
}

std::optional<DeviceTotals> ImportService::countOfOriginalBeside(const std::filesystem::path& rendition,
                                                                 const ParsedTrack& parsed)
{
    const auto original = readOriginalBeside(rendition, parsed);
    if (!original)
        return std::nullopt;
    const ParsedTrack& read = original->second.parsed;
    const DeviceTotals totals = deviceTotals(read);
    if (!hasAnyFigure(totals))
        return std::nullopt;
    // The altitudes made again: the device measured its climb on others.
    return sameAltitudes(read.points, parsed.points) ? totals : totals.withoutClimb();
}

std::optional<std::filesystem::path> ImportService::originalBeside(const std::filesystem::path& rendition)
{
    try {
        const ReadFile input = read(rendition);
        if (input.format != SourceFileFormat::gpx)
            return std::nullopt;
        if (auto original = readOriginalBeside(rendition, input.parsed))
            return std::move(original->first);
    } catch (...) {
        // A rendition that does not read renders nothing.
    }
    return std::nullopt;
}

ParsedTrack ImportService::readTrack(const std::filesystem::path& file) { return read(file).parsed; }

ImportProposal ImportService::proposeRebuilt(const std::filesystem::path& file,
                                             const std::function<RebuiltCount(const ParsedTrack&)>& check)
{
    ReadFile input = read(file);
    if (input.format == SourceFileFormat::gpx) {
        RebuiltCount count = check(input.parsed);
        if (!input.parsed.points.empty()) {
            if (count.totals)
                input.parsed.keptTotals = std::move(count.totals);
            else if (std::optional<DeviceTotals> original = countOfOriginalBeside(file, input.parsed))
                input.parsed.keptTotals = std::move(original);
        } else if (count.figures) {
            input.parsed.summary = std::move(count.figures);
        }
    }
    ImportProposal proposal = propose(std::move(input), file, std::nullopt, std::nullopt, ActivityOrigin::manualImport,
                                      std::nullopt);
    // Only the same bytes are the same file: two activities of one outing
    // the user kept both come back both.
    if (!proposal.duplicateIsSameFile)
        proposal.duplicateOfActivityId.reset();
    return proposal;
}

ReprocessResult ImportService::reprocess(const std::filesystem::path& file, ActivityOrigin origin,
                                         std::optional<StoredDates> stored, std::optional<ActivityType> type,
                                         const DeviceTotals& kept)
{
    ReadFile input = read(file);
    ReprocessResult result;
    // A copy of a recording without positions: its file names its source,
    // the store keeps its figures.
    if (input.format == SourceFileFormat::gpx && input.parsed.points.empty() && !input.parsed.madeFrom.empty()) {
        result.keepsStored = true;
        return result;
    }
    // No file but a device's own record says what the device counted.
    if (input.format == SourceFileFormat::gpx && !input.parsed.points.empty()) {
        if (hasAnyFigure(kept))
            input.parsed.keptTotals = kept;
        else if (std::optional<DeviceTotals> original = countOfOriginalBeside(file, input.parsed))
            input.parsed.keptTotals = std::move(original);
        else if (kept.swim || kept.pieceOf)
            input.parsed.keptTotals = kept;
    }
    result.suggestedType = suggestedType(input.parsed, input.format);
    const ActivityType figuresType = type && *type != ActivityType::other
        ? *type
        : result.suggestedType.value_or(ActivityType::other);
    Figures figured = figures(input.parsed, {pauseRule(), figuresType});
    result.stats = figured.stats;
    result.figureStamp = std::move(figured.stamp);
    if (!input.parsed.points.empty())
        result.deviceTotals = DeviceTotalsCodec::encode(deviceTotals(input.parsed));
    if (!hasRecordedTime(input.parsed) && stored) {
        result.startDate = stored->startDate;
        result.endDate = stored->endDate;
    } else {
        result.startDate = resolveStartDate(input.parsed);
        result.endDate = resolveEndDate(input.parsed, result.startDate);
    }
    result.trackData = TrackPointCodec::encodePoints(input.parsed.points, input.parsed.partStarts);
    result.sensorData = sensorData(input.parsed);
    result.sourceApp = sourceApp(input.parsed.creator, origin);
    return result;
}

std::optional<std::string> ImportService::detectSourceApp(const std::filesystem::path& file, ActivityOrigin origin)
{
    return sourceApp(read(file).parsed.creator, origin);
}

} // namespace corvel
