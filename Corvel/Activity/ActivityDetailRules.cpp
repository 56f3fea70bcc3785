/*
 * Turns an activity summary, the profile derived from its track and the user's gestures into the
 * plain values the activity screen draws or commits. Figures flow one way: derivedTrackData
 * reduces the profile to optional times, shownPhases fits those times to the stored durations, and
 * statsTiles turns both into tiles, with the texts made by ActivityFormatters. isStationary steers
 * both ends of that path, dropping times at the start and tiles at the end. Nothing here keeps
 * state between calls except MapHeightDrag, whose accumulator has to be cleared when a drag ends.
 */
#include "Corvel/Activity/ActivityDetailRules.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>

#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Shell/GpxExport.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace corvel::ActivityDetailRules {

namespace F = ActivityFormatters;

// A type absent from the list counts as moving: derivedTrackData then keeps its times and
// statsTiles offers the distance, moving time and speed tiles. A new type therefore needs adding
// here only when it covers no ground.
bool isStationary(ActivityType type) noexcept
{
    using T = ActivityType;
    // The array's size is deduced from its entries, so a type can be added without touching a
    // count. Climbing is among them, although it keeps its own climb count tile.
    static constexpr std::array stationary{T::climbing, T::strengthTraining, T::crossfit,   T::elliptical,
                                           T::stairStepper, T::hiit,          T::pilates,    T::yoga,
                                           T::workout,  T::badminton,         T::tennis,     T::tableTennis,
                                           T::pickleball, T::racquetball,     T::squash};
    return std::find(stationary.begin(), stationary.end(), type) != stationary.end();
}

namespace {

// Zero, negative values and NaN all give none, since NaN fails the comparison too; callers can
// then test presence alone.
std::optional<double> aboveZero(double value)
{
    if (value > 0)
        return value;
    return std::nullopt;
}

} // namespace

// Absence carries meaning in the result: statsTiles reads an empty time as "not known for this
// activity" and leaves its tile out, which a zero could not express.
DerivedTrackData derivedTrackData(const DerivedProfile* profile, ActivityType type)
{
    DerivedTrackData d;
    // A null profile is the sole case that clears hasTrack, which starts out true; statsTiles then
    // shows the start, end and device instead.
    if (!profile) {
        d.hasTrack = false;
        return d;
    }
    // These two are copied before the stationary types return. Climbing is stationary, so moving
    // the copy below that return would lose the very count its tile shows.
    d.climbCount = profile->climbCount;
    d.typeItsSpeedsFit = profile->typeItsSpeedsFit;
    if (isStationary(type))
        return d;
    // Without altitudes no slope is known: moving and pausing, no climbing or flat time.
    if (profile->hasAltitude) {
        d.ascentTime = aboveZero(profile->phases.ascent);
        d.descentTime = aboveZero(profile->phases.descent);
        d.flatTime = aboveZero(profile->phases.flat);
    }
    d.movingTime = aboveZero(profile->movingTime);
    d.pausedTime = aboveZero(profile->pausedTime);
    return d;
}

QString beyondTypeText(ActivityType type, ActivityType fitting)
{
    // The length is passed along with the pointer, so the name's bytes need not end in a null.
    const auto name = [](ActivityType t) { return QString::fromUtf8(displayName(t).data(), static_cast<qsizetype>(displayName(t).size())); };
    // Both names go to a single arg call, which fills the two places in one pass: a name that
    // itself held "%2" would be left as it is.
    return QStringLiteral("Ce tracé va la plupart du temps plus vite que ne le permet le type « %1 » : ses "
                          "chiffres sont comptés sans la vitesse maximale de ce type. Ses vitesses correspondent "
                          "au type « %2 ».")
        .arg(name(type), name(fitting));
}

QString beyondTypeAction(ActivityType fitting)
{
    return QStringLiteral("Passer en « %1 »")
        .arg(QString::fromUtf8(displayName(fitting).data(), static_cast<qsizetype>(displayName(fitting).size())));
}

// The four values are matched by position: gain, loss, moving time, total time. Two swapped
// durations would still compile.
StoredFigures storedFigures(const ActivitySummary& a)
{
    return {a.elevationGain, a.elevationLoss, a.movingDuration, a.duration};
}

