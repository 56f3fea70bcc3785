/*
 * Gives the film code its error names and French error sentences, its shared logger, its clock
 * text and its layout zones in pixels. Only the logger outlives a call.
 */
#include "video/Film/TrackVideoRecords.h"

#include <fmt/format.h>

#include "CorvelCore/Platform/ZonedCalendar.h"

namespace corvel {

std::string_view errorKindName(TrackVideoErrorKind kind) noexcept
{
    switch (kind) {
    case TrackVideoErrorKind::noTrack: return "noTrack";
    case TrackVideoErrorKind::stationary: return "stationary";
    case TrackVideoErrorKind::snapshotFailed: return "snapshotFailed";
    case TrackVideoErrorKind::writerFailed: return "writerFailed";
    case TrackVideoErrorKind::diskFull: return "diskFull";
    case TrackVideoErrorKind::workFolderGone: return "workFolderGone";
    }
    // A value matching no case ends here, named as a writer failure; without a default label,
    // compilers can warn of a forgotten kind.
    return "writerFailed";
}

std::string_view errorDescription(TrackVideoErrorKind kind) noexcept
{
    switch (kind) {
    case TrackVideoErrorKind::noTrack: return "La trace ne contient pas assez de points.";
    case TrackVideoErrorKind::stationary: return "La trace ne bouge pas : tous ses points sont au même endroit.";
    case TrackVideoErrorKind::snapshotFailed: return "Impossible de générer la carte de fond.";
    case TrackVideoErrorKind::writerFailed: return "Échec de l'écriture de la vidéo.";
    case TrackVideoErrorKind::diskFull: return "Le disque est plein.";
    case TrackVideoErrorKind::workFolderGone:
        return "Le dossier de travail des vidéos a été supprimé pendant le rendu (le dossier de cache a-t-il été vidé ?).";
    }
    // Same fallback as errorKindName, so name and sentence agree.
    return "Échec de l'écriture de la vidéo.";
}

namespace Film {

const Logger& logger()
{
    // Built once, on the first call; C++ makes that initialisation thread-safe, and both the main
    // thread and the pool log.
    static const Logger log("video-export");
    return log;
}

std::string clockText(Date instant)
{
    // Seconds are dropped, not rounded: 9:05:59 gives "09:05".
    const CalendarComponents c = ZonedCalendar::current().components(instant);
    return fmt::format("{:02}:{:02}", c.hour, c.minute);
}

QRectF zoneRect(const LayoutZone& zone, int width, int height) noexcept
{
    // Scales fractions of the frame without rounding or clamping: w 0.25 at width 1920 gives 480.
    return {zone.x * width, zone.y * height, zone.w * width, zone.h * height};
}

} // namespace Film
} // namespace corvel
