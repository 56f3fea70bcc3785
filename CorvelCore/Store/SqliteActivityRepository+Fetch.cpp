// Whole activities: the list of summaries, the duplicate and Strava lookups,
// creation from an import, flags, dates, route reconciliation, deletion.

#include <utility>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/StoreRows.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

namespace {

constexpr std::string_view activityTable = "Activity";

// The column holds a JSON array of strings. Missing text, malformed JSON and a value that is not
// an array all read as no tags, so damaged tags never cost the activity its summary.
std::vector<std::string> readTags(const std::optional<std::string>& text)
{
    std::vector<std::string> tags;
    if (!text)
        return tags;
    // The last argument turns exceptions off: malformed text then gives a discarded value, which
    // fails the array test below.
    Json document = Json::parse(*text, nullptr, false);
    if (!document.is_array())
        return tags;
    for (const auto& element : document) {
        // One element of another kind discards the tags already collected, so a list is read whole
        // or not at all.
        if (!element.is_string())
            return {};
        tags.push_back(element.get<std::string>());
    }
    return tags;
}

bool nonEmpty(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

// Columns 0…26 of the summary query, in its order, into `s`; false when the
// row gives no summary.
bool makeSummary(const StoreStatement& row, ActivitySummary& s)
{
    // The numbers are positions in summaryColumns. A column added in the middle of that text
    // shifts all the later ones here, so append new ones at the end or renumber both.
    auto id = row.uuid(0);
    auto title = row.text(1);
    auto typeText = row.text(2);
    auto start = row.date(3);
    auto end = row.date(4);
    auto formatText = row.text(5);
    if (!id || !title || !typeText || !start || !end || !formatText)
        return false;
    auto type = fromRawValue<ActivityType>(*typeText);
    auto format = fromRawValue<SourceFileFormat>(*formatText);
    if (!type || !format)
        return false;

    s.id = *id;
    s.title = std::move(*title);
    s.activityType = *type;
    s.startDate = *start;
    s.endDate = *end;
    s.sourceFileFormat = *format;
    s.tags = readTags(row.text(6));
    // Missing figures read as 0, whereas the heart rates below stay empty, which lets a filter
    // rule tell "not measured" from a low value.
    s.distance = row.real(7).value_or(0);
    s.duration = row.real(8).value_or(0);
    s.movingDuration = row.real(9).value_or(0);
    s.elevationGain = row.real(10).value_or(0);
    s.elevationLoss = row.real(11).value_or(0);
    s.avgSpeed = row.real(12).value_or(0);
    s.maxSpeed = row.real(13).value_or(0);
    s.maxSlope = row.real(14).value_or(0);
    s.avgHeartRate = row.real(15);
    s.maxHeartRate = row.real(16);
    s.sourceFileName = row.text(17).value_or("");
    s.sourceApp = row.text(18);
    s.notes = row.text(19);
    s.raidId = row.uuid(20);
    s.isCourse = row.boolean(21).value_or(false);
    // Columns 22 and 23 are the web and film addresses; either one makes the activity published,
    // and an empty text counts as none.
    s.isPublished = nonEmpty(row.text(22)) || nonEmpty(row.text(23));
    s.isStagedRoute = row.boolean(24).value_or(false);
    s.isEditableRoute = row.boolean(25).value_or(false);
    // The query applies the same condition in its CASE, so column 26 is NULL for every other row
    // and there is nothing to read.
    if (s.isCourse)
        s.coverImageData = row.bytes(26);
    return true;
}

void setFlag(const PersistenceController& persistence, const Uuid& id, std::string_view column, bool value)
{
    persistence.write([&](StoreConnection& c) {
        StoreRows::updateById(c, activityTable, id, {column}, now(), [&](StoreStatement& s) { s.bind(1, value); });
    });
}

} // namespace

// No track, sensor or JSON column; the cover only for routes.
constexpr std::string_view summaryColumns =
    "SELECT id, title, activityType, startDate, endDate, sourceFileFormat, tags, distance, duration, "
    "movingDuration, elevationGain, elevationLoss, avgSpeed, maxSpeed, maxSlope, avgHeartRate, "
    "maxHeartRate, sourceFileName, sourceApp, notes, raidId, isCourse, webPublishedURL, "
    "filmPublishedURL, isStagedRoute, isEditableRoute, "
    "CASE WHEN isCourse <> 0 THEN coverImageData END ";

// Gives nothing both when no row has the identifier and when makeSummary refuses the row, so an
// empty answer does not prove that the activity is gone.
std::optional<ActivitySummary> SqliteActivityRepository::fetchSummary(const Uuid& id)
{
    return persistence_.read([&](StoreConnection& c) -> std::optional<ActivitySummary> {
        // The column text ends with a space, which is what allows FROM to be appended directly.
        auto statement = c.prepare(std::string(summaryColumns) + "FROM Activity WHERE id = ?1 LIMIT 1");
        statement.bind(1, id);
        ActivitySummary summary;
        if (statement.step() && makeSummary(statement, summary))
            return summary;
        return std::nullopt;
    });
}

std::vector<ActivitySummary> SqliteActivityRepository::fetchSummaries()
{
    return persistence_.read([](StoreConnection& c) {
        std::vector<ActivitySummary> summaries;
        {
            // The count only sizes the vector so that it need not grow and move its elements;
            // refused rows just leave capacity unused. The inner block ends this statement before
            // the long query starts.
            auto rows = c.prepare("SELECT count(*) FROM Activity");
            if (rows.step())
                summaries.reserve(static_cast<std::size_t>(rows.integer(0).value_or(0)));
        }
        auto statement = c.prepare(std::string(summaryColumns) + "FROM Activity ORDER BY startDate DESC");
        // Built in place: a summary is large, and the list holds the library.
        while (statement.step()) {
            // The element is added first and filled through the reference; a refused row is taken
            // off again, so no blank summary stays in the list.
            if (!makeSummary(statement, summaries.emplace_back()))
                summaries.pop_back();
        }
        return summaries;
    });
}

// Looks for an activity with nearly the same start and length, for files that describe one outing
// with small differences. When several qualify, the query sets no order, so which one is returned
// is not defined.
std::optional<Uuid> SqliteActivityRepository::findDuplicate(Date startDate, double distance)
{
    return persistence_.read([&](StoreConnection& c) -> std::optional<Uuid> {
        auto statement = c.prepare("SELECT id FROM Activity WHERE startDate >= ?1 AND startDate <= ?2 "
                                   "AND distance >= ?3 AND distance <= ?4 LIMIT 1");
        // Both windows include their ends: the start may differ by 2 seconds either way and the
        // distance by 1 percent, so 10000 accepts 9900 to 10100. A distance of 0 accepts only 0.
        statement.bind(1, addSeconds(startDate, -2))
            .bind(2, addSeconds(startDate, 2))
            .bind(3, 0.99 * distance)
            .bind(4, distance * 1.01);
        if (!statement.step())
            return std::nullopt;
        return statement.uuid(0);
    });
}

std::optional<Uuid> SqliteActivityRepository::findActivityBySourceDigest(const std::string& digest)
{
    // createActivity stores an empty digest as NULL, so an empty one identifies no file and the
    // query is spared.
    if (digest.empty())
        return std::nullopt;
    return persistence_.read([&](StoreConnection& c) -> std::optional<Uuid> {
        // A trashed activity is no longer in the library: its file may be imported again.
        auto statement = c.prepare("SELECT id FROM Activity WHERE sourceFileSHA256 = ?1 LIMIT 1");
        statement.bind(1, digest);
        if (!statement.step())
            return std::nullopt;
        return statement.uuid(0);
    });
}

// The answer is whether a row exists at all; LIMIT 1 ends the search at the first hit in either
// table.
bool SqliteActivityRepository::isSourceFileNamed(const std::string& relativePath)
{
    return persistence_.read([&](StoreConnection& c) {
        // A trashed activity still names its file: it may come back.
        auto statement = c.prepare("SELECT 1 FROM Activity WHERE sourceFileName = ?1 UNION ALL "
                                   "SELECT 1 FROM TrashedActivity WHERE sourceFileName = ?1 LIMIT 1");
        statement.bind(1, relativePath);
        return statement.step();
    });
}

// Tells whether a .fit or .tcx file sits beside a GPX path that an activity, live or trashed,
// names. "rides/a.fit" gives the stem "rides/a", which is matched by "rides/a.gpx" and
// "rides/a_2.gpx" but not by "rides/ab.gpx". The activity given in `besides` is left out of the
// search.
bool SqliteActivityRepository::isRenditionOriginal(const std::string& relativePath, const std::optional<Uuid>& besides)
{
    const auto dot = relativePath.rfind('.');
    // A slash after the last dot means the dot belongs to a folder, as in "v1.2/track", so the
    // file itself has no extension.
    if (dot == std::string::npos || relativePath.find('/', dot) != std::string::npos)
        return false;
    const std::string extension = Text::lowercased(relativePath.substr(dot));
    if (extension != ".fit" && extension != ".tcx")
        return false;
    const std::string stem = relativePath.substr(0, dot);
    return persistence_.read([&](StoreConnection& c) {
        // The prefix is compared with substr and not LIKE, where the underscore that ends ?2, or a
        // percent sign in a file name, would act as a wildcard.
        auto statement = c.prepare(
            "SELECT 1 FROM Activity WHERE id <> ?3 AND (sourceFileName = ?1 OR (substr(sourceFileName, 1, length(?2)) "
            "= ?2 AND lower(substr(sourceFileName, -4)) = '.gpx')) UNION ALL "
            "SELECT 1 FROM TrashedActivity WHERE id <> ?3 AND (sourceFileName = ?1 OR (substr(sourceFileName, 1, "
            "length(?2)) = ?2 AND lower(substr(sourceFileName, -4)) = '.gpx')) LIMIT 1");
        // Without `besides` an empty string is bound, which differs from every identifier and so
        // excludes no row. NULL would not do: `id <> NULL` is never true, and nothing would ever
        // be found.
        statement.bind(1, stem + ".gpx").bind(2, stem + "_").bind(3, besides ? besides->toString() : std::string());
        return statement.step();
    });
}

std::optional<Uuid> SqliteActivityRepository::findActivityByStravaId(const std::string& stravaId)
{
    return persistence_.read([&](StoreConnection& c) -> std::optional<Uuid> {
        auto statement = c.prepare("SELECT id FROM Activity WHERE stravaId = ?1 LIMIT 1");
        statement.bind(1, stravaId);
        if (!statement.step())
            return std::nullopt;
        return statement.uuid(0);
    });
}

// The results follow the order of the identifiers, but activities that are missing or have no
// Strava id are skipped, so positions in the two lists do not correspond. An identifier given
// twice yields its Strava id twice.
std::vector<std::string> SqliteActivityRepository::fetchStravaIds(const std::vector<Uuid>& ids)
{
    return persistence_.read([&](StoreConnection& c) {
        std::vector<std::string> found;
        auto statement = c.prepare("SELECT stravaId FROM Activity WHERE id = ?1 AND stravaId IS NOT NULL");
        for (const Uuid& id : ids) {
            // One prepared statement serves the whole loop; SQLite accepts new bindings on a
            // statement that has been stepped only after a reset.
            statement.reset();
            statement.bind(1, id);
            if (statement.step())
                if (auto stravaId = statement.text(0); stravaId && !stravaId->empty())
                    found.push_back(std::move(*stravaId));
        }
        return found;
    });
}

// Inserts the payload as one row. Columns that the statement does not name, such as tags, notes
// and the publication addresses, take the defaults of the table.
void SqliteActivityRepository::createActivity(const ActivityCreationPayload& p)
{
    // One stamp serves both createdAt and updatedAt, since ?30 stands twice in the values. From
    // updatedAt on, a column's position is therefore one ahead of its parameter: 34 columns share
    // 33 parameters.
    const Date stamp = now();
    persistence_.write([&](StoreConnection& c) {
        auto statement = c.prepare(
            "INSERT INTO Activity (id, title, activityType, origin, stravaId, sourceFileName, sourceFileFormat, "
            "sourceApp, startDate, endDate, distance, duration, movingDuration, elevationGain, elevationLoss, "
            "avgSpeed, maxSpeed, maxSlope, avgHeartRate, maxHeartRate, minLatitude, maxLatitude, minLongitude, "
            "maxLongitude, trackData, sensorData, routeWaypointsData, isCourse, isEditableRoute, createdAt, "
            "updatedAt, sourceFileSHA256, figureStamp, deviceTotals) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
            "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?30, "
            "?31, ?32, ?33)");
        // Every door into the store passes here, an import's as a copy's: the
        // title is within the limit whatever the file or the service gave.
        statement.bind(1, p.id)
            .bind(2, limitedTitle(p.title))
            .bind(3, rawValue(p.activityType))
            .bind(4, rawValue(p.origin))
            .bind(5, p.stravaId)
            .bind(6, p.sourceFileName)
            .bind(7, rawValue(p.sourceFileFormat))
            .bind(8, p.sourceApp)
            .bind(9, p.startDate)
            .bind(10, p.endDate)
            .bind(11, p.stats.distance)
            .bind(12, p.stats.duration)
            .bind(13, p.stats.movingDuration)
            .bind(14, p.stats.elevationGain)
            .bind(15, p.stats.elevationLoss)
            .bind(16, p.stats.avgSpeed)
            .bind(17, p.stats.maxSpeed)
            .bind(18, p.stats.maxSlope)
            .bind(19, p.stats.avgHeartRate)
            .bind(20, p.stats.maxHeartRate)
            .bind(21, p.stats.boundingBox.minLatitude)
            .bind(22, p.stats.boundingBox.maxLatitude)
            .bind(23, p.stats.boundingBox.minLongitude)
            .bind(24, p.stats.boundingBox.maxLongitude)
            .bind(25, p.trackData);
        // Empty sensor data is stored as NULL, so an activity without sensors has no value instead
        // of an empty one.
        if (p.sensorData.empty())
            statement.bindNull(26);
        else
            statement.bind(26, p.sensorData);
        statement.bind(27, p.routeWaypointsData)
            .bind(28, p.isCourse)
            .bind(29, p.isEditableRoute)
            .bind(30, stamp);
        // Kept so that a file moved in the synced folder can be found again.
        if (p.fileSHA256.empty())
            statement.bindNull(31);
        else
            statement.bind(31, p.fileSHA256);
        // No stamp: figures of no known rule, computed again in the background.
        if (p.figureStamp.empty())
            statement.bindNull(32);
        else
            statement.bind(32, p.figureStamp);
        statement.bind(33, p.deviceTotals);
        statement.run();
    });
}

// The flag set here lasts only as long as it agrees with the track: reconcileCourses overwrites it
// from the track's timestamps, unless the track has no points.
void SqliteActivityRepository::updateIsCourse(const Uuid& id, bool value)
{
    setFlag(persistence_, id, "isCourse", value);
}

void SqliteActivityRepository::updateIsEditableRoute(const Uuid& id, bool value)
{
    setFlag(persistence_, id, "isEditableRoute", value);
}

// Both dates change in one update, so no reader sees a new start with the old end. The stored
// duration and speeds are not recomputed.
void SqliteActivityRepository::updateDates(const Uuid& id, Date startDate, Date endDate)
{
    persistence_.write([&](StoreConnection& c) {
        StoreRows::updateById(c, activityTable, id, {"startDate", "endDate"}, now(),
                              [&](StoreStatement& s) { s.bind(1, startDate).bind(2, endDate); });
    });
}

// Sets isCourse from the track itself: points without timestamps make a route, points with them a
// recorded activity. A row with no track, or whose header cannot be read, counts as not a route,
// so a flag set on it is cleared. Returns the number of rows changed; a second run on unchanged
// data returns 0.
std::int64_t SqliteActivityRepository::reconcileCourses()
{
    return persistence_.write([](StoreConnection& c) {
        // Changes are gathered first and written after the inner block has ended the query, so the
        // table is not modified while it is being walked. Both steps share one transaction, so the
        // flags cannot change in between.
        std::vector<std::pair<std::int64_t, bool>> changes;
        {
            auto rows = c.prepare("SELECT rowid, trackData, isCourse FROM Activity");
            while (rows.step()) {
                bool routeShaped = false;
                if (auto blob = rows.bytes(1)) {
                    auto header = TrackPointCodec::peekHeader(*blob);
                    // A track without points has no shape: a new route, still
                    // empty, stays a route.
                    if (header && header->count == 0)
                        continue;
                    routeShaped = header && !header->hasTimestamps;
                }
                auto stored = rows.boolean(2);
                // A missing flag counts as false: it is written only when the track turns out to
                // be a route, while a stored flag is written only when it differs.
                if (stored ? *stored != routeShaped : routeShaped)
                    changes.emplace_back(*rows.integer(0), routeShaped);
            }
        }
        auto update = c.prepare("UPDATE Activity SET isCourse = ?1 WHERE rowid = ?2");
        for (const auto& [rowid, value] : changes) {
            update.bind(1, value).bind(2, rowid);
            update.run();
            // Makes the statement ready for the next pair of values.
            update.reset();
        }
        return static_cast<std::int64_t>(changes.size());
    });
}

void SqliteActivityRepository::deleteActivity(const Uuid& id)
{
    // The stage rows name the activity and mean nothing without it; they go in
    // the same transaction, so a failure leaves both. The stored file stays.
    persistence_.write([&](StoreConnection& c) {
        c.prepare("DELETE FROM Stage WHERE activityId = ?1").bind(1, id).run();
        // Matching on rowid removes one row even if several carried the identifier, whereas the
        // stage rows go for all of them.
        c.prepare("DELETE FROM Activity WHERE rowid = (SELECT rowid FROM Activity WHERE id = ?1 LIMIT 1)")
            .bind(1, id)
            .run();
    });
}

// Empties the library and its trash in one transaction. The file records must be inserted first,
// as they are read from the rows deleted afterwards. The result counts library activities only,
// not trashed ones.
std::int64_t SqliteActivityRepository::deleteAllActivities()
{
    return persistence_.write([](StoreConnection& c) {
        // A file an activity names without any record is one a rebuild took
        // before it recorded what it took: the activity's own, which goes
        // with it as every imported one does (an inherited one keeps its mark).
        c.execute("INSERT OR IGNORE INTO StoredFile (path, inherited) "
                  "SELECT sourceFileName, 0 FROM Activity WHERE sourceFileName IS NOT NULL AND sourceFileName <> '' "
                  "UNION SELECT sourceFileName, 0 FROM TrashedActivity "
                  "WHERE sourceFileName IS NOT NULL AND sourceFileName <> ''");
        // What an undo could bring back goes too: its files go with everything.
        c.prepare("DELETE FROM TrashedStage").run();
        c.prepare("DELETE FROM TrashedActivity").run();
        c.prepare("DELETE FROM Activity").run();
        // changes() reports the latest statement alone, so the deletion from Activity has to stay
        // the last one; otherwise the count would be that of another table.
        return c.changes();
    });
}

// Considers only activities whose origin is Strava, so a later manual import does not move the
// date. SQLite sorts NULL as the smallest value, so in descending order a row without a date comes
// first only when no row has one.
std::optional<Date> SqliteActivityRepository::latestStravaStartDate()
{
    return persistence_.read([](StoreConnection& c) -> std::optional<Date> {
        auto statement = c.prepare("SELECT startDate FROM Activity WHERE origin = ?1 ORDER BY startDate DESC LIMIT 1");
        statement.bind(1, rawValue(ActivityOrigin::strava));
        if (!statement.step())
            return std::nullopt;
        return statement.date(0);
    });
}

} // namespace corvel
