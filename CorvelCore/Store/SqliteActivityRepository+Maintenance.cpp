// Track rewrite, reprocessing from the source file, and the library-wide
// maintenance runs.

#include <stdexcept>

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/StoreRows.h"

namespace corvel {

namespace {

// Replaces the track, figures and source-derived columns of stored activities, lists the
// activities whose source file can be read again, and restamps the library in batches. The track
// writers set the track with its figures first, then the figure stamp and the device totals inside
// the same write, so these change together or not at all. A null stamp marks a row with a track as
// stale for fetchStaleFigures. Storing a reprocessed result leaves the pending reread mark in
// place; clearPendingReread removes it as a separate step.
constexpr std::string_view maintainedTable = "Activity";

using StoreRows::bindStats;

// Figures written beside a track without a stamp follow no known rule: the
// background refresh computes them again under the settings' one.
void writeFigureStamp(StoreConnection& c, const Uuid& id, const std::string& stamp)
{
    auto statement = c.prepare("UPDATE Activity SET figureStamp = ?1 WHERE id = ?2");
    // An empty stamp is stored as NULL. The IS NOT comparison in fetchStaleFigures is true for
    // NULL, so the row is picked up there, where a plain inequality would pass over it.
    if (stamp.empty())
        statement.bindNull(1);
    else
        statement.bind(1, stamp);
    statement.bind(2, id).run();
}

// Nullopt clears the column. The refresh feeds deviceTotals into the computation of the figures,
// so totals left over from another track would affect this one's.
void writeDeviceTotals(StoreConnection& c, const Uuid& id, const std::optional<std::string>& totals)
{
    auto statement = c.prepare("UPDATE Activity SET deviceTotals = ?1 WHERE id = ?2");
    statement.bind(1, totals).bind(2, id);
    statement.run();
}

// Columns id, sourceFileName, sourceFileFormat, origin, activityType from `first`.
std::optional<SourceRecomputeEntry> makeEntry(const StoreStatement& row, int first, std::optional<Uuid> knownId)
{
    // A lookup by id passes the id it matched on; the listings leave it out and take the column,
    // skipping rows where it cannot be read.
    auto id = knownId ? knownId : row.uuid(first);
    if (!id)
        return std::nullopt;
    auto path = row.text(first + 1);
    if (!path || path->empty())
        return std::nullopt;
    auto formatText = row.text(first + 2);
    auto format = formatText ? fromRawValue<SourceFileFormat>(*formatText) : std::nullopt;
    // A missing format and one that fromRawValue does not know both reject the row, so a returned
    // entry has a usable format.
    if (!format)
        return std::nullopt;
    SourceRecomputeEntry entry;
    entry.id = *id;
    entry.relativePath = std::move(*path);
    entry.format = *format;
    // Everything but the strava value counts as a manual import, NULL included.
    entry.origin = row.text(first + 3) == std::optional<std::string>(std::string(rawValue(ActivityOrigin::strava)))
        ? ActivityOrigin::strava
        : ActivityOrigin::manualImport;
    auto typeText = row.text(first + 4);
    // Unlike the format, a missing or unknown type does not reject the row; it falls back to
    // other.
    entry.activityType =
        (typeText ? fromRawValue<ActivityType>(*typeText) : std::nullopt).value_or(ActivityType::other);
    return entry;
}

} // namespace

void SqliteActivityRepository::updateTrack(const Uuid& id, const Bytes& trackData, const ActivityStats& stats)
{
    persistence_.write([&](StoreConnection& c) {
        // Values bind in the order of the column list: trackData is ?1 and the figures start at
        // ?2. They take fourteen places, up to ?15, so a column listed behind them would start at
        // ?16.
        StoreRows::updateById(c, maintainedTable, id, {"trackData", CORVEL_STATS_COLUMNS}, now(), [&](StoreStatement& s) {
            s.bind(1, trackData);
            bindStats(s, 2, stats);
        });
        writeFigureStamp(c, id, {});
        // The device counted the recording it made, not the track made from it.
        writeDeviceTotals(c, id, std::nullopt);
    });
}

void SqliteActivityRepository::updateTrackAltitudes(const Uuid& id, const Bytes& trackData, const ActivityStats& stats)
{
    persistence_.write([&](StoreConnection& c) {
        StoreRows::updateById(c, maintainedTable, id, {"trackData", CORVEL_STATS_COLUMNS}, now(), [&](StoreStatement& s) {
            s.bind(1, trackData);
            bindStats(s, 2, stats);
        });
        writeFigureStamp(c, id, {});
        // Same positions and times: the device's count holds, but for the
        // climb, which its altimeter measured on the altitudes replaced.
        auto statement = c.prepare(
            "UPDATE Activity SET deviceTotals = json_remove(deviceTotals, '$.ascent', '$.descent') "
            "WHERE id = ?1 AND deviceTotals IS NOT NULL AND json_valid(deviceTotals)");
        // Rows without totals or with malformed JSON are left out because json_remove raises an
        // error on malformed text, which would fail the whole write and lose the new track with
        // it. Keys that are absent are ignored.
        statement.bind(1, id);
        statement.run();
    });
}

// Nullopt means either that there is no such activity or that it has no device totals.
std::optional<std::string> SqliteActivityRepository::fetchDeviceTotals(const Uuid& id)
{
    return persistence_.read([&](StoreConnection& c) -> std::optional<std::string> {
        auto statement = c.prepare("SELECT deviceTotals FROM Activity WHERE id = ?1 LIMIT 1");
        statement.bind(1, id);
        if (!statement.step())
            return std::nullopt;
        return statement.text(0);
    });
}

// Stores a track made from route waypoints only while those are still the stored ones. The
// comparison and the update share one write, so no edit can come between them. It returns false
// when the stored waypoints differ or are absent, or when no row was updated; the stamp and the
// totals are then left alone too.
bool SqliteActivityRepository::updateTrackOfWaypoints(const Uuid& id, const Bytes& trackData, const ActivityStats& stats,
                                                      const Bytes& waypointsData)
{
    return persistence_.write([&](StoreConnection& c) {
        if (StoreRows::readBytes(c, maintainedTable, "routeWaypointsData", id) != waypointsData)
            return false;
        const bool written = StoreRows::updateById(c, maintainedTable, id, {"trackData", CORVEL_STATS_COLUMNS}, now(),
                                                   [&](StoreStatement& s) {
                                                       s.bind(1, trackData);
                                                       bindStats(s, 2, stats);
                                                   });
        if (written) {
            writeFigureStamp(c, id, {});
            writeDeviceTotals(c, id, std::nullopt);
        }
        return written;
    });
}

void SqliteActivityRepository::applyReprocessResult(const Uuid& id, const ReprocessResult& result,
                                                    std::optional<ActivityType> type)
{
    // Returning before the write keeps the stamp, the totals and updatedAt of the stored row as
    // they are.
    if (result.keepsStored)
        return;
    persistence_.write([&](StoreConnection& c) {
        auto bindCommon = [&](StoreStatement& s) {
            s.bind(1, result.startDate).bind(2, result.endDate);
            // The figures take ?3 to ?16, which puts trackData at ?17, sensorData at ?18 and
            // sourceApp at ?19. Another figure column would shift these and the ?20 of the type,
            // so the numbers and both column lists must change together.
            bindStats(s, 3, result.stats);
            s.bind(17, result.trackData);
            // Empty sensor data becomes NULL, which also clears what an earlier reading stored.
            if (result.sensorData.empty())
                s.bindNull(18);
            else
                s.bind(18, result.sensorData);
            s.bind(19, result.sourceApp);
        };
        // Without a type the activityType column stays out of the update, so the stored type is
        // kept rather than overwritten with a default.
        if (type) {
            StoreRows::updateById(c, maintainedTable, id,
                                  {"startDate", "endDate", CORVEL_STATS_COLUMNS, "trackData", "sensorData",
                                   "sourceApp", "activityType"},
                                  now(), [&](StoreStatement& s) {
                                      bindCommon(s);
                                      s.bind(20, rawValue(*type));
                                  });
        } else {
            StoreRows::updateById(
                c, maintainedTable, id,
                {"startDate", "endDate", CORVEL_STATS_COLUMNS, "trackData", "sensorData", "sourceApp"}, now(),
                bindCommon);
        }
        // The result brings its own stamp and totals, where the other track writers clear or trim
        // them. An empty stamp still ends as NULL and leaves the figures to the refresh.
        writeFigureStamp(c, id, result.figureStamp);
        writeDeviceTotals(c, id, result.deviceTotals);
    });
}

std::vector<SourceRecomputeEntry> SqliteActivityRepository::fetchSourceRecomputeEntries()
{
    return persistence_.read([](StoreConnection& c) {
        auto rows = c.prepare("SELECT id, sourceFileName, sourceFileFormat, origin, activityType FROM Activity");
        std::vector<SourceRecomputeEntry> entries;
        while (rows.step())
            if (auto entry = makeEntry(rows, 0, std::nullopt))
                entries.push_back(std::move(*entry));
        return entries;
    });
}

std::vector<SourceRecomputeEntry> SqliteActivityRepository::fetchPendingRereads()
{
    // This listing is a write because it also prunes marks. The subqueries filter out NULL ids
    // since NOT IN over a set containing NULL is never true, and a single such row would stop the
    // pruning altogether.
    return persistence_.write([](StoreConnection& c) {
        // An activity deleted for good since is nothing to read again; one
        // in the trash stays marked, for it may come back.
        c.execute("DELETE FROM PendingReread WHERE activityId NOT IN (SELECT id FROM Activity WHERE id IS NOT NULL) "
                  "AND activityId NOT IN (SELECT id FROM TrashedActivity WHERE id IS NOT NULL)");
        auto rows = c.prepare("SELECT id, sourceFileName, sourceFileFormat, origin, activityType FROM Activity "
                              "WHERE id IN (SELECT activityId FROM PendingReread) ORDER BY rowid");
        std::vector<SourceRecomputeEntry> entries;
        // Collected during the loop and deleted after it, so PendingReread does not change while
        // the query that reads it is still stepping.
        std::vector<Uuid> unreadable;
        while (rows.step()) {
            if (auto entry = makeEntry(rows, 0, std::nullopt))
                entries.push_back(std::move(*entry));
            else if (const auto id = rows.uuid(0))
                unreadable.push_back(*id);
        }
        // Without a file of a known format there is nothing to read again.
        for (const Uuid& id : unreadable)
            c.prepare("DELETE FROM PendingReread WHERE activityId = ?1").bind(1, id).run();
        return entries;
    });
}

// An id that carries no mark deletes nothing and is not an error.
void SqliteActivityRepository::clearPendingReread(const Uuid& id)
{
    persistence_.write([&](StoreConnection& c) {
        auto statement = c.prepare("DELETE FROM PendingReread WHERE activityId = ?1");
        statement.bind(1, id);
        statement.run();
    });
}

// Nullopt covers both an unknown activity and one whose row names no source file of a known
// format.
std::optional<SourceRecomputeEntry> SqliteActivityRepository::fetchSourceRecomputeEntry(const Uuid& id)
{
    return persistence_.read([&](StoreConnection& c) -> std::optional<SourceRecomputeEntry> {
        auto row = c.prepare(
            "SELECT id, sourceFileName, sourceFileFormat, origin, activityType FROM Activity WHERE id = ?1 LIMIT 1");
        row.bind(1, id);
        if (!row.step())
            return std::nullopt;
        return makeEntry(row, 0, id);
    });
}

// Sets updatedAt on the activities present at the start and returns how many rows were changed.
// Each batch is its own write, so a failure in a later batch leaves the earlier ones stamped.
std::int64_t SqliteActivityRepository::touchAllActivities(
    std::int64_t batchSize, const std::function<void(std::int64_t, std::int64_t)>& progress)
{
    // A batch size of 0 would never advance.
    if (batchSize <= 0)
        throw std::invalid_argument("touchAllActivities: the batch size must be positive");

    // The rows present now, oldest first: windows over a snapshot of row ids
    // do not shift when rows are added or deleted during the run.
    const auto rowids = persistence_.read([](StoreConnection& c) {
        std::vector<std::int64_t> ids;
        auto rows = c.prepare("SELECT rowid FROM Activity ORDER BY createdAt ASC, rowid ASC");
        while (rows.step())
            ids.push_back(*rows.integer(0));
        return ids;
    });
    const auto total = static_cast<std::int64_t>(rowids.size());
    std::int64_t stamped = 0;
    for (std::int64_t offset = 0; offset < total;) {
        // The last window is cut to what remains: 25 rows in batches of 10 give limits of 10, 10
        // and 5, with progress at 10, 20 and 25. Taking the minimum against total - offset also
        // keeps a huge batch size from overflowing the sum below.
        const std::int64_t limit = std::min(total - offset, batchSize);
        stamped += persistence_.write([&](StoreConnection& c) {
            const Date stamp = now();
            auto update = c.prepare("UPDATE Activity SET updatedAt = ?1 WHERE rowid = ?2");
            std::int64_t changed = 0;
            for (std::int64_t i = offset; i < offset + limit; ++i) {
                update.bind(1, stamp).bind(2, rowids[static_cast<std::size_t>(i)]);
                update.run();
                // A row deleted since the snapshot changes nothing, so the returned count can be
                // lower than the total that progress reaches.
                changed += c.changes();
                update.reset();
            }
            return changed;
        });
        const std::int64_t done = offset + limit;
        if (progress)
            progress(done, total);
        offset = done;
    }
    return stamped;
}

} // namespace corvel
