#pragma once
// The lookups and writes of one row by identifier that the repository's
// operations share. Entity and column names are the program's own constants,
// never outside text; every value is a bound parameter.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelCore/Track/ActivityStats.h"

/// The fourteen statistics columns of an activity, in the order `bindStats` binds them.
#define CORVEL_STATS_COLUMNS                                                                                       \
    "distance", "duration", "movingDuration", "elevationGain", "elevationLoss", "avgSpeed", "maxSpeed", "maxSlope", \
        "avgHeartRate", "maxHeartRate", "minLatitude", "maxLatitude", "minLongitude", "maxLongitude"

namespace corvel::StoreRows {

/// Binds the statistics columns, in the order of CORVEL_STATS_COLUMNS, from ?first on.
void bindStats(StoreStatement& s, int first, const ActivityStats& stats);

/// "UPDATE e SET c1 = ?1, …, cn = ?n[, updatedAt = ?n+1] WHERE rowid =
/// (SELECT rowid FROM e WHERE id = ?last LIMIT 1)": at most one row, as a
/// lookup by identifier finds one.
std::string updateByIdSql(std::string_view entity, std::initializer_list<std::string_view> columns, bool stamp);

/// Sets the columns (bound by `bind` as ?1…?n) of the row with `id`, and its
/// `updatedAt` to `stamp` when given. Returns whether a row was found.
template <typename Bind>
bool updateById(StoreConnection& connection, std::string_view entity, const Uuid& id,
                std::initializer_list<std::string_view> columns, std::optional<Date> stamp, Bind&& bind)
{
    auto statement = connection.prepare(updateByIdSql(entity, columns, stamp.has_value()));
    bind(statement);
    int next = static_cast<int>(columns.size()) + 1;
    if (stamp)
        statement.bind(next++, *stamp);
    statement.bind(next, id);
    statement.run();
    return connection.changes() > 0;
}

/// One column of the row with `id`: nothing when there is no row, the value
/// is NULL or of another kind.
std::optional<std::string> readText(StoreConnection& connection, std::string_view entity, std::string_view column,
                                    const Uuid& id);
std::optional<std::vector<std::uint8_t>> readBytes(StoreConnection& connection, std::string_view entity,
                                                   std::string_view column, const Uuid& id);

} // namespace corvel::StoreRows
