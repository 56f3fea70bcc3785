// The figures' cache: an activity's stored figures are those of
// ActivityStatsCalculator::compute over its stored track, under the pause rule
// and the type of their stamp; those of another rule are computed again here.

#include <string>
#include <vector>

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/StoreRows.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

std::vector<FigureEntry> SqliteActivityRepository::fetchStaleFigures(const PauseRule& rule)
{
    return persistence_.read([&rule](StoreConnection& c) {
        // A device's own count is no computation to repeat.
        auto rows = c.prepare("SELECT id, activityType, figureStamp, updatedAt, deviceTotals FROM Activity "
                              "WHERE trackData IS NOT NULL AND figureStamp IS NOT ?1");
        rows.bind(1, ActivityStatsCalculator::deviceStamp);
        std::vector<FigureEntry> entries;
        while (rows.step()) {
            const auto id = rows.uuid(0);
            if (!id)
                continue;
            const auto typeText = rows.text(1);
            const ActivityType type =
                (typeText ? fromRawValue<ActivityType>(*typeText) : std::nullopt).value_or(ActivityType::other);
            if (rows.text(2) == ActivityStatsCalculator::stamp({rule, type}))
                continue;
            entries.push_back({*id, type, typeText, rows.date(3), rows.text(4)});
        }
        return entries;
    });
}

bool SqliteActivityRepository::refreshFigures(const FigureEntry& entry, const PauseRule& rule)
{
    const std::optional<Bytes> blob = fetchTrackData(entry.id);
    if (!blob || blob->empty())
        return false;
    const TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*blob);
    const ActivityStatsCalculator::FigureRule figureRule{rule, entry.type};
    const ActivityStats stats = ActivityStatsCalculator::compute(track.points, track.partStarts, figureRule,
                                                                 DeviceTotalsCodec::decode(entry.deviceTotals));
    const std::string stamp = ActivityStatsCalculator::stamp(figureRule);
    return persistence_.write([&](StoreConnection& c) {
        // Only over the track it was computed from and under the type it
        // read: an edit that came between (it moves `updatedAt`) is left for
        // the next refresh. The figures are derived: `updatedAt` stays.
        auto statement = c.prepare(
            "UPDATE Activity SET distance = ?1, duration = ?2, movingDuration = ?3, elevationGain = ?4, "
            "elevationLoss = ?5, avgSpeed = ?6, maxSpeed = ?7, maxSlope = ?8, avgHeartRate = ?9, maxHeartRate = ?10, "
            "minLatitude = ?11, maxLatitude = ?12, minLongitude = ?13, maxLongitude = ?14, figureStamp = ?15 "
            "WHERE rowid = (SELECT rowid FROM Activity WHERE id = ?16 LIMIT 1) AND updatedAt IS ?17 "
            "AND activityType IS ?18 AND trackData = ?19 AND deviceTotals IS ?20");
        StoreRows::bindStats(statement, 1, stats);
        statement.bind(15, stamp).bind(16, entry.id).bind(17, entry.updatedAt).bind(18, entry.typeText);
        statement.bind(19, *blob).bind(20, entry.deviceTotals);
        statement.run();
        return c.changes() > 0;
    });
}

int refreshStaleFigures(SqliteActivityRepository& repository, const PauseRule& rule,
                        const std::function<bool()>& stop,
                        const std::function<void(std::size_t done, std::size_t total)>& progress)
{
    const std::vector<FigureEntry> entries = repository.fetchStaleFigures(rule);
    int refreshed = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (stop && stop())
            break;
        try {
            if (repository.refreshFigures(entries[k], rule))
                ++refreshed;
        } catch (const TrackPointCodecError&) {
            // A track that does not decode keeps the figures it has.
        }
        if (progress)
            progress(k + 1, entries.size());
    }
    return refreshed;
}

} // namespace corvel
