#pragma once
// The film settings shared by all activities (user defaults), read back with
// their fallbacks. The film's pause rule is the core's `PauseRule`.

#include <string>

#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelMapKit/MapLayer.h"
#include "video/Film/FilmFormats.h"
#include "video/Film/VideoLayout.h"

namespace corvel {

struct FilmSettings {
    VideoQuality quality = VideoQuality::hd720;
    VideoFormat format = VideoFormat::landscape;
    MediaTransition transition = MediaTransition::fade;
    MapLayer mapLayer = MapLayer::ignScan25;
    bool heartRate = true;
    bool intro = true;
    bool outro = true;
    std::string userTemplatesJSON;
    std::string selectedTemplateID = "builtin.sidebyside";

    /// "videoQuality" … "videoSelectedTemplate"; a text that is no raw value
    /// reads as the default case.
    static FilmSettings read(const Settings& defaults);
};

} // namespace corvel
