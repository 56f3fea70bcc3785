// Reads and writes of one attribute of one activity. The store does not
// interpret the values: each holds a format another component defines.

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/StoreRows.h"
#include "CorvelCore/Track/TitleLimit.h"

namespace corvel {

namespace {

constexpr std::string_view attributeTable = "Activity";

// The column travels as plain text, so a misspelt name compiles and only shows up when the query
// runs. The callers pass literals, never outside input.
std::optional<std::string> readText(const PersistenceController& p, const Uuid& id, std::string_view column)
{
    return p.read([&](StoreConnection& c) { return StoreRows::readText(c, attributeTable, column, id); });
}

std::optional<std::vector<std::uint8_t>> readBytes(const PersistenceController& p, const Uuid& id,
                                                   std::string_view column)
{
    return p.read([&](StoreConnection& c) { return StoreRows::readBytes(c, attributeTable, column, id); });
}

// Writes one column in a transaction of its own. Value is deduced from the argument, so whatever a
// caller passes needs a matching bind in StoreStatement; index 1 is the single column in the list.
// Attributes that must change together need one updateById with several columns, as in
// updateSourceFile, not several calls of this.
template <typename Value>
void write(const PersistenceController& p, const Uuid& id, std::string_view column, const Value& value)
{
    p.write([&](StoreConnection& c) {
        StoreRows::updateById(c, attributeTable, id, {column}, now(), [&](StoreStatement& s) { s.bind(1, value); });
    });
}

} // namespace

std::optional<std::string> SqliteActivityRepository::fetchTitle(const Uuid& id)
{
    return readText(persistence_, id, "title");
}
std::optional<Uuid> SqliteActivityRepository::fetchEditedFromActivityId(const Uuid& id)
{
    const auto text = readText(persistence_, id, "editedFromActivityId");
    // Text that does not parse as an identifier gives the same answer as no text at all.
    return text ? Uuid::parse(*text) : std::nullopt;
}
std::optional<SqliteActivityRepository::Bytes> SqliteActivityRepository::fetchMediaState(const Uuid& id)
{
    return readBytes(persistence_, id, "mediaState");
}
std::optional<SqliteActivityRepository::Bytes> SqliteActivityRepository::fetchPOIData(const Uuid& id)
{
    return readBytes(persistence_, id, "poiData");
}
// The bytes come back undecoded; their header is the one that reconcileCourses reads through
// TrackPointCodec to tell routes from recorded tracks.
std::optional<SqliteActivityRepository::Bytes> SqliteActivityRepository::fetchTrackData(const Uuid& id)
{
    return readBytes(persistence_, id, "trackData");
}
std::optional<SqliteActivityRepository::Bytes> SqliteActivityRepository::fetchSensorData(const Uuid& id)
{
    return readBytes(persistence_, id, "sensorData");
}
std::optional<SqliteActivityRepository::Bytes> SqliteActivityRepository::fetchCoverImageData(const Uuid& id)
{
    return readBytes(persistence_, id, "coverImageData");
}
std::optional<SqliteActivityRepository::Bytes> SqliteActivityRepository::fetchRouteWaypointsData(const Uuid& id)
{
    return readBytes(persistence_, id, "routeWaypointsData");
}
std::optional<SqliteActivityRepository::Bytes> SqliteActivityRepository::fetchVideoLayoutData(const Uuid& id)
{
    return readBytes(persistence_, id, "videoLayoutData");
}
std::optional<SqliteActivityRepository::Bytes> SqliteActivityRepository::fetchSegmentsData(const Uuid& id)
{
    return readBytes(persistence_, id, "segmentsData");
}
std::optional<std::string> SqliteActivityRepository::fetchWebPublishedURL(const Uuid& id)
{
    return readText(persistence_, id, "webPublishedURL");
}
std::optional<std::string> SqliteActivityRepository::fetchWebPublishConfig(const Uuid& id)
{
    return readText(persistence_, id, "webPublishConfig");
}
std::optional<std::string> SqliteActivityRepository::fetchFilmPublishedURL(const Uuid& id)
{
    return readText(persistence_, id, "filmPublishedURL");
}

// Passing an empty optional stores NULL and so removes the value; the other updates that take
// optional bytes work alike.
void SqliteActivityRepository::updateMediaState(const Uuid& id, const std::optional<Bytes>& value)
{
    write(persistence_, id, "mediaState", value);
}
void SqliteActivityRepository::updatePOIData(const Uuid& id, const std::optional<Bytes>& value)
{
    write(persistence_, id, "poiData", value);
}
void SqliteActivityRepository::updateTitle(const Uuid& id, const std::string& value)
{
    // The limit is applied here as well as in createActivity, so a later rename cannot store a
    // longer title than an import can.
    write(persistence_, id, "title", limitedTitle(value));
}
void SqliteActivityRepository::updateSourceFileName(const Uuid& id, const std::string& value)
{
    // Changes the path alone and leaves the stored format and digest standing, so it fits a file
    // whose content is the same; for different content use updateSourceFile.
    write(persistence_, id, "sourceFileName", value);
}
void SqliteActivityRepository::updateSourceFile(const Uuid& id, const std::string& relativePath,
                                                SourceFileFormat format)
{
    // One update sets all three columns, so the new path is never seen with the format or digest
    // of the previous file. The bind numbers follow the order of the column list.
    persistence_.write([&](StoreConnection& c) {
        // A new file: its digest is taken again by the next start's backfill.
        StoreRows::updateById(c, attributeTable, id, {"sourceFileName", "sourceFileFormat", "sourceFileSHA256"}, now(),
                              [&](StoreStatement& s) {
                                  s.bind(1, relativePath);
                                  s.bind(2, rawValue(format));
                                  // Until a digest is stored again, findActivityBySourceDigest
                                  // cannot find this activity, since NULL equals nothing in SQL;
                                  // keeping the old digest would tie the activity to the content
                                  // of the former file.
                                  s.bindNull(3);
                              });
    });
}
void SqliteActivityRepository::updateActivityType(const Uuid& id, ActivityType value)
{
    // Stored as the raw name, which makeSummary turns back with fromRawValue; a row whose name is
    // not recognised there is left out of the summaries.
    write(persistence_, id, "activityType", rawValue(value));
}
void SqliteActivityRepository::updateSourceApp(const Uuid& id, const std::optional<std::string>& value)
{
    write(persistence_, id, "sourceApp", value);
}
void SqliteActivityRepository::updateCoverImageData(const Uuid& id, const std::optional<Bytes>& value)
{
    write(persistence_, id, "coverImageData", value);
}
void SqliteActivityRepository::updateEditedFromActivityId(const Uuid& id, const Uuid& editedFrom)
{
    // fetchEditedFromActivityId reads this column as text and parses it, so it relies on bind
    // storing an identifier in a form that Uuid::parse accepts.
    write(persistence_, id, "editedFromActivityId", editedFrom);
}
void SqliteActivityRepository::updateRouteWaypointsData(const Uuid& id, const std::optional<Bytes>& value)
{
    write(persistence_, id, "routeWaypointsData", value);
}
void SqliteActivityRepository::updateVideoLayoutData(const Uuid& id, const std::optional<Bytes>& value)
{
    write(persistence_, id, "videoLayoutData", value);
}
void SqliteActivityRepository::updateSegmentsData(const Uuid& id, const std::optional<Bytes>& value)
{
    write(persistence_, id, "segmentsData", value);
}
void SqliteActivityRepository::updateNotes(const Uuid& id, const std::string& value)
{
    // The parameter is a plain string, so notes are emptied by storing an empty text, not NULL.
    // Text search treats both alike, as loweredTextOf replaces missing notes with an empty text.
    write(persistence_, id, "notes", value);
}

// Address and configuration change in one update, so neither is left beside the other's older
// value. The configuration is always overwritten: leaving it out discards the stored one. A
// non-empty address makes the summary count as published.
void SqliteActivityRepository::updateWebPublication(const Uuid& id, const std::string& url,
                                                    const std::optional<std::string>& config)
{
    persistence_.write([&](StoreConnection& c) {
        StoreRows::updateById(c, attributeTable, id, {"webPublishedURL", "webPublishConfig"}, now(),
                              [&](StoreStatement& s) { s.bind(1, url).bind(2, config); });
    });
}

// Only the web columns are cleared. An activity that still has a film address keeps counting as
// published, because makeSummary accepts either one.
void SqliteActivityRepository::clearWebPublication(const Uuid& id)
{
    persistence_.write([&](StoreConnection& c) {
        StoreRows::updateById(c, attributeTable, id, {"webPublishedURL", "webPublishConfig"}, now(),
                              [&](StoreStatement& s) { s.bindNull(1).bindNull(2); });
    });
}

void SqliteActivityRepository::updateFilmPublishedURL(const Uuid& id, const std::string& url)
{
    // An empty address is enough to stop the film from counting as a publication, since
    // makeSummary looks for non-empty text.
    write(persistence_, id, "filmPublishedURL", url);
}

} // namespace corvel
