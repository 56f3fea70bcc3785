// Stages of a staged route: the stage rows, the stages as the screens show
// them, and saving stages together with the route waypoints that end them.

#include <algorithm>
#include <unordered_map>

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/StoreRows.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/Stage.h"

namespace corvel {

namespace {

constexpr std::string_view stageColumns =
    "id, activityId, \"order\", name, notes, stopWaypointId, coverImageData, endOffTrackLat, endOffTrackLon, "
    "endConnectorData, startConnectorData, plannedDate, createdAt, updatedAt, endIndex";

std::optional<Stage> makeStage(const StoreStatement& row, Date readingTime)
{
    auto id = row.uuid(0);
    auto activityId = row.uuid(1);
    if (!id || !activityId)
        return std::nullopt;
    Stage s;
    s.id = *id;
    s.activityId = *activityId;
    s.order = row.integer(2).value_or(0);
    s.name = row.text(3).value_or("");
    s.notes = row.text(4);
    s.stopWaypointId = row.uuid(5);
    s.coverImageData = row.bytes(6);
    s.endOffTrackLatitude = row.real(7);
    s.endOffTrackLongitude = row.real(8);
    s.endConnectorData = row.bytes(9);
    s.startConnectorData = row.bytes(10);
    s.plannedDate = row.date(11);
    s.createdAt = row.date(12).value_or(readingTime);
    s.updatedAt = row.date(13).value_or(readingTime);
    // The stored end only tells which pass of a place the stage ends on;
    // Stage::reconcile checks it against the stop waypoint and sets the starts.
    s.endIndex = row.integer(14).value_or(0);
    return s;
}

// The fifteen attributes as ?1…?15, in the order of stageColumns.
void bindStage(StoreStatement& s, const Stage& stage)
{
    s.bind(1, stage.id)
        .bind(2, stage.activityId)
        .bind(3, stage.order)
        .bind(4, stage.name)
        .bind(5, stage.notes)
        .bind(6, stage.stopWaypointId)
        .bind(7, stage.coverImageData)
        .bind(8, stage.endOffTrackLatitude)
        .bind(9, stage.endOffTrackLongitude)
        .bind(10, stage.endConnectorData)
        .bind(11, stage.startConnectorData)
        .bind(12, stage.plannedDate)
        .bind(13, stage.createdAt)
        .bind(14, stage.updatedAt)
        .bind(15, stage.endIndex);
}

std::vector<Stage> readStages(StoreConnection& c, const Uuid& activityId)
{
    const Date readingTime = now();
    auto rows = c.prepare("SELECT " + std::string(stageColumns) + " FROM Stage WHERE activityId = ?1");
    rows.bind(1, activityId);
    std::vector<Stage> stages;
    while (rows.step())
        if (auto stage = makeStage(rows, readingTime))
            stages.push_back(std::move(*stage));
    std::stable_sort(stages.begin(), stages.end(), [](const Stage& a, const Stage& b) { return a.order < b.order; });
    return stages;
}

void writeStages(StoreConnection& c, const Uuid& activityId, const std::vector<Stage>& stages)
{
    c.prepare("DELETE FROM Stage WHERE activityId = ?1").bind(1, activityId).run();
    auto insert = c.prepare("INSERT INTO Stage (" + std::string(stageColumns) +
                            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    for (const auto& stage : stages) {
        bindStage(insert, stage);
        insert.run();
        insert.reset();
    }
}

std::vector<RouteWaypoint> storedWaypoints(StoreConnection& c, const Uuid& activityId)
{
    auto data = StoreRows::readBytes(c, "Activity", "routeWaypointsData", activityId);
    return data ? RouteWaypointCodec::decodeStored(*data) : std::vector<RouteWaypoint>{};
}

// Unicode space separators (general category Zs) and the tab; line breaks stay.
bool isSpaceSeparator(char32_t c)
{
    return c == U'\t' || c == U' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

// The code point starting at `text[i]` and its length; malformed bytes count
// as one non-space unit.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t i)
{
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return {0xFFFD, 1};
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return {c, length};
}

std::string trimmedSpaces(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = 0; // one past the last non-space code point
    bool seen = false;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = decodeAt(text, i);
        if (!isSpaceSeparator(c)) {
            if (!seen)
                begin = i;
            seen = true;
            end = i + length;
        }
        i += length;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::optional<std::string> trimmedName(const RouteWaypoint& waypoint)
{
    if (!waypoint.name)
        return std::nullopt;
    return trimmedSpaces(*waypoint.name);
}

} // namespace

std::vector<Stage> SqliteActivityRepository::fetchStages(const Uuid& activityId)
{
    return persistence_.read([&](StoreConnection& c) { return readStages(c, activityId); });
}

void SqliteActivityRepository::replaceStages(const Uuid& activityId, const std::vector<Stage>& stages)
{
    persistence_.write([&](StoreConnection& c) { writeStages(c, activityId, stages); });
}

void SqliteActivityRepository::updateStage(const Stage& stage)
{
    Stage stamped = stage;
    stamped.updatedAt = now();
    persistence_.write([&](StoreConnection& c) {
        auto update = c.prepare(
            "UPDATE Stage SET id = ?1, activityId = ?2, \"order\" = ?3, name = ?4, notes = ?5, stopWaypointId = ?6, "
            "coverImageData = ?7, endOffTrackLat = ?8, endOffTrackLon = ?9, endConnectorData = ?10, "
            "startConnectorData = ?11, plannedDate = ?12, createdAt = ?13, updatedAt = ?14, endIndex = ?15 "
            "WHERE rowid = (SELECT rowid FROM Stage WHERE id = ?1 LIMIT 1)");
        bindStage(update, stamped);
        update.run();
    });
}

void SqliteActivityRepository::deleteStages(const Uuid& activityId)
{
    persistence_.write(
        [&](StoreConnection& c) { c.prepare("DELETE FROM Stage WHERE activityId = ?1").bind(1, activityId).run(); });
}

std::vector<Stage> SqliteActivityRepository::loadStages(const Uuid& activityId, const Track& track)
{
    // Both reads from one snapshot.
    auto [stored, waypoints] = persistence_.read([&](StoreConnection& c) {
        return std::pair(readStages(c, activityId), storedWaypoints(c, activityId));
    });
    auto stages = Stage::reconcile(stored, waypoints, track);
    if (waypoints.empty())
        return stages;

    std::unordered_map<Uuid, const RouteWaypoint*> byId;
    for (const auto& waypoint : waypoints)
        byId.emplace(waypoint.id, &waypoint); // the first of equal ids wins
    // Only the route's own end point is its arrival: on a locked route the
    // last waypoint is a stop or a point of interest, whose name is not the
    // last stage's.
    const auto arrivalName = waypoints.back().role == RouteWaypoint::Role::shaping ? trimmedName(waypoints.back())
                                                                                  : std::nullopt;
    for (auto& stage : stages) {
        std::optional<std::string> candidate = arrivalName;
        if (stage.stopWaypointId) {
            if (auto it = byId.find(*stage.stopWaypointId); it != byId.end() && it->second->name)
                candidate = trimmedName(*it->second);
        }
        if (candidate && !candidate->empty())
            stage.name = *candidate;
    }
    return stages;
}

std::vector<Stage> SqliteActivityRepository::saveStages(const Uuid& activityId, const std::vector<Stage>& stages,
                                                        const Track& track,
                                                        const std::optional<std::vector<RouteWaypoint>>& waypoints)
{
    // The waypoints and the stage rows change together or not at all. A
    // waypoint that cannot be encoded throws before anything is written,
    // rather than clearing the stored waypoints.
    return persistence_.write([&](StoreConnection& c) {
        const auto current = waypoints ? *waypoints : storedWaypoints(c, activityId);
        auto synced = Stage::syncStopWaypoints(stages, current, track);
        const auto data = RouteWaypointCodec::encode(synced.waypoints);
        StoreRows::updateById(c, "Activity", activityId, {"routeWaypointsData"}, now(),
                              [&](StoreStatement& s) { s.bind(1, data); });
        writeStages(c, activityId, synced.stages);
        return synced.stages;
    });
}

void SqliteActivityRepository::saveEditedRoute(const Uuid& id, const Track& points, const Bytes& trackData,
                                               std::span<const RouteWaypoint> waypoints, const Bytes& waypointsData)
{
    const ActivityStats stats = ActivityStatsCalculator::compute(points, {}, ActivityStatsCalculator::routeFigureRule);
    persistence_.write([&](StoreConnection& c) {
        StoreRows::updateById(c, "Activity", id, {"trackData", CORVEL_STATS_COLUMNS, "routeWaypointsData"}, now(),
                              [&](StoreStatement& s) {
                                  s.bind(1, trackData);
                                  StoreRows::bindStats(s, 2, stats);
                                  s.bind(16, waypointsData);
                              });
        // A row that does not decode is skipped by the read; a failing read
        // fails the save, which then leaves the route as it was rather than
        // rewriting its stages without their names and notes.
        writeStages(c, id, Stage::rebuildForTrack(id, waypoints, points, readStages(c, id)));
    });
}

void SqliteActivityRepository::updateIsStagedRoute(const Uuid& id, bool value)
{
    persistence_.write([&](StoreConnection& c) {
        StoreRows::updateById(c, "Activity", id, {"isStagedRoute"}, now(), [&](StoreStatement& s) { s.bind(1, value); });
    });
}

} // namespace corvel
