// The trash: a deleted activity's row and its stage rows wait in tables of
// their own, whole, while its deletion can still be undone; the listing,
// statistics and every other read never see them. Its file stays in the
// synced folder, also once the deletion is final: for a track made or edited
// here it is the only copy, and a rebuild or a new import brings it back.
#include "CorvelCore/Store/SqliteActivityRepository.h"

#include <fmt/format.h>

#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/StoreConnection.h"

namespace corvel {

namespace {

/// Every column of `table`, quoted, in its order ("order" is a keyword).
std::string columnList(StoreConnection& c, std::string_view table)
{
    auto statement = c.prepare(fmt::format("SELECT name FROM pragma_table_info('{}') ORDER BY cid", table));
    std::string list;
    while (statement.step()) {
        if (!list.empty())
            list += ", ";
        list += '"' + statement.text(0).value_or(std::string()) + '"';
    }
    return list;
}

/// Moves the rows of one activity, its stage rows with them, from one pair of
/// tables to the other, every column as it is (the rowid too, which
/// AUTOINCREMENT never gives again). False when the activity is not there.
bool moveActivityRows(StoreConnection& c, const Uuid& id, bool toTrash)
{
    const std::string activity = columnList(c, "Activity");
    const std::string stage = columnList(c, "Stage");
    const std::string_view activityFrom = toTrash ? "Activity" : "TrashedActivity";
    const std::string_view activityTo = toTrash ? "TrashedActivity" : "Activity";
    const std::string_view stageFrom = toTrash ? "Stage" : "TrashedStage";
    const std::string_view stageTo = toTrash ? "TrashedStage" : "Stage";
    c.prepare(fmt::format("INSERT INTO {} ({}) SELECT {} FROM {} WHERE id = ?1", activityTo, activity, activity,
                          activityFrom))
        .bind(1, id)
        .run();
    if (c.changes() == 0)
        return false;
    c.prepare(fmt::format("DELETE FROM {} WHERE id = ?1", activityFrom)).bind(1, id).run();
    c.prepare(fmt::format("INSERT INTO {} ({}) SELECT {} FROM {} WHERE activityId = ?1", stageTo, stage, stage,
                          stageFrom))
        .bind(1, id)
        .run();
    c.prepare(fmt::format("DELETE FROM {} WHERE activityId = ?1", stageFrom)).bind(1, id).run();
    return true;
}

/// What the trashed activity holds in `column` (its file's name or digest)
/// when no other activity, listed or trashed, holds the same; nothing otherwise.
std::optional<std::string> leftByTrashed(StoreConnection& c, const Uuid& id, std::string_view column)
{
    auto named = c.prepare(fmt::format("SELECT {0} FROM TrashedActivity WHERE id = ?1 AND {0} <> '' LIMIT 1", column));
    named.bind(1, id);
    if (!named.step())
        return std::nullopt;
    std::optional<std::string> value = named.text(0);
    if (!value)
        return std::nullopt;
    auto elsewhere = c.prepare(fmt::format("SELECT 1 FROM Activity WHERE {0} = ?1 UNION ALL "
                                           "SELECT 1 FROM TrashedActivity WHERE {0} = ?1 AND id <> ?2 LIMIT 1",
                                           column));
    elsewhere.bind(1, *value).bind(2, id);
    if (elsewhere.step())
        return std::nullopt;
    return value;
}

} // namespace

std::vector<Uuid> SqliteActivityRepository::trashActivities(const std::vector<Uuid>& ids)
{
    return persistence_.write([&](StoreConnection& c) {
        std::vector<Uuid> moved;
        for (const Uuid& id : ids)
            if (moveActivityRows(c, id, true))
                moved.push_back(id);
        return moved;
    });
}

std::vector<Uuid> SqliteActivityRepository::restoreActivities(const std::vector<Uuid>& ids)
{
    return persistence_.write([&](StoreConnection& c) {
        std::vector<Uuid> restored;
        for (const Uuid& id : ids) {
            if (!moveActivityRows(c, id, false))
                continue;
            // A raid deleted meanwhile unlinked its members: it is no longer this one's either.
            c.prepare("UPDATE Activity SET raidId = NULL WHERE id = ?1 AND raidId IS NOT NULL "
                      "AND raidId NOT IN (SELECT id FROM Raid WHERE id IS NOT NULL)")
                .bind(1, id)
                .run();
            restored.push_back(id);
        }
        return restored;
    });
}

std::vector<Uuid> SqliteActivityRepository::fetchTrashedActivities()
{
    return persistence_.read([](StoreConnection& c) {
        std::vector<Uuid> ids;
        auto statement = c.prepare("SELECT DISTINCT id FROM TrashedActivity ORDER BY rowid");
        while (statement.step())
            if (auto id = statement.uuid(0))
                ids.push_back(*id);
        return ids;
    });
}

std::optional<std::string> SqliteActivityRepository::fileLeftByTrashed(const Uuid& id)
{
    return persistence_.read([&](StoreConnection& c) { return leftByTrashed(c, id, "sourceFileName"); });
}

std::optional<std::string> SqliteActivityRepository::digestLeftByTrashed(const Uuid& id)
{
    return persistence_.read([&](StoreConnection& c) { return leftByTrashed(c, id, "sourceFileSHA256"); });
}

void SqliteActivityRepository::purgeTrashed(const Uuid& id, const std::optional<std::string>& fileLetGo)
{
    persistence_.write([&](StoreConnection& c) {
        c.prepare("DELETE FROM TrashedStage WHERE activityId = ?1").bind(1, id).run();
        c.prepare("DELETE FROM TrashedActivity WHERE id = ?1").bind(1, id).run();
        // No record of it left, no sweep of this store's unnamed copies, no
        // "Tout supprimer" and no later run takes the file for one to remove.
        if (fileLetGo)
            c.prepare("DELETE FROM StoredFile WHERE path = ?1").bind(1, *fileLetGo).run();
    });
}

std::vector<Uuid> finalizeTrashedActivities(SqliteActivityRepository& repository, const std::vector<Uuid>& ids,
                                            FileStorageService* removeFrom, FileStorageService* records)
{
    std::vector<Uuid> purged;
    for (const Uuid& id : ids) {
        const std::optional<std::string> file = repository.fileLeftByTrashed(id);
        // The user's title goes after the row: a run killed between leaves a
        // record of a deleted activity, never an activity without its record.
        const std::optional<std::string> digest = records ? repository.digestLeftByTrashed(id) : std::nullopt;
        const auto forgetTitle = [&] {
            if (digest)
                records->forgetUserTitles({*digest});
        };
        if (!removeFrom || !file) {
            repository.purgeTrashed(id, file);
            forgetTitle();
            purged.push_back(id);
            continue;
        }
        // The file goes first: a run killed before the rows go finds the
        // activity still in the trash at the next start, its file gone.
        try {
            // Another store's file, or one inherited, is let go where it lies.
            removeFrom->deleteFile(*file);
        } catch (const FileStorageError& error) {
            if (error.kind() != FileStorageErrorKind::fileNotFound) {
                Logger("Trash").error("an undone copy's file is kept for a later try: " + *file);
                continue;
            }
        } catch (const std::exception& error) {
            Logger("Trash").error("an undone copy's file is kept for a later try: " + *file + " (" + error.what() + ")");
            continue;
        }
        repository.purgeTrashed(id);
        forgetTitle();
        purged.push_back(id);
    }
    return purged;
}

} // namespace corvel
