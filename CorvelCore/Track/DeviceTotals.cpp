#include "CorvelCore/Track/DeviceTotals.h"

#include <cmath>

#include "CorvelCore/Platform/Json.h"

namespace corvel::DeviceTotalsCodec {

namespace {

void put(Json& object, const char* key, const std::optional<double>& value)
{
    if (value && std::isfinite(*value))
        object[key] = *value;
}

std::optional<double> take(const Json& object, const char* key)
{
    const auto value = JsonText::number(object, key);
    return value && std::isfinite(*value) ? value : std::nullopt;
}

} // namespace

std::optional<std::string> encode(const DeviceTotals& totals)
{
    if (totals.empty())
        return std::nullopt;
    Json object = Json::object();
    put(object, "elapsed", totals.elapsed);
    put(object, "timer", totals.timer);
    put(object, "distance", totals.distance);
    put(object, "ascent", totals.ascent);
    put(object, "descent", totals.descent);
    put(object, "maxSpeed", totals.maxSpeed);
    if (totals.swim)
        object["swim"] = true;
    if (totals.clockFault)
        object["clockFault"] = true;
    if (!totals.legs.empty()) {
        Json legs = Json::array();
        for (const DeviceTotals::Leg& leg : totals.legs)
            legs.push_back(Json{{"first", leg.firstPoint}, {"type", std::string(rawValue(leg.type))}});
        object["legs"] = std::move(legs);
    }
    if (totals.pieceOf)
        object["pieceOf"] = Json{{"first", totals.pieceOf->first},
                                 {"pointCount", totals.pieceOf->pointCount},
                                 {"totals", totals.pieceOf->totals}};
    return JsonText::dump(object);
}

DeviceTotals decode(const std::optional<std::string>& text)
{
    DeviceTotals totals;
    if (!text)
        return totals;
    const std::optional<Json> document = JsonText::parse(*text);
    if (!document || !document->is_object())
        return totals;
    totals.elapsed = take(*document, "elapsed");
    totals.timer = take(*document, "timer");
    totals.distance = take(*document, "distance");
    totals.ascent = take(*document, "ascent");
    totals.descent = take(*document, "descent");
    totals.maxSpeed = take(*document, "maxSpeed");
    totals.swim = JsonText::boolean(*document, "swim").value_or(false);
    totals.clockFault = JsonText::boolean(*document, "clockFault").value_or(false);
    if (const auto legs = document->find("legs"); legs != document->end() && legs->is_array())
        for (const Json& leg : *legs) {
            const auto first = JsonText::integer(leg, "first");
            const auto type = JsonText::string(leg, "type");
            if (!first || *first < 0)
                continue;
            totals.legs.push_back({static_cast<std::size_t>(*first),
                                   (type ? fromRawValue<ActivityType>(*type) : std::nullopt).value_or(ActivityType::other)});
        }
    if (const auto piece = document->find("pieceOf"); piece != document->end() && piece->is_object()) {
        const auto first = JsonText::integer(*piece, "first");
        const auto count = JsonText::integer(*piece, "pointCount");
        if (first && count && *first >= 0 && *count > *first)
            totals.pieceOf = DeviceTotals::Whole{static_cast<std::size_t>(*first), static_cast<std::size_t>(*count),
                                                 JsonText::string(*piece, "totals").value_or(std::string())};
    }
    return totals;
}

} // namespace corvel::DeviceTotalsCodec
