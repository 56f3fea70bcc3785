#pragma once
// The one road by which a GPX, FIT or TCX file becomes an activity: reads the
// file, hands its bytes to the reader of its format and derives what the
// library needs (an ImportProposal); on confirmation copies the file into the
// Drive container and has the repository insert the activity. Also re-reads
// stored files for the maintenance jobs.
//
// Keeps no state of its own but the pause rule its figures follow: calls may
// come from any thread; the file storage and the repository serialise their
// own work.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Import/ImportError.h"
#include "CorvelCore/Import/ImportProposal.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Store/ActivityRepository.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/ReprocessResult.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/RouteWaypoint.h"

namespace corvel {

class ImportService {
public:
    /// The dates an activity already has, kept when its file gives none.
    struct StoredDates {
        Date startDate;
        Date endDate;
    };

    ImportService(FileStorageService& storage, ActivityRepository& repository);

    /// The pause rule of the figures of every later proposal and re-reading
    /// (the settings' one, set by the hub; the default rule until then).
    void setPauseRule(PauseRule rule);
    PauseRule pauseRule() const;

    /// Throws ImportError, the reader's error or the repository's. A file
    /// without any point or time is refused (ImportErrorKind::nothingRecorded).
    /// The duplicate is, first, an activity whose file has these very bytes.
    ImportProposal proposeImport(const std::filesystem::path& file);
    ImportProposal proposeImportWithHints(const std::filesystem::path& file, std::optional<ActivityType> typeHint,
                                          const std::optional<std::string>& titleHint, ActivityOrigin origin,
                                          const std::optional<std::string>& stravaId);
    /// A copy the library makes of one of its recordings (`importAsCopy`):
    /// `file` holds its points; its figures and the count stored with it
    /// are `kept`, the recording's own, whatever the file says.
    ImportProposal proposeCopy(const std::filesystem::path& file, ActivityType type, const std::string& title,
                               const DeviceTotals& kept);

    /// What the rebuild found a stored file to be: the count it checked for
    /// it (a copy whose source's points bear out its word), or for a copy of
    /// a recording without positions the figures its source's file gives.
    struct RebuiltCount {
        std::optional<DeviceTotals> totals;
        std::optional<ParsedTrack::Summary> figures;
    };
    /// A stored file read by the rebuild. A GPX file is read with the count
    /// `check` gives for its read track (a copy's word checked against its
    /// sources), else, when it renders an original FIT or TCX file beside
    /// it, with that one's (`countOfOriginalBeside`); a copy of a recording
    /// without positions, with the figures `check` found. The duplicate is
    /// the activity of these very bytes only.
    ImportProposal proposeRebuilt(const std::filesystem::path& file,
                                  const std::function<RebuiltCount(const ParsedTrack&)>& check);
    /// The track a file holds, as the import reads it (its count not taken).
    static ParsedTrack readTrack(const std::filesystem::path& file);
    /// The FIT or TCX original that the GPX `rendition` renders (its name,
    /// numbered or not, its positions and times), when there is one.
    static std::optional<std::filesystem::path> originalBeside(const std::filesystem::path& rendition);

    /// Re-reads a stored file; writes nothing. A file without any time keeps
    /// `stored` dates when given (else the current moment). The figures are
    /// those of `type`, the activity's, unless it is none or `other`: then of
    /// the type the file suggests. A FIT or TCX file gives the device's count
    /// of itself; any other is read with `kept`, the count the store keeps
    /// for the activity, or where there is none with the count of the
    /// original FIT or TCX file a rendition was written beside, when its
    /// positions and times are the rendition's (`countOfOriginalBeside`).
    ReprocessResult reprocess(const std::filesystem::path& file, ActivityOrigin origin,
                              std::optional<StoredDates> stored = std::nullopt,
                              std::optional<ActivityType> type = std::nullopt, const DeviceTotals& kept = {});
    std::optional<std::string> detectSourceApp(const std::filesystem::path& file, ActivityOrigin origin);

    /// For a file already in the container at `relativePath`; copies nothing.
    Uuid createActivityWithoutCopy(const ImportProposal& proposal, const std::string& relativePath,
                                   ActivityType activityType, const std::string& title);
    /// Copies the file into the container and creates the activity. When the
    /// insert fails, the copy is removed again before the error is thrown. A
    /// gzip file is stored decompressed, so that the stored name says what it holds.
    /// A title or a type that the stored file would not give a rebuild (the
    /// user's, a workout's, the name of the file imported) is kept beside it
    /// (`FileStorageService::keepUserTitle`).
    Uuid commitImport(const ImportProposal& proposal, ActivityType activityType, const std::string& title,
                      std::optional<bool> isCourse = std::nullopt);

