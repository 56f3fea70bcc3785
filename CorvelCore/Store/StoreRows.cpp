/*
 * Writes the SQL that updates one row by identifier, binds an activity's statistics and reads a
 * single column of a row. The update text and `updateById` in the header must agree on parameter
 * numbers: columns first, then the stamp, then the identifier. Reads share one template that
 * differs only in how column 0 is taken.
 */
#include "CorvelCore/Store/StoreRows.h"

#include <fmt/format.h>

namespace corvel::StoreRows {

std::string updateByIdSql(std::string_view entity, std::initializer_list<std::string_view> columns, bool stamp)
{
    std::string sql = fmt::format("UPDATE {} SET ", entity);
    // SQLite numbers parameters from 1. Columns title and notes with a stamp give title = ?1,
    // notes = ?2, updatedAt = ?3 and id = ?4.
    int index = 1;
    for (auto column : columns) {
        if (index > 1)
            sql += ", ";
        sql += fmt::format("{} = ?{}", column, index++);
    }
    // The stamp may stand alone, without a leading comma; with neither columns nor stamp the SET
    // list would be empty, which SQL does not accept.
    if (stamp)
        sql += fmt::format("{}updatedAt = ?{}", columns.size() == 0 ? "" : ", ", index++);
    // `id` is indexed but not declared unique, so LIMIT 1 is what keeps a duplicate from being
    // updated too.
    sql += fmt::format(" WHERE rowid = (SELECT rowid FROM {} WHERE id = ?{} LIMIT 1)", entity, index);
    return sql;
}

// Takes fourteen consecutive parameters: with `first` at 5 they are ?5 to ?18, and the caller's
// next free one is ?19.
void bindStats(StoreStatement& s, int first, const ActivityStats& stats)
{
    s.bind(first, stats.distance)
        .bind(first + 1, stats.duration)
        .bind(first + 2, stats.movingDuration)
        .bind(first + 3, stats.elevationGain)
        .bind(first + 4, stats.elevationLoss)
        .bind(first + 5, stats.avgSpeed)
        .bind(first + 6, stats.maxSpeed)
        .bind(first + 7, stats.maxSlope)
        .bind(first + 8, stats.avgHeartRate)
        .bind(first + 9, stats.maxHeartRate)
        .bind(first + 10, stats.boundingBox.minLatitude)
        .bind(first + 11, stats.boundingBox.maxLatitude)
        .bind(first + 12, stats.boundingBox.minLongitude)
        .bind(first + 13, stats.boundingBox.maxLongitude);
}

namespace {
template <typename Read>
auto readColumn(StoreConnection& connection, std::string_view entity, std::string_view column, const Uuid& id,
                Read&& read)
{
    auto statement = connection.prepare(fmt::format("SELECT {} FROM {} WHERE id = ?1 LIMIT 1", column, entity));
    statement.bind(1, id);
    // Stays default-constructed when no row matches, which the callers return as nothing.
    decltype(read(statement)) result;
    if (statement.step())
        result = read(statement);
    return result;
}
} // namespace

std::optional<std::string> readText(StoreConnection& connection, std::string_view entity, std::string_view column,
                                    const Uuid& id)
{
    return readColumn(connection, entity, column, id, [](StoreStatement& s) { return s.text(0); });
}

std::optional<std::vector<std::uint8_t>> readBytes(StoreConnection& connection, std::string_view entity,
                                                   std::string_view column, const Uuid& id)
{
    return readColumn(connection, entity, column, id, [](StoreStatement& s) { return s.bytes(0); });
}

} // namespace corvel::StoreRows
