/*
 * Turns free creator or device text into a source kind, and a kind into its display name, symbol,
 * identity and sort key. detect() searches the folded text for keywords and falls back to a named
 * `other`. The remaining methods read one table by the kind's number, except that `other` supplies
 * its own name for display, identity and sorting.
 */
#include "CorvelCore/Track/ActivitySource.h"

#include <array>
#include <utility>

#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

using Kind = ActivitySource::Kind;

// A row's position is its only link to a Kind: a case added or moved in the enumeration needs the
// same change in kInfo, or kinds take another's name and symbol.
struct KindInfo {
    std::string_view displayName;
    std::string_view symbolName;
};

// Indexed by the case number.
constexpr std::array<KindInfo, 21> kInfo{{
    {"Strava", "flame.fill"},
    {"Garmin", "location.circle.fill"},
    {"Komoot", "map.fill"},
    {"Wahoo", "bolt.fill"},
    {"Suunto", "mountain.2.fill"},
    {"Polar", "snowflake"},
    {"COROS", "stopwatch.fill"},
    {"Apple Santé", "heart.fill"},
    {"Zwift", "bicycle"},
    {"Ride with GPS", "point.topleft.down.curvedto.point.bottomright.up"},
    {"Decathlon", "figure.run"},
    {"Bryton", "speedometer"},
    {"TomTom", "speedometer"},
    {"Sigma", "speedometer"},
    {"Hammerhead", "speedometer"},
    {"Fitbit", "speedometer"},
    {"Stryd", "speedometer"},
    {"Scenic", "motorcycle"},
    {"Redpoint", "figure.climbing"},
    {"", "app.dashed"},
    {"Inconnue", "questionmark.circle"},
}};

// No range check: `k` must be a declared case.
const KindInfo& info(Kind k) noexcept { return kInfo[static_cast<std::size_t>(k)]; }

// Appends rather than `literal + string`, which GCC 12 at -O3 misreads as an
// overlapping copy (-Wrestrict).
std::string prefixed(std::string_view prefix, std::string_view rest)
{
    std::string out;
    out.reserve(prefix.size() + rest.size());
    out.append(prefix).append(rest);
    return out;
}

// Tested in this order; the first keyword found decides, so "strava" wins over
// a Garmin device name in the same text.
constexpr std::array<std::pair<std::string_view, Kind>, 22> kKeywords{{
    {"strava", Kind::strava},
    {"garmin", Kind::garmin},
    {"komoot", Kind::komoot},
    {"wahoo", Kind::wahoo},
    {"suunto", Kind::suunto},
    {"polar", Kind::polar},
    {"coros", Kind::coros},
    {"apple", Kind::appleHealth},
    {"healthfit", Kind::appleHealth},
    {"zwift", Kind::zwift},
    {"ridewithgps", Kind::rideWithGPS},
    {"ride with gps", Kind::rideWithGPS},
    {"decathlon", Kind::decathlon},
    {"bryton", Kind::bryton},
    {"tomtom", Kind::tomtom},
    {"sigma", Kind::sigma},
    {"hammerhead", Kind::hammerhead},
    {"karoo", Kind::hammerhead},
    {"fitbit", Kind::fitbit},
    {"stryd", Kind::stryd},
    {"scenic", Kind::scenic},
    {"redpoint", Kind::redpoint},
}};

} // namespace

// A name given with another kind is dropped, so two sources of one such kind compare equal
// whatever was passed.
ActivitySource::ActivitySource(Kind kind, std::string name)
    : kind_(kind), name_(kind == Kind::other ? std::move(name) : std::string())
{
}

ActivitySource ActivitySource::detect(std::optional<std::string_view> text)
{
    if (!text)
        return Kind::unknown;
    std::string trimmed = Text::trimmed(*text);
    if (trimmed.empty())
        return Kind::unknown;
    // The keywords are lower-case and unaccented, so the text must be too: "KAROO 2" becomes
    // "karoo 2" and gives hammerhead.
    const std::string folded = Text::lowercased(Text::foldDiacritics(trimmed));
    for (const auto& [keyword, kind] : kKeywords)
        if (folded.find(keyword) != std::string::npos)
            return kind;
    // The name keeps the text as written, before folding.
    return makeOther(std::move(trimmed));
}

std::string ActivitySource::displayName() const
{
    if (kind_ == Kind::other)
        return name_;
    return std::string(info(kind_).displayName);
}

std::string_view ActivitySource::symbolName() const noexcept { return info(kind_).symbolName; }

std::string ActivitySource::id() const
{
    // The prefix keeps a carried name apart from a known kind: an `other` named "Garmin" is
    // "other:Garmin", not "Garmin".
    if (kind_ == Kind::other)
        return prefixed("other:", name_);
    return std::string(info(kind_).displayName);
}

std::string ActivitySource::sortKey() const
{
    // The leading digit ranks the groups before any name counts: "0zwift" sorts before "1abc", and
    // "2" comes last.
    switch (kind_) {
    case Kind::unknown: return "2";
    case Kind::other: return prefixed("1", Text::lowercased(name_));
    default: return prefixed("0", Text::lowercased(info(kind_).displayName));
    }
}

} // namespace corvel
