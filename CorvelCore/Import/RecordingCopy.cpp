/*
 * Stores an edited recording as a new activity, and decides later whether that copy may take its
 * count from the recordings it names. importAsCopy has copyDocument write the points as GPX, puts
 * the bytes in a temporary file and commits it, with the totals handed over beside the file; a
 * recording that has figures but no points is committed as those figures. checkedCount goes the
 * other way: madeAgain repeats the claimed edit on the sources, and totals come out only if
 * sameTrack finds the same points and parts. The CopySource claims inside the document are what
 * joins the two halves.
 */
#include "CorvelCore/Import/RecordingCopy.h"

#include <cmath>
#include <system_error>
#include <utility>

#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Date.h"

namespace corvel {

namespace {

/// Removes the temporary file on every way out of the road.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path file) : file_(std::move(file)) {}
    // The error code overload keeps a failed removal from throwing out of a destructor, which
    // would end the program; a file that was never written is no error either.
    ~TemporaryFile()
    {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const noexcept { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace

std::vector<std::uint8_t> copyDocument(std::string_view title, ActivityType type,
                                       const RecordingCopies::Recording& recording, std::optional<std::string> identifier,
                                       std::vector<CopySource> madeFrom)
{
    GPXWriter::KeptContent kept;
    kept.copyIdentifier = std::move(identifier);
    kept.madeFrom = std::move(madeFrom);
    // samePoint allows positions only 1e-9 degrees of difference, so the coordinates must be
    // written in their exact form.
    kept.exact = true;
    return GPXWriter::write(title, type, recording.track.points, {}, kept, recording.track.partStarts);
}

std::optional<ParsedTrack::Summary> storedFigures(const ActivitySummary& stored)
{
    // One figure is enough: 1800 s with no distance still gives a summary. The negated comparisons
    // make a NaN count as absent, like zero.
    if (!(stored.duration > 0) && !(stored.distance > 0))
        return std::nullopt;
    ParsedTrack::Summary summary;
    summary.startDate = stored.startDate;
    summary.duration = stored.duration;
    summary.timerTime = stored.movingDuration;
    summary.distance = stored.distance;
    summary.avgSpeed = stored.avgSpeed;
    summary.maxSpeed = stored.maxSpeed;
    summary.elevationGain = stored.elevationGain;
    summary.elevationLoss = stored.elevationLoss;
    summary.avgHeartRate = stored.avgHeartRate;
    summary.maxHeartRate = stored.maxHeartRate;
    return summary;
}

Uuid importAsCopy(ImportService& importer, const std::string& title, ActivityType type,
                  const RecordingCopies::Recording& recording, bool isCourse, const std::filesystem::path& folder,
                  const std::optional<ParsedTrack::Summary>& summary, std::vector<CopySource> madeFrom)
{
    const std::string identifier = Uuid::random().toString();
    if (recording.track.points.empty() && summary) {
        // No point to write in a track file: the copy is its figures, as a
        // recording without positions is, and has no file of its own.
        ImportProposal proposal;
        proposal.parsed.summary = summary;
        proposal.figureRule = {importer.pauseRule(), type};
        // Both inputs of figures, the parsed summary and the rule, have to be in place before this
        // call.
        ImportService::Figures figured = ImportService::figures(proposal.parsed, proposal.figureRule);
        proposal.stats = figured.stats;
        proposal.figureStamp = std::move(figured.stamp);
        proposal.suggestedActivityType = type;
        proposal.suggestedTitle = title;
        if (madeFrom.empty())
            return importer.createActivityWithoutCopy(proposal, std::string(), type, title);
        // Its file says which recording it is a copy of, and nothing of its figures.
        const auto document = copyDocument(title, type, recording, identifier, std::move(madeFrom));
        // The owner exists before the write, so the file of a write that throws halfway is removed
        // too, and it lives until commitImport has returned, so the file at sourceURL is still
        // there during the commit.
        const TemporaryFile file(folder / (identifier + ".gpx"));
        AtomicFile::write(file.path(), {reinterpret_cast<const char*>(document.data()), document.size()});
        proposal.sourceURL = file.path();
        proposal.fileFormat = SourceFileFormat::gpx;
        proposal.fileSHA256 = ImportService::sha256Hex(document);
        return importer.commitImport(proposal, type, title, false);
    }
    const auto document = copyDocument(title, type, recording, identifier, std::move(madeFrom));
    const TemporaryFile file(folder / (identifier + ".gpx"));
    AtomicFile::write(file.path(), {reinterpret_cast<const char*>(document.data()), document.size()});
    const ImportProposal proposal = importer.proposeCopy(file.path(), type, title, recording.totals);
    // The proposal's duplicate hint does not matter: the copy is wanted.
    return importer.commitImport(proposal, type, title, isCourse);
}

} // namespace corvel

namespace corvel {

namespace {

// The same point as a copy's file holds it: positions in their exact form,
// altitudes to the millimetre, times to the millisecond.
bool samePoint(const TrackPoint& a, const TrackPoint& b)
{
    // Written as a negated <= so that a NaN coordinate never matches. 1e-9 degrees of latitude is
    // about 0.1 mm on the ground.
    if (!(std::fabs(a.latitude - b.latitude) <= 1e-9 && std::fabs(a.longitude - b.longitude) <= 1e-9))
        return false;
    // After this test a value in a means one in b, so the lines below look at a alone.
    if (a.altitude.has_value() != b.altitude.has_value() || a.timestamp.has_value() != b.timestamp.has_value())
        return false;
    // Rounding to the millimetre moves an altitude by 0.0005 at most: 812.3456 read back as
    // 812.346 passes, 812.348 does not.
    if (a.altitude && !(std::fabs(*a.altitude - *b.altitude) <= 0.0015))
        return false;
    return !a.timestamp || std::fabs(secondsBetween(*a.timestamp, *b.timestamp)) <= 0.0015;
}

bool sameTrack(const TrackPointCodec::PartedTrack& expected, const TrackPointCodec::PartedTrack& copy)
{
    if (expected.points.size() != copy.points.size() || expected.partStarts != copy.partStarts)
        return false;
    for (std::size_t i = 0; i < copy.points.size(); ++i)
        if (!samePoint(expected.points[i], copy.points[i]))
            return false;
    return true;
}

// The edit the claims name, made again on the sources; nothing for claims
// that name no edit this program makes.
std::optional<RecordingCopies::Recording> madeAgain(std::span<const CopySource> claims,
                                                    std::span<const ReadSource> sources)
{
    // Claims and sources are paired by index, so their numbers must agree.
    if (claims.empty() || claims.size() != sources.size())
        return std::nullopt;
    const CopySource& claim = claims.front();
    const RecordingCopies::Recording& source = sources.front().recording;
    if (claim.edit == CopyEdit::merge) {
        std::vector<RecordingCopies::Piece> pieces;
        for (std::size_t i = 0; i < claims.size(); ++i) {
            if (claims[i].edit != CopyEdit::merge)
                return std::nullopt;
            const RecordingCopies::Recording& r = sources[i].recording;
            // The pieces point into sources instead of copying the points, so sources must stay
            // unchanged until joined returns.
            pieces.push_back({&r.track.points, &r.track.partStarts, claims[i].reversed, &r.totals, sources[i].type});
        }
        return RecordingCopies::joined(pieces);
    }
    if (claims.size() != 1)
        return std::nullopt;
    switch (claim.edit) {
    case CopyEdit::copy: return source;
    case CopyEdit::reverse: return RecordingCopies::reversed(source);
    case CopyEdit::split: {
        const std::size_t count = source.track.points.size();
        // Of 100 points, an amount of 1 or 99 passes, 0 and 100 do not. Testing before the cast
        // also keeps out NaN, whose conversion to an integer is undefined.
        if (!(claim.amount >= 1 && claim.amount < static_cast<double>(count)) || (claim.half != 1 && claim.half != 2))
            return std::nullopt;
        auto halves = RecordingCopies::split(source, static_cast<std::int64_t>(claim.amount));
        return claim.half == 1 ? std::move(halves.first) : std::move(halves.second);
    }
    case CopyEdit::simplify:
        // Zero, negative and NaN amounts name no edit.
        if (!(claim.amount > 0))
            return std::nullopt;
        return RecordingCopies::simplified(source, claim.amount);
    case CopyEdit::clean:
        if (!(claim.amount > 0))
            return std::nullopt;
        return RecordingCopies::cleaned(source, claim.amount);
    // Merges returned above; this label only completes the switch and leads to the empty result.
    case CopyEdit::merge: break;
    }
    return std::nullopt;
}

} // namespace

std::optional<DeviceTotals> checkedCount(std::span<const CopySource> claims, std::span<const ReadSource> sources,
                                         const TrackPointCodec::PartedTrack& copy)
{
    const std::optional<RecordingCopies::Recording> expected = madeAgain(claims, sources);
    if (!expected || !sameTrack(expected->track, copy))
        return std::nullopt;
    // The totals are those of the edit made again, put through sane with the copy's number of
    // points.
    return expected->totals.sane(copy.points.size());
}

std::optional<std::string> sourceDigest(const std::filesystem::path& storedFile)
{
    try {
        return ImportService::sha256Hex(ImportService::trackFileContent(storedFile));
    } catch (...) {
        return std::nullopt; // gone or unreadable: the copy names no source
    }
}

} // namespace corvel
