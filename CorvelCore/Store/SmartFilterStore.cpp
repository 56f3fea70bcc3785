/*
 * Loads, adds, rewrites and removes the rows of the SmartFilter table. A filter's rules travel as
 * one encoded value: the writing methods encode it before opening their transaction, and fetching
 * decodes it row by row. Result columns are counted from 0 and placeholders from 1, so both sets
 * of numbers must follow the order of the SQL text.
 */
#include "CorvelCore/Store/SmartFilterStore.h"

#include <optional>

namespace corvel {

std::vector<SmartFilter> SmartFilterStore::fetchSmartFilters() const
{
    return controller_.read([](StoreConnection& connection) {
        auto statement = connection.prepare(
            "SELECT id, name, matchAll, rulesData, createdAt, updatedAt FROM SmartFilter ORDER BY createdAt ASC");
        // Taken once before the loop, so rows lacking a date all get the same one.
        const Date current = now();
        std::vector<SmartFilter> filters;
        while (statement.step()) {
            auto id = statement.uuid(0);
            auto name = statement.text(1);
            if (!id || !name)
                continue;
            SmartFilter filter;
            filter.id = *id;
            filter.name = std::move(*name);
            filter.matchAll = statement.boolean(2).value_or(true);
            if (const auto bytes = statement.bytes(3))
                filter.rules = decodeSmartFilterRules(*bytes);
            filter.createdAt = statement.date(4).value_or(current);
            filter.updatedAt = statement.date(5).value_or(current);
            filters.push_back(std::move(filter));
        }
        return filters;
    });
}

void SmartFilterStore::createSmartFilter(const SmartFilter& filter) const
{
    // When the rules cannot be encoded the row is still added, and fetching it later gives a
    // filter without rules.
    const auto rules = encodeSmartFilterRules(filter.rules);
    controller_.write([&](StoreConnection& connection) {
        connection
            .prepare("INSERT INTO SmartFilter (id, name, matchAll, rulesData, createdAt, updatedAt) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, filter.id)
            .bind(2, filter.name)
            .bind(3, filter.matchAll)
            .bind(4, rules)
            .bind(5, filter.createdAt)
            .bind(6, filter.updatedAt)
            .run();
    });
}

void SmartFilterStore::updateSmartFilter(const SmartFilter& filter) const
{
    // If encoding gives nothing, ?4 is NULL and COALESCE keeps the stored rules; an empty list
    // encodes to an array and does replace them.
    const auto rules = encodeSmartFilterRules(filter.rules);
    controller_.write([&](StoreConnection& connection) {
        connection
            .prepare("UPDATE SmartFilter SET id = ?1, name = ?2, matchAll = ?3, "
                     "rulesData = COALESCE(?4, rulesData), createdAt = ?5, updatedAt = ?6 "
                     "WHERE rowid = (SELECT rowid FROM SmartFilter WHERE id = ?1 LIMIT 1)")
            .bind(1, filter.id)
            .bind(2, filter.name)
            .bind(3, filter.matchAll)
            .bind(4, rules)
            .bind(5, filter.createdAt)
            .bind(6, filter.updatedAt)
            .run();
    });
}

void SmartFilterStore::deleteSmartFilter(const Uuid& id) const
{
    controller_.write([&](StoreConnection& connection) {
        // The subquery narrows the deletion to a single row, even if several carried the same
        // identifier; the update above picks its row in the same way.
        connection.prepare("DELETE FROM SmartFilter WHERE rowid = (SELECT rowid FROM SmartFilter WHERE id = ?1 LIMIT 1)")
            .bind(1, id)
            .run();
    });
}

} // namespace corvel