std::string settingNumberText(double value)
{
    std::string text = Numbers::format(value);
    // Only a text of bare digits gets the suffix: 5 becomes "5.0", while "2.5" already has its
    // point. The letters catch exponents, and the n catches "inf" and "nan", where ".0" would make
    // no number.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

// A change of type or of either pause setting changes the text, so data stored under the old one
// no longer matches. With a threshold of 5 and a radius of 2.5 it ends in "-5.0-2.5".
QString derivedIdentity(const Uuid& id, ActivityType type, double thresholdMinutes, double radiusMeters)
{
    return QString::fromStdString(id.toString() + "-" + std::string(rawValue(type)) + "-"
                                  + settingNumberText(thresholdMinutes) + "-" + settingNumberText(radiusMeters));
}

MapLayer resolvedLayer(const std::string& raw) { return baseLayer(raw); }

// Because of the default case, a layer added to MapLayer is taken as not IGN without any compiler
// warning; an IGN one has to be listed by hand.
bool isIgnFranceLayer(MapLayer layer) noexcept
{
    switch (layer) {
    case MapLayer::ignScan25:
    case MapLayer::ignPlanV2:
    case MapLayer::ignTopoModern:
    case MapLayer::ignSlopes:
    case MapLayer::ignOrthophotos: return true;
    default: return false;
    }
}

// The match is exact and case-sensitive, so "Speed" or an empty text colours uniformly.
TrackColorMode trackColorModeFrom(const std::string& raw)
{
    if (raw == "speed")
        return TrackColorMode::speed;
    if (raw == "slope")
        return TrackColorMode::slope;
    return TrackColorMode::uniform;
}

// Climbing is the one type that overrides the caller's mode; the others get `current` back
// unchanged.
std::pair<ProfileMetric, ProfileMode> profileDefaults(ActivityType type, ProfileMode current)
{
    if (type == ActivityType::climbing)
        return {ProfileMetric::altitude, ProfileMode::time};
    return {type == ActivityType::sailing ? ProfileMetric::speed : ProfileMetric::altitude, current};
}

// Built from the id alone, so renaming an activity or changing its type leaves the key as it was.
std::string calendarKey(const Uuid& id) { return "corvel:activity/" + id.toString(); }

CalendarEvent calendarEvent(const ActivitySummary& activity, std::optional<std::string> place,
                            std::optional<std::string> publishedURL)
{
    CalendarEvent event;
    event.identityKey = calendarKey(activity.id);
    event.title = std::string(emoji(activity.activityType)) + " " + activity.title;
    event.startDate = activity.startDate;
    event.endDate = CalendarExportService::activityEventEnd(activity);
    event.isAllDay = false;
    event.location = std::move(place);
    event.notes = CalendarExportService::eventNotes(activity.activityType, activityStats(activity), {});
    // Presence is tested before the address is read, as dereferencing an empty optional is
    // undefined. An address that fails the rule leaves the event without a URL, and the rest of it
    // is still built.
    if (publishedURL && isWebAddress(*publishedURL))
        event.url = std::move(publishedURL);
    return event;
}

QString pdfFileName(const std::string& title) { return proposedFileName(title, "pdf"); }

// The draft is trimmed before both tests, the stored title is not. With "Tour" stored, the draft "
// Tour " does nothing and a blank one reverts; with "Tour " stored, the same draft renames it to
// "Tour".
TitleCommit commitTitle(const std::string& draft, const std::string& stored)
{
    std::string trimmed = Text::trimmed(draft);
    if (trimmed.empty())
        return {TitleCommit::Kind::revert, {}};
    if (trimmed == stored)
        return {TitleCommit::Kind::nothing, {}};
    return {TitleCommit::Kind::rename, std::move(trimmed)};
}

PoiMarkerStyle poiMarkerStyle(TrackPOI::Kind kind)
{
    // Without a default case the compiler can warn when a new kind is not handled; until then such
    // a kind gets the grey pin below.
    switch (kind) {
    case TrackPOI::Kind::city: return {QStringLiteral("building.2"), Tint::cyan()};
    case TrackPOI::Kind::pass: return {QStringLiteral("road.lanes.curved.right"), Tint::orange()};
    case TrackPOI::Kind::summit: return {QStringLiteral("mountain.2"), Tint::indigo()};
    case TrackPOI::Kind::other: break;
    }
    return {QStringLiteral("mappin"), Tint::gray()};
}

// `dy` counts from the start of the drag, so the previous `dy` is taken off to get the step. From
// 880, a `dy` of 50 gives 930, held at 900; a following 40 gives 900 + 40 - 50 = 890, so the map
// shrinks as soon as the drag turns back. The caller passes the returned height in again and calls
// ended() after the drag, or the next one starts with a jump.
double MapHeightDrag::changed(double height, double dy)
{
    const double h = height + dy - accumulator;
    // The raw movement is kept, not the part that fitted within the bounds; that is what drops the
    // excess.
    accumulator = dy;
    return std::clamp(h, minimum, maximum);
}

// Expects upward movement as positive, the sign resizeHandleCommit returns for a `dy` that grows
// downwards: 500 with 100 upward stops at 560.
double resizedFullscreenProfile(double height, double upward) { return std::clamp(height + upward, 140.0, 560.0); }

std::optional<double> resizeHandleCommit(double dragDistance, double dy)
{
    // The distance decides whether the drag counts, `dy` by how much; exactly 10 points already
    // counts.
    if (dragDistance < 10)
        return std::nullopt;
    return -dy;
}

// Missing times go in as zero, so the result alone cannot tell an unknown phase from an empty one;
// statsTiles checks the optional as well for that reason.
PhaseDurations shownPhases(const ActivitySummary& a, const DerivedTrackData& d)
{
    return ElevationProfileBuilder::phasesOfFigures(
        {d.ascentTime.value_or(0), d.descentTime.value_or(0), d.flatTime.value_or(0), d.pausedTime.value_or(0)},
        a.movingDuration, a.duration);
}

std::vector<InfoTile> statsTiles(const ActivitySummary& a, const DerivedTrackData& d)
{
    const bool moving = !isStationary(a.activityType);
    std::vector<InfoTile> tiles;
    // Appends in call order, so the order of the calls below is the order of the grid. The detail
    // stays empty unless set afterwards.
    auto add = [&tiles](const char* symbol, QString value, const QString& label, QColor tint) {
        tiles.push_back({QString::fromLatin1(symbol), std::move(value), label, tint});
    };
    if (moving && a.distance > 0)
        add("ruler", F::formattedDistance(a, a.distance), QStringLiteral("Distance"), Tint::blue());
    if (a.elevationGain > 0)
        add("arrow.up.forward", F::rounded(a.elevationGain) + QStringLiteral(" m"), QStringLiteral("Dénivelé +"),
            Tint::green());
    if (a.elevationLoss > 0)
        add("arrow.down.forward", F::rounded(a.elevationLoss) + QStringLiteral(" m"),
            QStringLiteral("Dénivelé \u2212"), Tint::orange());
    // The one tile with no condition, so the grid is never empty.
    add("clock", F::formatDuration(a.duration), QStringLiteral("Durée totale"), Tint::purple());
    // The stored figures are those of the pause settings (the store computes
    // them again when the settings change), as every other screen shows them.
    if (moving && a.movingDuration > 0)
        add("stopwatch", F::formatDuration(a.movingDuration), QStringLiteral("En mouvement"), Tint::purple());
    // The pause shown is what the duration leaves beside the moving time.
    if (d.pausedTime && a.duration > a.movingDuration)
        add("pause.circle", F::formatDuration(a.duration - a.movingDuration), QStringLiteral("En pause"), Tint::gray());
    // The phases share the stored moving time out: they add up to it.
    const PhaseDurations phases = shownPhases(a, d);
    // Both tests are needed: the optional says the phase was known from the track, the shared-out
    // value is the figure shown.
    if (d.ascentTime && phases.ascent > 0)
        add("arrow.up.forward.circle", F::formatDuration(phases.ascent), QStringLiteral("Temps en montée"),
            Tint::green());
    if (d.descentTime && phases.descent > 0)
        add("arrow.down.forward.circle", F::formatDuration(phases.descent), QStringLiteral("Temps en descente"),
            Tint::blue());
    if (d.flatTime && phases.flat > 0)
        add("arrow.right.circle", F::formatDuration(phases.flat), QStringLiteral("Temps à plat"), Tint::teal());
    // The stretch an average is of goes under it: in a laptop's narrow tile the
    // figure stays whole, its words wrapping in the smaller type.
    if (moving && a.avgSpeed > 0) {
        add("speedometer", F::formattedSpeed(a, a.avgSpeed), QStringLiteral("Vitesse moy."), Tint::teal());
        // back() is the speed tile just added; another add between the two lines would put the
        // detail under the wrong figure.
        tiles.back().detail = F::timedStretchText(a).value_or(QString());
    }
    if (moving && a.maxSpeed > 0)
        add("gauge.with.dots.needle.67percent", F::formattedSpeed(a, a.maxSpeed), QStringLiteral("Vitesse max"),
            Tint::teal());
    if (a.avgHeartRate)
        add("heart", F::rounded(*a.avgHeartRate) + QStringLiteral(" bpm"), QStringLiteral("FC moyenne"), Tint::red());
    if (a.maxHeartRate)
        add("heart.fill", F::rounded(*a.maxHeartRate) + QStringLiteral(" bpm"), QStringLiteral("FC max"), Tint::red());
    // Presence is enough here, as for the heart rates above: a count of 0 is still shown.
    if (a.activityType == ActivityType::climbing && d.climbCount)
        add("figure.climbing", QString::number(*d.climbCount), QStringLiteral("Montées"), Tint::brown());
    if (!d.hasTrack) {
        add("clock.badge.checkmark", F::formatFrenchDate(a.startDate, DateStyle::none), QStringLiteral("Début"),
            Tint::indigo());
        add("clock.badge.xmark", F::formatFrenchDate(a.endDate, DateStyle::none), QStringLiteral("Fin"),
            Tint::indigo());
        if (const std::optional<QString> device = F::deviceName(a))
            add("applewatch", *device, QStringLiteral("Appareil"), Tint::gray());
    }
    return tiles;
}

// Each entry ends with busy, then enabled. An action that can be busy is disabled while it runs,
// which keeps it from being started twice.
std::vector<ActionButtonState> actionButtons(const ActionInputs& in)
{
    using A = ActivityAction;
    const bool track = in.hasTrack;
    std::vector<ActionButtonState> out;
    out.push_back({A::renameFromRoute, QStringLiteral("Nommer d'après le parcours"), QStringLiteral("mappin.and.ellipse"),
                   QStringLiteral("Renomme l'activité avec lieu de départ → point de passage → arrivée"),
                   in.isRenaming, !in.isRenaming && track});
    // Needs no track, since it reads the source file again.
    out.push_back({A::repair, QStringLiteral("Réparer"), QStringLiteral("wrench.and.screwdriver"),
                   QStringLiteral("Ré-analyse le fichier source et rafraîchit les statistiques (distance, dénivelé, "
                                  "fréquence cardiaque…)"),
                   in.isReprocessing, !in.isReprocessing});
    // Never busy, like sharing below: the track alone decides whether it can be pressed.
    out.push_back({A::exportGPX, QStringLiteral("Exporter en GPX"), QStringLiteral("arrow.down.doc"),
                   QStringLiteral("Exporte la trace au format GPX (compatible avec les apps tierces)"), false, track});
    out.push_back({A::exportPDF, QStringLiteral("Exporter en PDF"), QStringLiteral("doc.richtext"),
                   QStringLiteral("Génère un rapport PDF imprimable : carte, profil, statistiques et notes"),
                   in.isExportingPDF, !in.isExportingPDF && track && in.hasPdfService});
    out.push_back({A::exportWeb, QStringLiteral("Exporter en page web"), QStringLiteral("globe"),
                   QStringLiteral("Génère une page web de présentation (même contenu que le détail), prête pour un CDN"),
                   in.isExportingWeb, !in.isExportingWeb && track && in.hasWebService});
    // Both forms carry the same action, so whoever handles it has to look at the saved state to
    // know whether to add or remove.
    if (in.calendarSaved)
        out.push_back({A::calendar, QStringLiteral("Retirer du Calendrier"), QStringLiteral("calendar.badge.minus"),
                       QStringLiteral("Retire cette activité du calendrier « Corvel »"), in.isCalendarBusy,
                       !in.isCalendarBusy});
    else
        out.push_back({A::calendar, QStringLiteral("Ajouter au Calendrier"), QStringLiteral("calendar.badge.plus"),
                       QStringLiteral("Ajoute cette activité au calendrier « Corvel »"), in.isCalendarBusy,
                       !in.isCalendarBusy});
    out.push_back({A::video, QStringLiteral("Créer une vidéo"), QStringLiteral("film"),
                   QStringLiteral("Crée un film du parcours (point animé) avec les photos/vidéos sélectionnées"),
                   in.isExportingVideo, !in.isExportingVideo && track && in.hasVideoService});
    out.push_back({A::share, QStringLiteral("Partager"), QStringLiteral("square.and.arrow.up"),
                   QStringLiteral("Partage l'activité via la fenêtre de partage (dossier, presse-papiers, copie)"),
                   false, track});
    return out;
}

namespace Tint {
// Red, green and blue from 0 to 255; with no fourth value the colours are opaque.
QColor blue() { return {0, 122, 255}; }
QColor green() { return {52, 199, 89}; }
QColor orange() { return {255, 149, 0}; }
QColor purple() { return {175, 82, 222}; }
QColor gray() { return {142, 142, 147}; }
QColor teal() { return {48, 176, 199}; }
QColor red() { return {255, 59, 48}; }
QColor brown() { return {162, 132, 94}; }
QColor indigo() { return {88, 86, 214}; }
QColor cyan() { return {50, 173, 230}; }
} // namespace Tint

} // namespace corvel::ActivityDetailRules
