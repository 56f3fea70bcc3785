#include "video/Film/FilmSettings.h"

#include <cmath>

#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel {

FilmSettings FilmSettings::read(const Settings& defaults)
{
    FilmSettings s;
    s.quality = defaults.value(PreferenceKeys::videoQuality) == "fullHD1080" ? VideoQuality::fullHD1080
                                                                              : VideoQuality::hd720;
    const std::string format = defaults.value(PreferenceKeys::videoFormat);
    s.format = format == "square" ? VideoFormat::square
             : format == "portrait" ? VideoFormat::portrait
                                    : VideoFormat::landscape;
    s.transition = fromRawValue<MediaTransition>(defaults.value(PreferenceKeys::videoTransition))
                       .value_or(MediaTransition::fade);
    s.mapLayer = fromRawValue<MapLayer>(defaults.value(PreferenceKeys::videoMapLayer)).value_or(MapLayer::ignScan25);
    s.heartRate = defaults.value(PreferenceKeys::videoHeartRate);
    s.intro = defaults.value(PreferenceKeys::videoIntro);
    s.outro = defaults.value(PreferenceKeys::videoOutro);
    s.userTemplatesJSON = defaults.value(PreferenceKeys::videoUserTemplates);
    s.selectedTemplateID = defaults.value(PreferenceKeys::videoSelectedTemplate);
    return s;
}

namespace {

/// A stored number; nothing for an absent key or a value of another kind (text included).
std::optional<double> storedNumber(const Settings& defaults, std::string_view key)
{
    const auto value = defaults.object(key);
    if (!value)
        return std::nullopt;
    if (const auto* d = std::get_if<double>(&*value))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&*value))
        return static_cast<double>(*i);
    return std::nullopt;
}

} // namespace

FilmPauseRule FilmPauseRule::read(const Settings& defaults)
{
    FilmPauseRule rule;
    if (const auto minutes = storedNumber(defaults, PreferenceKeys::pauseThresholdMinutes.name); minutes && std::isfinite(*minutes))
        rule.seconds = *minutes * 60.0;
    if (const auto radius = storedNumber(defaults, PreferenceKeys::pauseRadiusMeters.name); radius && std::isfinite(*radius))
        rule.radiusMeters = *radius;
    return rule;
}

} // namespace corvel
