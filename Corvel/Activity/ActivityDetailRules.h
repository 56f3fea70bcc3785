#pragma once
// The rules of the activity screen that need neither widgets nor the store:
// the identity of its derived data, the layer and colour settings, the
// calendar event of an activity, the tiles of its information grid, the
// state of its action buttons, the title commit, the map and profile drags.
// Pure functions, any thread.

#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "Corvel/Calendar/CalendarEvent.h"
#include "Corvel/Shell/WebAddress.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelCore/Profile/ProfileDerivation.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/TrackPOI.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TrackOverlayInput.h"

namespace corvel {

/// What the screen derives from the stored track (each absent when not above zero).
struct DerivedTrackData {
    bool hasTrack = true;
    std::optional<int> climbCount;
    std::optional<double> ascentTime, descentTime, flatTime, movingTime, pausedTime;
    /// The type the track's speeds fit, where the whole track is beyond its own.
    std::optional<ActivityType> typeItsSpeedsFit;
    friend bool operator==(const DerivedTrackData&, const DerivedTrackData&) = default;
};

namespace ActivityDetailRules {

/// The fifteen types without distance, speed, moving time, phases or segments.
bool isStationary(ActivityType type) noexcept;
/// What the tiles and the film read of the track's derivation (`profile`, none: no
/// track) for an activity of `type`: no phase of a stationary type, no slope phase without altitudes.
DerivedTrackData derivedTrackData(const DerivedProfile* profile, ActivityType type);
/// The stored figures the profile tab shows its profile beside, as the tiles show them.
StoredFigures storedFigures(const ActivitySummary& activity);

/// A setting number in its shortest form with at least one decimal: 5 → "5.0", 2.5 → "2.5".
std::string settingNumberText(double value);
/// "<UPPER-UUID>-<type raw value>-<threshold minutes>-<radius metres>".
QString derivedIdentity(const Uuid& id, ActivityType type, double thresholdMinutes, double radiusMeters);

/// The base layer of a stored text: an unknown text and "ign_slopes" give ign_scan25.
MapLayer resolvedLayer(const std::string& raw);
/// The five IGN France layers, the ones the slope overlay applies to.
bool isIgnFranceLayer(MapLayer layer) noexcept;
/// "speed" and "slope"; any other text colours uniformly.
TrackColorMode trackColorModeFrom(const std::string& raw);

/// The metric and mode an activity opens its profile with: climbing shows
/// altitude against time; sailing speed, others altitude, in the mode given.
std::pair<ProfileMetric, ProfileMode> profileDefaults(ActivityType type, ProfileMode current);

/// "corvel:activity/<UPPER-UUID>".
std::string calendarKey(const Uuid& id);
/// The event of the calendar action: emoji and title, start, end (its end
/// when later, else start + max(3600, duration)), the place and the address
/// (kept only when it is an http or https address).
CalendarEvent calendarEvent(const ActivitySummary& activity, std::optional<std::string> place,
                            std::optional<std::string> publishedURL);
/// Whether a published address may be opened or linked (the shell's rule, which the publication cards share).
using corvel::isWebAddress;

/// "Tour 1/2" → "Tour 1-2.pdf".
QString pdfFileName(const std::string& title);

/// What a title commit does with the draft.
struct TitleCommit {
    enum class Kind { revert, nothing, rename } kind;
    std::string title; ///< the trimmed title to rename to (rename only)
};
TitleCommit commitTitle(const std::string& draft, const std::string& stored);

/// The marker of a point of interest: its symbol name and colour by kind.
struct PoiMarkerStyle {
    QString symbol;
    QColor color;
};
PoiMarkerStyle poiMarkerStyle(TrackPOI::Kind kind);

/// The map height drag: each change adds only the movement since the last
/// one, so movement past a bound is dropped.
struct MapHeightDrag {
    static constexpr double minimum = 180;
    static constexpr double maximum = 900;
    double accumulator = 0;
    /// The new height for a drag of `dy` points (downwards positive) since it began.
    double changed(double height, double dy);
    void ended() { accumulator = 0; }
};
/// The fullscreen profile's height after a committed upward drag, within 140 … 560.
double resizedFullscreenProfile(double height, double upward);
/// The handle's commit: the negated translation, none for a drag under 10 points.
std::optional<double> resizeHandleCommit(double dragDistance, double dy);

/// One tile of the information grid.
struct InfoTile {
    QString symbol;
    QString value;
    QString label;
    QColor tint;
    /// What the figure is of, under it in smaller type ("sur 5.44 km chronométrés"); empty: none.
    QString detail = {};
    friend bool operator==(const InfoTile&, const InfoTile&) = default;
};
/// The tiles whose condition holds, in grid order.
std::vector<InfoTile> statsTiles(const ActivitySummary& activity, const DerivedTrackData& derived);
/// What the screen says of a track beyond its type (`type`) whose speeds fit
/// `fitting`: that its figures are counted without the type's limit, and the
/// button that gives it the type proposed.
QString beyondTypeText(ActivityType type, ActivityType fitting);
QString beyondTypeAction(ActivityType fitting);
/// The track's phase times (`derived`'s) shared out over the activity's stored
/// moving time, the pause what its duration leaves: what the tiles and the film show.
PhaseDurations shownPhases(const ActivitySummary& activity, const DerivedTrackData& derived);

/// The eight buttons of the action group, in order.
enum class ActivityAction { renameFromRoute, repair, exportGPX, exportPDF, exportWeb, calendar, video, share };
struct ActionButtonState {
    ActivityAction action;
    QString label;
    QString symbol;
    QString help;
    bool busy = false;
    bool enabled = true;
};
/// What the buttons read.
struct ActionInputs {
    bool hasTrack = true;
    bool isRenaming = false;
    bool isReprocessing = false;
    bool isExportingPDF = false;
    bool isExportingWeb = false;
    bool isCalendarBusy = false;
    bool calendarSaved = false;
    bool isExportingVideo = false;
    /// Whether the PDF, web page and film services are there: without one its button is disabled.
    bool hasPdfService = false;
    bool hasWebService = false;
    bool hasVideoService = false;
};
std::vector<ActionButtonState> actionButtons(const ActionInputs& inputs);

/// The system colours the screen's tints name.
namespace Tint {
QColor blue();
QColor green();
QColor orange();
QColor purple();
QColor gray();
QColor teal();
QColor red();
QColor brown();
QColor indigo();
QColor cyan();
} // namespace Tint

} // namespace ActivityDetailRules

using ActivityDetailRules::ActionButtonState;
using ActivityDetailRules::ActivityAction;
using ActivityDetailRules::InfoTile;

} // namespace corvel
