#pragma once
// What a film source is handed to make its film.

#include <QString>

#include <filesystem>
#include <functional>

#include "CorvelCore/Platform/PauseRule.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel {

class PhotoLibrary;

/// What a source is handed to make its film, read when the film started.
struct FilmRun {
    FilmSettings settings;
    int width = 0, height = 0;
    std::filesystem::path output;
    PhotoLibrary* library = nullptr; ///< none: the library is not open to the program
    bool selectedByDefault = true;   ///< photos the user never chose are in the film
    PauseRule pauses;
    /// The map's pictures, the private folder, the notices and the tiles' count, as the exporter takes them.
    Film::ExportEnvironment environment;
    Film::ProgressFunction progress;
    /// The line the progress shows next, for a source that names its steps.
    std::function<void(QString)> step;
};

} // namespace corvel
