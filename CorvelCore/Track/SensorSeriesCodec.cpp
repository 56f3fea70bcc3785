/*
 * Turns a sensor series into the bytes of one JSON document and reads it back. Two parallel tables
 * pair each optional column with its key, and both directions loop over them, so writer and reader
 * use the same key for a column. Decoding is all or nothing: an element of the wrong kind gives no
 * series, not a partial one.
 */
#include "CorvelCore/Track/SensorSeriesCodec.h"

#include "CorvelCore/Track/JsonColumn.h"

namespace corvel::SensorSeriesCodec {
namespace {

constexpr std::string_view columnKeys[] = {"hr", "alt", "cad", "pw"};

// Entry c goes with columnKeys[c]. A new measure needs an entry at the same position in both
// tables; the loops take their count from this one.
std::optional<SensorSeries::Column> SensorSeries::*const columns[] = {
    &SensorSeries::hr, &SensorSeries::alt, &SensorSeries::cad, &SensorSeries::pw};

// A missing value is written as null instead of being skipped, so later values keep their index:
// 120, none, 125 becomes [120, null, 125].
Json columnJson(const SensorSeries::Column& values)
{
    Json list = Json::array();
    for (const auto& v : values)
        list.push_back(v ? Json(*v) : Json(nullptr));
    return list;
}

std::optional<SensorSeries::Column> readColumn(const Json& document, std::string_view key)
{
    const Json* value = JsonColumn::present(document, key);
    if (!value)
        return std::nullopt;
    SensorSeries::Column values;
    values.reserve(JsonColumn::array(*value).size());
    // Null becomes an empty entry that holds its place; another non-number throws, which decode
    // turns into no series.
    for (const auto& v : *value) {
        if (v.is_null())
            values.emplace_back();
        else if (v.is_number())
            values.emplace_back(v.get<double>());
        else
            throw JsonColumn::Unreadable{};
    }
    return values;
}

} // namespace

SensorSeries makeSeries(std::span<const SensorSample> samples) { return SensorSeries(samples); }

std::optional<std::vector<std::uint8_t>> encode(const SensorSeries& series)
{
    if (series.t.empty())
        return std::nullopt;
    Json document = Json::object();
    document["t"] = series.t;
    for (std::size_t c = 0; c < std::size(columns); ++c)
        if (const auto& values = series.*columns[c])
            document[std::string(columnKeys[c])] = columnJson(*values);
    return JsonColumn::encode(document, "sensorData");
}

std::optional<SensorSeries> decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    try {
        const Json document = JsonColumn::parse(bytes);
        JsonColumn::object(document);
        SensorSeries series;
        const auto timesIt = document.find("t");
        if (timesIt == document.end())
            return std::nullopt;
        for (const auto& v : JsonColumn::array(*timesIt)) {
            // Unlike a column entry, an instant may not be null.
            if (!v.is_number())
                return std::nullopt;
            series.t.push_back(v.get<double>());
        }
        for (std::size_t c = 0; c < std::size(columns); ++c)
            series.*columns[c] = readColumn(document, columnKeys[c]);
        return series;
    } catch (const JsonColumn::Unreadable&) {
        return std::nullopt;
    }
}

} // namespace corvel::SensorSeriesCodec
