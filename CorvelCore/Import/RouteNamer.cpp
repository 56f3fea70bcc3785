/*
 * Composes a title from the names of a track's start, its end and points between. suggestTitle
 * chooses the points, asks the geocoder for their names and passes them to build, which trims
 * them, drops neighbouring repeats and picks the wording by which ends have a name and whether the
 * track is a loop. build works on strings alone and makes no request.
 */
#include "CorvelCore/Import/RouteNamer.h"

#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/WaypointSelector.h"

namespace corvel {

namespace RouteNameBuilder {

std::optional<std::string> clean(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string trimmed = Text::trimmed(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

void appendDistinct(std::vector<std::string>& list, const std::optional<std::string>& text)
{
    // Only neighbours are compared, so a return to an earlier place stays: A, B, A keeps all
    // three.
    if (text && (list.empty() || list.back() != *text))
        list.push_back(*text);
}

namespace {

std::string joinedParts(const std::vector<std::string>& parts)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += " → ";
        out += parts[i];
    }
    return out;
}

// No start name.
std::optional<std::string> withoutStart(const std::vector<std::string>& parts, const std::optional<std::string>& end)
{
    // Here parts ends with the end name, so two parts mean a via with another name.
    if (end)
        return parts.size() >= 2 ? joinedParts(parts) : "Arrivée à " + *end;
    if (parts.empty())
        return std::nullopt;
    if (parts.size() == 1)
        return "Par " + parts.front();
    return joinedParts(parts);
}

// A start name and no end name.
std::string withoutEnd(const std::vector<std::string>& parts, const std::string& start)
{
    return parts.size() >= 2 ? joinedParts(parts) : "Départ de " + start;
}

} // namespace

std::optional<std::string> build(const std::optional<std::string>& start,
                                 const std::vector<std::optional<std::string>>& vias,
                                 const std::optional<std::string>& end, bool isLoop)
{
    const auto s = clean(start);
    const auto e = clean(end);
    std::vector<std::string> v;
    for (const auto& via : vias)
        if (auto name = clean(via))
            v.push_back(*name);

    // v stays apart from parts because the loop case below must know whether a via had a name.
    std::vector<std::string> parts;
    appendDistinct(parts, s);
    for (const auto& name : v)
        appendDistinct(parts, name);
    appendDistinct(parts, e);

    if (!isLoop && s && e && *s != *e)
        return joinedParts(parts);
    if (!isLoop && !s)
        return withoutStart(parts, e);
    if (!isLoop && s && !e)
        return withoutEnd(parts, *s);
    // A loop, or the same place at both ends.
    if (v.empty()) {
        if (!s)
            return std::nullopt;
        return "Boucle de " + *s;
    }
    if (!s)
        return withoutStart(parts, e);
    // The way back shows: start and end Annecy with the via Talloires give "Annecy → Talloires →
    // Annecy".
    if (e)
        return joinedParts(parts);
    return withoutEnd(parts, *s);
}

} // namespace RouteNameBuilder

namespace RouteNamer {

std::optional<std::string> suggestTitle(const Track& points, ReverseGeocoder& geocoder)
{
    if (points.size() < 2)
        return std::nullopt;
    const TrackPoint& start = points.front();
    const TrackPoint& end = points.back();
    // Measured straight from the first point to the last, not along the track, so an out-and-back
    // counts as a loop too.
    const bool isLoop = GeoMath::haversineDistance(start, end) < loopDistance;
    const auto vias = WaypointSelector::selectVias(points, start, end, isLoop ? 3 : 1, 150, 500);

    const auto startName = geocoder.placeName(start.latitude, start.longitude, false);
    std::vector<std::optional<std::string>> viaNames;
    for (const auto& via : vias)
        viaNames.push_back(geocoder.placeName(via.latitude, via.longitude, true));
    // A loop reuses the start's name, which saves a request and gives build the same name at both
    // ends.
    const auto endName = isLoop ? startName : geocoder.placeName(end.latitude, end.longitude, false);
    return RouteNameBuilder::build(startName, viaNames, endName, isLoop);
}

} // namespace RouteNamer

} // namespace corvel
