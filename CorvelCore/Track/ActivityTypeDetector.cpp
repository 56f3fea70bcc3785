/*
 * Maps the type word of a track file to an activity type, and separately maps a recognised source
 * to one. A word is first normalised and looked up in its format's table; failing that, it is
 * tried as one of the library's own stored keys. The two public functions don't call each other,
 * so combining their answers is up to the caller.
 */
#include "CorvelCore/Track/ActivityTypeDetector.h"

#include <span>
#include <string>
#include <utility>

#include "CorvelCore/Platform/Text.h"

namespace corvel::ActivityTypeDetector {

namespace {

using T = ActivityType;
using Row = std::pair<std::string_view, ActivityType>;

// Keys in the three tables must be lower case with underscores, because detect normalises the word
// before comparing; a key containing a capital, blank or hyphen would never match.
constexpr Row kGpx[] = {
    {"cycling", T::cyclingRoad}, {"ride", T::cyclingRoad}, {"road_cycling", T::cyclingRoad},
    {"cyclingroad", T::cyclingRoad},
    {"mountainbiking", T::cyclingMTB}, {"mountain_biking", T::cyclingMTB}, {"mtb", T::cyclingMTB},
    {"cyclingmtb", T::cyclingMTB},
    {"gravelcycling", T::cyclingGravel}, {"gravel_cycling", T::cyclingGravel}, {"gravel", T::cyclingGravel},
    {"cyclinggravel", T::cyclingGravel},
    {"running", T::running}, {"run", T::running}, {"walking", T::walking}, {"walk", T::walking},
    {"trail_running", T::trailRunning}, {"trailrunning", T::trailRunning}, {"trail_run", T::trailRunning},
    {"trailrun", T::trailRunning},
    {"hike", T::hiking}, {"hiking", T::hiking},
    {"alpineski", T::skiingAlpine}, {"alpine_skiing", T::skiingAlpine}, {"skiing", T::skiingAlpine},
    {"backcountryski", T::skiingTouring}, {"backcountry_skiing", T::skiingTouring},
    {"ski_touring", T::skiingTouring}, {"ski_rando", T::skiingTouring}, {"skitouring", T::skiingTouring},
    {"crosscountryskiing", T::skiingNordic}, {"cross_country_skiing", T::skiingNordic},
    {"nordicski", T::skiingNordic}, {"nordic_skiing", T::skiingNordic}, {"xcski", T::skiingNordic},
    {"freerideskiing", T::skiingFreeride}, {"freeride", T::skiingFreeride},
    {"motorcycling", T::motorcycle}, {"motorcycle", T::motorcycle}, {"moto", T::motorcycle},
};

constexpr Row kFit[] = {
    {"cycling", T::cyclingRoad},
    {"mountain_biking", T::cyclingMTB},
    {"gravel_cycling", T::cyclingGravel},
    {"running", T::running}, {"trail_running", T::trailRunning}, {"walking", T::walking},
    {"hiking", T::hiking},
    {"alpine_skiing", T::skiingAlpine},
    {"cross_country_skiing", T::skiingNordic},
    {"backcountry_skiing", T::skiingTouring}, {"ski_touring", T::skiingTouring},
    {"motorcycling", T::motorcycle},
    {"rock_climbing", T::climbing}, {"floor_climbing", T::climbing}, {"indoor_climbing", T::climbing},
    {"training", T::strengthTraining}, {"fitness_equipment", T::strengthTraining},
    {"swimming", T::swimming},
    {"mountaineering", T::mountaineering},
    {"rowing", T::rowing},
    {"surfing", T::surfing},
};

constexpr Row kTcx[] = {
    {"biking", T::cyclingRoad}, {"cycling", T::cyclingRoad}, {"road_biking", T::cyclingRoad},
    {"mountain_biking", T::cyclingMTB},
    {"running", T::running}, {"run", T::running}, {"walking", T::walking},
    {"hiking", T::hiking},
};

// A value outside the three formats gives an empty span, so the search simply finds nothing.
std::span<const Row> table(SourceFileFormat format) noexcept
{
    switch (format) {
    case SourceFileFormat::gpx: return kGpx;
    case SourceFileFormat::fit: return kFit;
    case SourceFileFormat::tcx: return kTcx;
    }
    return {};
}

} // namespace

// For GPX, "Trail Running" becomes "trail_running" and gives trailRunning. For TCX the same word
// is in no row, and as a stored key it fails too, so the result is empty.
std::optional<ActivityType> detect(std::optional<std::string_view> text, SourceFileFormat format)
{
    if (!text || text->empty())
        return std::nullopt;
    std::string word = Text::lowercased(*text);
    for (char& c : word)
        if (c == ' ' || c == '-')
            c = '_';
    for (const auto& [key, type] : table(format))
        if (key == word)
            return type;
    // The application's own word, as its GPX writer gives it to every copy
    // and edited track ("cycling.road"): read back, not lost on a rebuild.
    // "other" names nothing, and leaves the file's source its say.
    const auto own = fromRawValue<ActivityType>(*text);
    // The key lookup uses the original text, so here case matters: "yoga" is found, "Yoga" is not.
    // An empty result never equals other and is returned as it is.
    return own == ActivityType::other ? std::nullopt : own;
}

std::optional<ActivityType> typeForSource(const ActivitySource& source) noexcept
{
    switch (source.kind()) {
    case ActivitySource::Kind::redpoint: return ActivityType::climbing;
    case ActivitySource::Kind::scenic: return ActivityType::motorcycle;
    default: return std::nullopt;
    }
}

} // namespace corvel::ActivityTypeDetector
