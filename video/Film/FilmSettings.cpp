/*
 * Builds one film settings value from the stored preferences, key by key, so a text that can't be
 * matched costs only its own field.
 */
#include "video/Film/FilmSettings.h"

#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel {

FilmSettings FilmSettings::read(const Settings& defaults)
{
    // Each field is overwritten below, so the struct's initialisers don't survive a read: a
    // fallback changed there must be changed here too.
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
    // Both template texts are taken as stored; neither the JSON nor the selected ID is checked
    // here.
    s.userTemplatesJSON = defaults.value(PreferenceKeys::videoUserTemplates);
    s.selectedTemplateID = defaults.value(PreferenceKeys::videoSelectedTemplate);
    return s;
}

} // namespace corvel
