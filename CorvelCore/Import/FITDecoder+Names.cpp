/*
 * Maps sport and manufacturer numbers to fixed names through two stateless switches, which differ
 * on an unknown number: a sport still yields a text, a manufacturer yields nothing.
 */
#include "CorvelCore/Import/FITDecoder.h"

#include <string>

namespace corvel {

namespace {

// Profile numbers of the sub-sports that change a hint.
constexpr std::uint8_t subSportTrail = 3;
constexpr std::uint8_t subSportMountain = 8;
constexpr std::uint8_t subSportBackcountry = 37;
constexpr std::uint8_t subSportGravelCycling = 46;

} // namespace

// An absent sub-sport equals none of the constants, so it gives the plain name: sport 2 alone is
// "cycling", with sub-sport 8 "mountain_biking".
std::string FITDecoder::sportName(std::uint8_t sport, std::optional<std::uint8_t> subSport)
{
    switch (sport) {
    case 1: return subSport == subSportTrail ? "trail_running" : "running";
    case 2:
        if (subSport == subSportMountain)
            return "mountain_biking";
        if (subSport == subSportGravelCycling)
            return "gravel_cycling";
        return "cycling";
    case 4: return "fitness_equipment";
    case 5: return "swimming";
    case 10: return "training";
    case 11: return "walking";
    case 12: return "cross_country_skiing";
    case 13: return subSport == subSportBackcountry ? "backcountry_skiing" : "alpine_skiing";
    case 15: return "rowing";
    case 16: return "mountaineering";
    case 17: return "hiking";
    case 22: return "motorcycling";
    case 31: return "rock_climbing";
    case 38: return "surfing";
    case 48: return "floor_climbing";
    // The number stays readable in the text: 200 gives "sport_200", as to_string takes the byte as
    // an integer and not as a character.
    default: return "sport_" + std::to_string(sport);
    }
}

// Callers must handle the empty result for unlisted numbers.
std::optional<std::string> FITDecoder::manufacturerName(std::uint32_t manufacturer)
{
    switch (manufacturer) {
    case 1:
    case 15: return "Garmin";
    case 23: return "Suunto";
    case 32: return "Wahoo";
    case 70: return "Sigma";
    case 89: return "TomTom";
    case 95: return "Stryd";
    case 260: return "Zwift";
    case 267: return "Bryton";
    case 282: return "Hammerhead";
    default: return std::nullopt;
    }
}

} // namespace corvel
