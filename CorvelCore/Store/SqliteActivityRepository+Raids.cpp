// Raids: listing, writing and deleting raid rows, the membership of
// activities (their `raidId`) and the raid's publication attributes.

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/StoreRows.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelCore/Track/RaidParticipant.h"
#include "CorvelCore/Track/TitleLimit.h"

namespace corvel {

namespace {

// Maps raids between their rows and the Raid type, and keeps activities and publication columns in
// step with them. Creating and updating write the eleven attributes bound by bindRaid; the web and
// film columns have their own setters, so saving an edited raid leaves its publication untouched.
// Membership lives on the activity rows, which is why deleting a raid also has to update
// activities.
constexpr std::string_view raidEntity = "Raid";

// Expects the column order of the query in fetchRaids, which differs from the order bindRaid
// writes: participantsData is third here and ninth there. A row without a readable id or name
// gives nullopt and is skipped by the listing.
std::optional<Raid> makeRaid(const StoreStatement& row, Date readingTime)
{
    auto id = row.uuid(0);
    auto name = row.text(1);
    if (!id || !name)
        return std::nullopt;
    Raid raid;
    raid.id = *id;
    raid.name = std::move(*name);
    if (auto data = row.bytes(2))
        raid.participants = RaidParticipantCodec::decode(*data);
    raid.subtitle = row.text(3);
    raid.place = row.text(4);
    raid.notes = row.text(5);
    raid.startDate = row.date(6);
    raid.endDate = row.date(7);
    raid.coverImageData = row.bytes(8);
    raid.createdAt = row.date(9).value_or(readingTime);
    raid.updatedAt = row.date(10).value_or(readingTime);
    auto url = row.text(11);
    // Derived from the web address, not stored: a missing or empty address reads as unpublished,
    // and a film address has no influence.
    raid.isPublished = url && !url->empty();
    return raid;
}

// The eleven written attributes as ?1…?11: id, name, subtitle, place, notes,
// startDate, endDate, coverImageData, participantsData, createdAt, updatedAt.
void bindRaid(StoreStatement& s, const Raid& raid)
{
    // The stored name is what limitedTitle returns, so it may differ from the name in the raid
    // passed in. Both timestamps are taken from the raid as given.
    s.bind(1, raid.id)
        .bind(2, limitedTitle(raid.name))
        .bind(3, raid.subtitle)
        .bind(4, raid.place)
        .bind(5, raid.notes)
        .bind(6, raid.startDate)
        .bind(7, raid.endDate)
        .bind(8, raid.coverImageData)
        .bind(9, RaidParticipantCodec::encode(raid.participants))
        .bind(10, raid.createdAt)
        .bind(11, raid.updatedAt);
}

} // namespace

std::vector<Raid> SqliteActivityRepository::fetchRaids()
{
    return persistence_.read([](StoreConnection& c) {
        // Taken once, so that rows lacking a timestamp all get the same fallback within one
        // listing.
        const Date readingTime = now();
        // SQLite puts NULL after every value in a descending order.
        auto rows = c.prepare("SELECT id, name, participantsData, subtitle, place, notes, startDate, endDate, "
                              "coverImageData, createdAt, updatedAt, webPublishedURL FROM Raid "
                              "ORDER BY startDate DESC");
        std::vector<Raid> raids;
        while (rows.step())
            if (auto raid = makeRaid(rows, readingTime))
                raids.push_back(std::move(*raid));
        return raids;
    });
}

// The raid's isPublished is not written; the new row gets no web address here.
void SqliteActivityRepository::createRaid(const Raid& raid)
{
    persistence_.write([&](StoreConnection& c) {
        auto insert = c.prepare("INSERT INTO Raid (id, name, subtitle, place, notes, startDate, endDate, "
                                "coverImageData, participantsData, createdAt, updatedAt) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        bindRaid(insert, raid);
        insert.run();
    });
}

// The caller must set updatedAt beforehand, since this method does not stamp the time itself. An
// id without a row updates nothing and does not insert one.
void SqliteActivityRepository::updateRaid(const Raid& raid)
{
    persistence_.write([&](StoreConnection& c) {
        // ?1 serves both as the new id and as the search key, so a raid's id cannot be changed
        // through this method. The subquery limits the update to one row should an id occur twice.
        auto update = c.prepare("UPDATE Raid SET id = ?1, name = ?2, subtitle = ?3, place = ?4, notes = ?5, "
                                "startDate = ?6, endDate = ?7, coverImageData = ?8, participantsData = ?9, "
                                "createdAt = ?10, updatedAt = ?11 "
                                "WHERE rowid = (SELECT rowid FROM Raid WHERE id = ?1 LIMIT 1)");
        bindRaid(update, raid);
        update.run();
    });
}

void SqliteActivityRepository::deleteRaid(const Uuid& raidId)
{
    // Detaching the activities and deleting the raid share one write, so a failure cannot leave
    // the activities detached from a raid that still exists. The activities themselves are kept,
    // with a new updatedAt.
    persistence_.write([&](StoreConnection& c) {
        const Date stamp = now();
        c.prepare("UPDATE Activity SET raidId = NULL, updatedAt = ?1 WHERE raidId = ?2")
            .bind(1, stamp)
            .bind(2, raidId)
            .run();
        c.prepare("DELETE FROM Raid WHERE rowid = (SELECT rowid FROM Raid WHERE id = ?1 LIMIT 1)")
            .bind(1, raidId)
            .run();
    });
}

// Nullopt takes the activities out of their raid. An empty list returns without opening a write,
// and an id without a row is passed over.
void SqliteActivityRepository::updateRaidId(const std::vector<Uuid>& activityIds, const std::optional<Uuid>& raidId)
{
    if (activityIds.empty())
        return;
    persistence_.write([&](StoreConnection& c) {
        const Date stamp = now();
        auto update = c.prepare("UPDATE Activity SET raidId = ?1, updatedAt = ?2 WHERE id = ?3");
        for (const auto& id : activityIds) {
            update.bind(1, raidId).bind(2, stamp).bind(3, id);
            update.run();
            // The prepared statement is used again for the next id, and SQLite accepts new
            // bindings only after a reset.
            update.reset();
        }
    });
}

std::optional<std::string> SqliteActivityRepository::fetchRaidWebPublishedURL(const Uuid& raidId)
{
    return persistence_.read(
        [&](StoreConnection& c) { return StoreRows::readText(c, raidEntity, "webPublishedURL", raidId); });
}

std::optional<std::string> SqliteActivityRepository::fetchRaidWebPublishConfig(const Uuid& raidId)
{
    return persistence_.read(
        [&](StoreConnection& c) { return StoreRows::readText(c, raidEntity, "webPublishConfig", raidId); });
}

// Address and configuration are replaced together, so a nullopt config clears the stored one
// instead of keeping it. Storing an empty address makes the raid read as unpublished.
void SqliteActivityRepository::updateRaidWebPublication(const Uuid& raidId, const std::string& url,
                                                        const std::optional<std::string>& config)
{
    persistence_.write([&](StoreConnection& c) {
        StoreRows::updateById(c, raidEntity, raidId, {"webPublishedURL", "webPublishConfig"}, now(),
                              [&](StoreStatement& s) { s.bind(1, url).bind(2, config); });
    });
}

std::optional<std::string> SqliteActivityRepository::fetchRaidFilmPublishedURL(const Uuid& raidId)
{
    return persistence_.read(
        [&](StoreConnection& c) { return StoreRows::readText(c, raidEntity, "filmPublishedURL", raidId); });
}

// Changes the film address alone; the web address and its configuration keep their values.
void SqliteActivityRepository::updateRaidFilmPublishedURL(const Uuid& raidId, const std::string& url)
{
    persistence_.write([&](StoreConnection& c) {
        StoreRows::updateById(c, raidEntity, raidId, {"filmPublishedURL"}, now(),
                              [&](StoreStatement& s) { s.bind(1, url); });
    });
}

} // namespace corvel
