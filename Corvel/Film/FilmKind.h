#pragma once
// What is fixed for one kind of film: the keys of its settings, its texts.

#include <QString>

#include <string>
#include <string_view>

#include "CorvelCore/Platform/PreferenceKey.h"

namespace corvel {

/// Where a source keeps the settings every film has; each reads with the
/// same fallbacks (720p, 16:9, a fade, the IGN map, the heart rate shown).
struct FilmSettingKeys {
    PreferenceKey<std::string> quality, format, transition, mapLayer;
    PreferenceKey<bool> heartRate;
};

/// What is fixed for one kind of film.
struct FilmKind {
    FilmSettingKeys settings;
    /// The options sheet's title and the caption under its options.
    QString sheetTitle, sheetCaption;
    /// The save panel's title.
    QString saveTitle;
    /// The private film's name, when it is made only to be published ("<prefix><UUID>.mp4").
    std::string temporaryPrefix;
    /// What an exporter's failure that says nothing of itself reads as.
    std::string_view failureText;
    /// The progress names the run's steps ("Étape 2/5…") rather than its share ("… 42 %").
    bool namesSteps = false;
};

} // namespace corvel