    /// The bytes a track file holds, decompressed when they are gzip's (told
    /// by the bytes, whatever the name); under the track file cap. Throws
    /// ImportError or ArchiveError.
    static std::vector<std::uint8_t> trackFileContent(const std::filesystem::path& file);

    // The rules the operations share.
    static SourceFileFormat detectFormat(const std::filesystem::path& file);
    static std::optional<std::string> sourceApp(const std::optional<std::string>& creator, ActivityOrigin origin);
    static bool looksLikeCourse(const ParsedTrack& parsed) noexcept;
    /// The figures of a read file and the stamp the store keeps beside them:
    /// ActivityStatsCalculator::compute under `rule` over its points and the
    /// device's totals (deviceTotals()); for a recording without positions,
    /// what the file says of itself, under ActivityStatsCalculator::deviceStamp.
    struct Figures {
        ActivityStats stats;
        std::string stamp;
    };
    static Figures figures(const ParsedTrack& parsed, const ActivityStatsCalculator::FigureRule& rule);
    static ActivityStats computeStats(const ParsedTrack& parsed, const ActivityStatsCalculator::FigureRule& rule);
    /// What the device counted of the recording, kept beside its track so that
    /// the figures computed again from it still take the device's count.
    static DeviceTotals deviceTotals(const ParsedTrack& parsed);
    static std::optional<ActivityType> suggestedType(const ParsedTrack& parsed, SourceFileFormat format);
    static std::string sha256Hex(std::span<const std::uint8_t> bytes);
    static std::vector<std::uint8_t> sensorData(const ParsedTrack& parsed);
    static std::vector<RouteWaypoint> routeWaypoints(const ParsedTrack& parsed);
    static Date resolveStartDate(const ParsedTrack& parsed);
    static Date resolveEndDate(const ParsedTrack& parsed, Date start);

    /// Distance within which a route file's waypoint counts as at an end of the track.
    static constexpr double nearDistance = 100;
    /// Courses with fewer points than this are editable on the map.
    static constexpr std::size_t editableRoutePointLimit = 100;

private:
    struct ReadFile {
        SourceFileFormat format;
        std::vector<std::uint8_t> bytes; ///< what the file holds, decompressed when it was gzip
        ParsedTrack parsed;
        /// A gzip file's digest as it lies on disk: how earlier versions,
        /// which stored it so, knew it.
        std::optional<std::string> compressedDigest;
    };
    static ReadFile read(const std::filesystem::path& file);
    static bool hasRecordedTime(const ParsedTrack& parsed) noexcept;
    ImportProposal propose(ReadFile input, const std::filesystem::path& file, std::optional<ActivityType> typeHint,
                           const std::optional<std::string>& titleHint, ActivityOrigin origin,
                           const std::optional<std::string>& stravaId);
    /// The count of the FIT or TCX file of `rendition`'s name beside it
    /// (numbered or not), when its points are `parsed`'s in place and time:
    /// without its climb when the altitudes differ.
    static std::optional<DeviceTotals> countOfOriginalBeside(const std::filesystem::path& rendition,
                                                             const ParsedTrack& parsed);
    /// The original found so, read.
    static std::optional<std::pair<std::filesystem::path, ReadFile>>
    readOriginalBeside(const std::filesystem::path& rendition, const ParsedTrack& parsed);
    void fillCourseFields(ActivityCreationPayload& payload, const ImportProposal& proposal) const;
    /// The title a track file gives: its track's name, else the file's name.
    static std::string titleFromFile(const ParsedTrack& parsed, const std::filesystem::path& file);
    /// The record of `title` and `type` for the stored file of `payload`,
    /// when a rebuild would read others from it; never fails the import.
    void keepTitleBeyondFile(const ImportProposal& proposal, const ActivityCreationPayload& payload,
                             ActivityType type, const std::string& title);

    FileStorageService& storage_;
    ActivityRepository& repository_;
    mutable std::mutex ruleLock_;
    PauseRule pauseRule_;
};

} // namespace corvel
