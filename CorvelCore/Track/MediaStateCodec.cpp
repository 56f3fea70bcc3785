/*
 * Converts a media state to and from a JSON array with one object per placement. Dictionary keys
 * are not written: decode rebuilds each from the fields it read. Encoding skips placements without
 * a decision and sorts the rest, so the order of the output follows their keys.
 */
#include "CorvelCore/Track/MediaStateCodec.h"

#include <algorithm>
#include <cmath>

#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/JsonColumn.h"

namespace corvel::MediaStateCodec {

MediaState decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return {};
    MediaState state;
    try {
        // Kept in a local because array and object return references into it, which the loop goes
        // on using.
        const Json document = JsonColumn::parse(bytes);
        for (const auto& value : JsonColumn::array(document)) {
            const Json& element = JsonColumn::object(value);
            MediaPlacement p;
            p.file = JsonColumn::requiredString(element, "file");
            p.date = JsonColumn::optionalNumber(element, "date");
            p.onMap = JsonColumn::optionalBoolean(element, "onMap");
            p.posMeters = JsonColumn::optionalNumber(element, "posMeters");
            p.appCreated = JsonColumn::optionalBoolean(element, "appCreated").value_or(false);
            p.attached = JsonColumn::optionalBoolean(element, "attached").value_or(false);
            // Older builds wrote no size: such a placement matches by name and second.
            if (const std::optional<double> size = JsonColumn::optionalNumber(element, "size");
                size && *size >= 0 && *size <= 9007199254740992.0 && *size == std::trunc(*size))
                p.size = static_cast<std::int64_t>(*size);
            // The key is built before p is moved from, which happens inside the call. A later
            // element with the same key replaces the earlier one. A negative or fractional size
            // was left out above, so the key then falls back to name and second.
            state.insert_or_assign(p.key(), std::move(p));
        }
    } catch (const JsonColumn::Unreadable&) {
        // One unreadable element discards the whole state, including the elements already read.
        return {};
    }
    return state;
}

std::optional<std::vector<std::uint8_t>> encode(const MediaState& state)
{
    struct Entry {
        std::string sortKey; // canonically composed, so byte order is scalar-value order
        // Borrowed from state, which stays unchanged during the call.
        const MediaPlacement* placement;
    };
    std::vector<Entry> entries;
    for (const auto& [dictionaryKey, placement] : state)
        if (!placement.isDefault())
            entries.push_back({Text::nfc(placement.key()), &placement});
    // Nothing to store gives no bytes at all rather than an empty array.
    if (entries.empty())
        return std::nullopt;
    // Entries whose keys compose to the same text keep their dictionary order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; });

    Json list = Json::array();
    for (const auto& entry : entries) {
        const MediaPlacement& p = *entry.placement;
        Json element = Json::object();
        element["file"] = p.file;
        if (p.date)
            element["date"] = *p.date;
        if (p.onMap)
            element["onMap"] = *p.onMap;
        if (p.posMeters)
            element["posMeters"] = *p.posMeters;
        element["appCreated"] = p.appCreated;
        element["attached"] = p.attached;
        if (p.size)
            element["size"] = *p.size;
        list.push_back(std::move(element));
    }
    // An infinite or NaN date or position makes this throw, naming the column.
    return JsonColumn::encode(list, "mediaState");
}

} // namespace corvel::MediaStateCodec
