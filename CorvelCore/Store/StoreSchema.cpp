#include "CorvelCore/Store/StoreSchema.h"

#include <fmt/format.h>

#include <array>

#include "CorvelCore/Store/StoreError.h"

namespace corvel::StoreSchema {

namespace {

// Version 1: the six entities. Every attribute may be NULL; readers apply
// their own defaults. Rows carry their identifier in `id` (UUID text); the
// rowid is SQLite's own, never reused (AUTOINCREMENT), so a snapshot of
// rowids names the same rows for a whole maintenance run. Tags are a JSON
// array of strings. The byte columns come last, the track last of all: a
// row's values are read in column order, and the list of summaries then
// never walks the overflow pages of a large blob.
void migrateToVersion1(StoreConnection& connection)
{
    connection.execute(R"sql(
CREATE TABLE Activity (
    rowid INTEGER PRIMARY KEY AUTOINCREMENT,
    activityType TEXT,
    avgHeartRate REAL,
    avgSpeed REAL,
    createdAt REAL,
    distance REAL,
    duration REAL,
    editedFromActivityId TEXT,
    elevationGain REAL,
    elevationLoss REAL,
    endDate REAL,
    id TEXT,
    isCourse INTEGER,
    isEditableRoute INTEGER,
    isStagedRoute INTEGER,
    maxHeartRate REAL,
    maxLatitude REAL,
    maxLongitude REAL,
    maxSlope REAL,
    maxSpeed REAL,
    minLatitude REAL,
    minLongitude REAL,
    movingDuration REAL,
    notes TEXT,
    origin TEXT,
    raidId TEXT,
    sourceApp TEXT,
    sourceFileFormat TEXT,
    sourceFileName TEXT,
    startDate REAL,
    stravaId TEXT,
    tags TEXT,
    title TEXT,
    updatedAt REAL,
    webPublishConfig TEXT,
    webPublishedURL TEXT,
    filmPublishedURL TEXT,
    mediaState BLOB,
    poiData BLOB,
    routeWaypointsData BLOB,
    segmentsData BLOB,
    sensorData BLOB,
    coverImageData BLOB,
    videoLayoutData BLOB,
    trackData BLOB
) STRICT;
CREATE INDEX ActivityById ON Activity(id);
CREATE INDEX ActivityByStartDate ON Activity(startDate);
CREATE INDEX ActivityByStravaId ON Activity(stravaId);
CREATE INDEX ActivityByRaid ON Activity(raidId);

CREATE TABLE Stage (
    rowid INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT,
    activityId TEXT,
    "order" INTEGER,
    name TEXT,
    notes TEXT,
    stopWaypointId TEXT,
    coverImageData BLOB,
    endOffTrackLat REAL,
    endOffTrackLon REAL,
    endConnectorData BLOB,
    startConnectorData BLOB,
    plannedDate REAL,
    createdAt REAL,
    updatedAt REAL
) STRICT;
CREATE INDEX StageById ON Stage(id);
CREATE INDEX StageByActivity ON Stage(activityId);

CREATE TABLE Raid (
    rowid INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT,
    name TEXT,
    subtitle TEXT,
    place TEXT,
    notes TEXT,
    startDate REAL,
    endDate REAL,
    coverImageData BLOB,
    participantsData BLOB,
    createdAt REAL,
    updatedAt REAL,
    webPublishedURL TEXT,
    webPublishConfig TEXT,
    filmPublishedURL TEXT
) STRICT;
CREATE INDEX RaidById ON Raid(id);

CREATE TABLE SmartFilter (
    rowid INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT,
    name TEXT,
    matchAll INTEGER,
    rulesData BLOB,
    createdAt REAL,
    updatedAt REAL
) STRICT;
CREATE INDEX SmartFilterById ON SmartFilter(id);

CREATE TABLE StravaAccount (
    rowid INTEGER PRIMARY KEY AUTOINCREMENT,
    athleteId TEXT,
    lastFullSyncDate REAL,
    lastSyncDate REAL
) STRICT;

CREATE TABLE UserPreference (
    rowid INTEGER PRIMARY KEY AUTOINCREMENT,
    defaultMapLayer TEXT,
    id TEXT,
    organizationPattern TEXT,
    unitsSystem TEXT
) STRICT;
)sql");
}

// Version 2: a stage keeps the track index it ends at. Its stop waypoint
// alone cannot tell apart the passes of a route over one place, so the cut
// the user made comes back on the pass it was made on. Rows written before
// have none and are placed by their stop waypoint.
void migrateToVersion2(StoreConnection& connection)
{
    connection.execute("ALTER TABLE Stage ADD COLUMN endIndex INTEGER");
}

// Version 3: the synced folder may be shared by several machines, each with
// its own store. A store names itself (`LibraryIdentity`, one row), lists the
// files of the synced folder it made (`StoredFile`: only those it moves,
// rewrites or deletes) and keeps the digest of each activity's file, by which
// a file that moved is found again. The files its activities named before are
// taken as its own, as they were taken before.
void migrateToVersion3(StoreConnection& connection)
{
    connection.execute(R"sql(
CREATE TABLE LibraryIdentity (id TEXT NOT NULL) STRICT;
INSERT INTO LibraryIdentity (id) VALUES (upper(hex(randomblob(16))));
CREATE TABLE StoredFile (path TEXT PRIMARY KEY NOT NULL) STRICT;
INSERT OR IGNORE INTO StoredFile (path)
    SELECT sourceFileName FROM Activity WHERE sourceFileName IS NOT NULL AND sourceFileName <> '';
ALTER TABLE Activity ADD COLUMN sourceFileSHA256 TEXT;
)sql");
}

// Version 4: the files taken over at version 3 are only inherited. Two
// machines that shared the folder before then both named the same files and
// both took them: neither may move, rewrite or delete such a file, which the
// other may still name. They are those of the activities stored before
// digests were kept (none has its digest yet).
void migrateToVersion4(StoreConnection& connection)
{
    connection.execute(R"sql(
ALTER TABLE StoredFile ADD COLUMN inherited INTEGER NOT NULL DEFAULT 0;
UPDATE StoredFile SET inherited = 1 WHERE path IN
    (SELECT sourceFileName FROM Activity WHERE sourceFileSHA256 IS NULL AND sourceFileName IS NOT NULL);
)sql");
}

// Version 5: a deleted activity waits in the trash, its row and its stage
// rows as they were, until its deletion is final (the end of the session
// that deleted it, or the start after a killed one); its file stays in the
// synced folder until then. The trash tables take the columns of the tables
// they hold, in their order: a step that adds a column to Activity or Stage
// adds it to TrashedActivity or TrashedStage too (moves name every column).
void migrateToVersion5(StoreConnection& connection)
{
    connection.execute(R"sql(
CREATE TABLE IF NOT EXISTS TrashedActivity AS SELECT * FROM Activity WHERE 0;
CREATE INDEX IF NOT EXISTS TrashedActivityById ON TrashedActivity(id);
CREATE INDEX IF NOT EXISTS TrashedActivityBySourceFile ON TrashedActivity(sourceFileName);
CREATE TABLE IF NOT EXISTS TrashedStage AS SELECT * FROM Stage WHERE 0;
CREATE INDEX IF NOT EXISTS TrashedStageByActivity ON TrashedStage(activityId);
)sql");
}

// Version 6: an activity's figures are a cache of their one computation from
// its track; `figureStamp` says what they were computed under (the pause rule
// and the type, or a device's own count), so that figures of another rule
// are computed again. Every row stored before has none: all are computed again.
// The trashed rows take the column too, so that a move keeps every column.
void migrateToVersion6(StoreConnection& connection)
{
    connection.execute(R"sql(
ALTER TABLE Activity ADD COLUMN figureStamp TEXT;
ALTER TABLE TrashedActivity ADD COLUMN figureStamp TEXT;
)sql");
}

// Version 7: what the recording device counted of the recording (its elapsed
// and timer time, distance, climb, top speed, and the legs of a recording of
// several sports) is kept beside the track as `deviceTotals` (JSON), so that
// figures computed again still take it. Rows stored before have none, and
// their figures (of an older computation's stamp) are computed again.
void migrateToVersion7(StoreConnection& connection)
{
    connection.execute(R"sql(
ALTER TABLE Activity ADD COLUMN deviceTotals TEXT;
ALTER TABLE TrashedActivity ADD COLUMN deviceTotals TEXT;
)sql");
}

// Version 8: the activities whose figures and track an older reading of
// their files made, to read again from those files (`PendingReread`): every
// activity a store holds when it comes to this version. The program re-reads
// them in the background, one at a time, and crosses each off as it is done,
// so that a run stopped midway goes on where it was at the next start. A
// later change of the readers that alters what a file gives is one more step
// that fills it again.
void migrateToVersion8(StoreConnection& connection)
{
    connection.execute(R"sql(
CREATE TABLE IF NOT EXISTS PendingReread (
    activityId TEXT PRIMARY KEY NOT NULL
) STRICT;
INSERT OR IGNORE INTO PendingReread (activityId)
    SELECT id FROM Activity WHERE id IS NOT NULL AND sourceFileName IS NOT NULL AND sourceFileName <> '';
)sql");
}

using Step = void (*)(StoreConnection&);
// steps[n] brings a file from version n to version n + 1.
constexpr std::array<Step, 8> steps = {&migrateToVersion1, &migrateToVersion2, &migrateToVersion3,
                                       &migrateToVersion4, &migrateToVersion5, &migrateToVersion6,
                                       &migrateToVersion7, &migrateToVersion8};

} // namespace

int currentVersion() noexcept
{
    return static_cast<int>(steps.size());
}

int storedVersion(StoreConnection& connection)
{
    auto statement = connection.prepare("PRAGMA user_version");
    if (!statement.step())
        return 0;
    return static_cast<int>(statement.integer(0).value_or(0));
}

void migrate(StoreConnection& connection)
{
    try {
        // Every step in one transaction: a step that fails (or a kill) leaves
        // the file as it was, the steps before it included, as the user is told.
        StoreTransaction transaction(connection, StoreTransaction::Mode::write);
        int version = storedVersion(connection);
        if (version == currentVersion())
            return;
        if (version > currentVersion())
            throw NewerStoreError(version, currentVersion());
        if (version < 0)
            throw StoreError(StoreErrorKind::migrationFailed, "PRAGMA user_version",
                             fmt::format("the store is at version {}, which no program writes", version), 0);
        for (; version < currentVersion(); ++version)
            steps[static_cast<std::size_t>(version)](connection);
        connection.execute(fmt::format("PRAGMA user_version={}", version));
        transaction.commit();
    } catch (const StoreError& error) {
        if (error.kind() == StoreErrorKind::migrationFailed)
            throw;
        throw StoreError(StoreErrorKind::migrationFailed, error.sql(), error.sqliteMessage(), error.sqliteCode());
    }
}

} // namespace corvel::StoreSchema
