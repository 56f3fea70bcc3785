/*
 * Holds a device's counts to credible bounds and carries them to and from JSON text. Encoding
 * leaves out figures that are absent or not finite but applies no limits. Decoding follows a
 * piece's stored whole by recursion and passes the result through sane() at each level, so an
 * outer level can rely on the inner piece's bounds. The decoder knows no point count, so legs past
 * the track's end go only when sane() is called with one.
 */
#include "CorvelCore/Track/DeviceTotals.h"

#include <algorithm>
#include <cmath>

#include "CorvelCore/Platform/Json.h"

namespace corvel {

namespace {

// A NaN, infinite, negative or too large figure becomes none instead of being clamped, so a wrong
// count is not mistaken for a measured one. The limit itself still passes.
std::optional<double> within(const std::optional<double>& value, double limit)
{
    return value && std::isfinite(*value) && *value >= 0 && *value <= limit ? value : std::nullopt;
}

// A time a device counts: none, or at least a second; a speck of a second
// would make the time moving a division by almost nothing.
std::optional<double> time(const std::optional<double>& value)
{
    const auto seconds = within(value, DeviceTotalsLimits::seconds);
    return seconds && (*seconds == 0 || *seconds >= 1) ? seconds : std::nullopt;
}

} // namespace

// The order matters: the times are settled first because the distance is checked against them, and
// the distance before the path that depends on it.
DeviceTotals DeviceTotals::sane(std::optional<std::size_t> pointCount) const
{
    DeviceTotals totals = *this;
    totals.elapsed = time(elapsed);
    totals.timer = time(timer);
    // The timer runs within the recording's time, never beyond it.
    if (totals.elapsed && totals.timer && *totals.timer > *totals.elapsed)
        totals.timer = totals.elapsed;
    // The flag makes the elapsed time the duration, so it means nothing once that time is gone.
    totals.clockFault = clockFault && totals.elapsed;
    totals.distance = within(distance, DeviceTotalsLimits::distance);
    // The timer is already held to the elapsed time, so it decides here only when there is no
    // elapsed time. With 10 s the distance may reach 343 * 10 = 3430 m; with no time above 0 the
    // check is skipped.
    const double longest = std::max(totals.elapsed.value_or(0), totals.timer.value_or(0));
    if (totals.distance && longest > 0 && *totals.distance > DeviceTotalsLimits::speed * longest)
        totals.distance.reset();
    totals.ascent = within(ascent, DeviceTotalsLimits::climb);
    totals.descent = within(descent, DeviceTotalsLimits::climb);
    totals.maxSpeed = within(maxSpeed, DeviceTotalsLimits::speed);
    // A bound of the distance's, none without it.
    totals.path = totals.distance ? within(path, DeviceTotalsLimits::distance) : std::nullopt;

    // Stable, so that of two legs opening at one point the one listed first survives the erase:
    // openings 5 (run), 0 (swim), 5 (walk) become 0 (swim), 5 (run).
    std::stable_sort(totals.legs.begin(), totals.legs.end(),
                     [](const Leg& a, const Leg& b) { return a.firstPoint < b.firstPoint; });
    // One leg opens at a point; a leg past the last point holds none.
    totals.legs.erase(std::unique(totals.legs.begin(), totals.legs.end(),
                                  [](const Leg& a, const Leg& b) { return a.firstPoint == b.firstPoint; }),
                      totals.legs.end());
    if (pointCount)
        std::erase_if(totals.legs, [&](const Leg& leg) { return leg.firstPoint >= *pointCount; });

    if (totals.pieceOf) {
        const Whole& whole = *totals.pieceOf;
        // Without a count the piece is taken to have one point, the least it can hold.
        const std::size_t own = pointCount.value_or(1);
        // The test of first against pointCount comes before the subtraction, which would otherwise
        // wrap. A piece starting at 40 of 100 may have up to 60 points; with 61 it is no longer a
        // piece.
        if (whole.pointCount == 0 || whole.first >= whole.pointCount || own > whole.pointCount - whole.first)
            totals.pieceOf.reset();
    }
    return totals;
}

namespace DeviceTotalsCodec {

namespace {

// JSON has no number for NaN or infinity, so such a figure gets no key and reads back as none.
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
    // A swim flag, clock fault or path alone does not make totals worth storing: empty() ignores
    // all three.
    if (totals.empty())
        return std::nullopt;
    Json object = Json::object();
    put(object, "elapsed", totals.elapsed);
    put(object, "timer", totals.timer);
    put(object, "distance", totals.distance);
    put(object, "ascent", totals.ascent);
    put(object, "descent", totals.descent);
    put(object, "maxSpeed", totals.maxSpeed);
    put(object, "path", totals.path);
    // The flags are written only when true; decoding takes a missing key as false.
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

namespace {

// An older build kept in a piece's whole the whole's own text, a piece's
// holding its whole's in turn, each cut nesting the one before; read as the
// piece of the first recording it is. The depth only stops a row made to
// recurse without end.
constexpr int deepestWhole = 64;

// Text that is absent, does not parse or is not an object gives empty totals, not an error.
DeviceTotals decoded(const std::optional<std::string>& text, int depth)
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
    totals.path = take(*document, "path");
    totals.swim = JsonText::boolean(*document, "swim").value_or(false);
    totals.clockFault = JsonText::boolean(*document, "clockFault").value_or(false);
    if (const auto legs = document->find("legs"); legs != document->end() && legs->is_array())
        for (const Json& leg : *legs) {
            const auto first = JsonText::integer(leg, "first");
            const auto type = JsonText::string(leg, "type");
            // A negative index would turn into a huge one in the cast below. A missing or unknown
            // type, by contrast, keeps the leg as `other`, so the sport change stays in place.
            if (!first || *first < 0)
                continue;
            totals.legs.push_back({static_cast<std::size_t>(*first),
                                   (type ? fromRawValue<ActivityType>(*type) : std::nullopt).value_or(ActivityType::other)});
        }
    if (const auto piece = document->find("pieceOf"); piece != document->end() && piece->is_object()) {
        const auto first = JsonText::integer(*piece, "first");
        const auto count = JsonText::integer(*piece, "pointCount");
        // These bounds make both casts safe from wrapping and leave the piece at least one point
        // inside its whole.
        if (first && count && *first >= 0 && *count > *first) {
            DeviceTotals::Whole whole{static_cast<std::size_t>(*first), static_cast<std::size_t>(*count),
                                      JsonText::string(*piece, "totals").value_or(std::string())};
            // At the depth limit the inner text is not read and the piece is dropped, which ends
            // the recursion.
            const DeviceTotals outer = whole.totals.empty() || depth >= deepestWhole
                ? DeviceTotals{}
                : decoded(whole.totals, depth + 1);
            if (outer.pieceOf) {
                // This piece's whole was a piece itself: place it in that one's whole.
                const DeviceTotals::Whole& root = *outer.pieceOf;
                // Offsets add up: a piece at 10 of a 50-point whole, itself at 100 of 500, becomes
                // a piece at 110 of 500. If the 50 points do not fit in the 400 left there, no
                // piece is kept. The subtraction cannot wrap, as the inner result has been through
                // sane().
                if (whole.pointCount <= root.pointCount - root.first)
                    totals.pieceOf = DeviceTotals::Whole{root.first + whole.first, root.pointCount, root.totals};
            } else if (depth < deepestWhole) {
                totals.pieceOf = std::move(whole);
            }
        }
    }
    return totals.sane();
}

} // namespace

DeviceTotals decode(const std::optional<std::string>& text)
{
    return decoded(text, 0);
}

} // namespace DeviceTotalsCodec
} // namespace corvel
