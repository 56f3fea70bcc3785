#pragma once
// Every settings key of the application, with its kind and its default,
// declared once. The stored names are those of the files already on disk and
// never change. A key made per item (a name, a hyphen, the item's identifier)
// is a function of its identifier.

#include <cstdint>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/PreferenceKey.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Platform/Uuid.h"

namespace corvel::PreferenceKeys {

// Maps. Layers are `MapLayer` raw values, the colour mode a `TrackColorMode` one.
inline constexpr PreferenceKey<std::string> defaultMapLayer{"defaultMapLayer", "ign_scan25"};
inline constexpr PreferenceKey<std::string> mapLayerParcoursMap{"mapLayerParcoursMap", "ign_scan25"};
inline constexpr PreferenceKey<std::string> trackColorMode{"trackColorMode", "uniform"};
// The tile servers: one base address for all, or a JSON object by server
// (see `tileServersFrom`); none: the public servers.
inline constexpr OptionalPreferenceKey<std::string> tileServers{"tileServers"};
// The web services' hosts (routing, place search, reverse geocoding, elevation):
// one base address for all, or a JSON object by service (see `serviceHostsFrom`);
// none: the public services.
inline constexpr OptionalPreferenceKey<std::string> serviceHosts{"serviceHosts"};
/// The first main window's size, place, screen and maximised state (Qt's saved geometry, in Base64).
inline constexpr OptionalPreferenceKey<std::string> mainWindowGeometry{"mainWindowGeometry"};
inline constexpr PreferenceKey<bool> slopeOverlayEnabled{"slopeOverlayEnabled", false};
inline constexpr PreferenceKey<double> slopeOverlayOpacity{"slopeOverlayOpacity", 0.6};
/// The layer chosen for one activity; none means the default layer.
inline OptionalPreferenceKey<std::string, std::string> mapLayerActivity(const Uuid& activity)
{
    return {"mapLayerActivity-" + activity.toString()};
}

// Photos and films.
inline constexpr PreferenceKey<bool> photosSelectedByDefault{"photosSelectedByDefault", true};
inline constexpr PreferenceKey<bool> photosOnMapEnabled{"photosOnMapEnabled", true};
/// The photo library's folders, a JSON array of paths; empty: the XDG Pictures folder.
inline constexpr PreferenceKey<std::string> photoLibraryFolders{"photoLibraryFolders", ""};
/// A JSON text.
inline constexpr PreferenceKey<std::string> videoUserTemplates{"videoUserTemplates", ""};
inline constexpr PreferenceKey<std::string> videoSelectedTemplate{"videoSelectedTemplate", "builtin.sidebyside"};

// Pause detection of the derived data.
inline constexpr PreferenceKey<double> pauseThresholdMinutes{"pauseThresholdMinutes", 5};
inline constexpr PreferenceKey<double> pauseRadiusMeters{"pauseRadiusMeters", 40};

// Organisation, synchronisation and the watched folder. The pattern's default
// is the store's `OrganizationPattern::defaultPattern()`, which the settings
// mirror writes at every start.
inline constexpr OptionalPreferenceKey<std::string> organizationPattern{"organizationPattern"};
/// Seconds since 1970.
inline constexpr PreferenceKey<double> stravaLastSyncRun{"stravaLastSyncRun", 0};
// The Strava web site and the application's client credentials, read once at
// start; the environment variables CORVEL_STRAVA_URL, CORVEL_STRAVA_CLIENT_ID
// and CORVEL_STRAVA_CLIENT_SECRET come first.
inline constexpr OptionalPreferenceKey<std::string> stravaBaseURL{"stravaBaseURL"};
inline constexpr OptionalPreferenceKey<std::string> stravaClientID{"stravaClientID"};
inline constexpr OptionalPreferenceKey<std::string> stravaClientSecret{"stravaClientSecret"};
/// The Strava activities listed and not yet imported, those whose import
/// failed among them, handled by the next run (JSON).
inline constexpr OptionalPreferenceKey<std::string> stravaSyncRetries{"stravaSyncRetries"};
/// Where the listing of the Strava history has got to, and until when Strava
/// takes no more requests (JSON).
inline constexpr OptionalPreferenceKey<std::string> stravaSyncListing{"stravaSyncListing"};
/// The Strava identifiers of the activities deleted here, which no later
/// synchronisation brings back, whatever account signs in (JSON list).
inline constexpr OptionalPreferenceKey<std::string> stravaDeletedActivities{"stravaDeletedActivities"};
inline constexpr OptionalPreferenceKey<SettingData> watchedImportFolderBookmark{"watchedImportFolder.bookmark"};
inline constexpr OptionalPreferenceKey<Date> watchedImportFolderLastScanDate{"watchedImportFolder.lastScanDate"};

// The web storage zone of the published pages and films; the environment
// variables CORVEL_BUNNY_* come first. The account key is never logged.
inline constexpr OptionalPreferenceKey<std::string> bunnyApiKey{"bunnyApiKey"};
/// The pages and films still online for items deleted from the library,
/// until taken down: one key each, this prefix and the address, holding its
/// title, zone folder and when it was noted (JSON object), so that two
/// machines' lists merge page by page.
inline constexpr std::string_view publicationLeftOnlinePrefix{"publicationLeftOnline "};
inline OptionalPreferenceKey<std::string, std::string> publicationLeftOnline(std::string_view address)
{
    return {std::string(publicationLeftOnlinePrefix) + std::string(address)};
}
/// The same list as one JSON list of {address, title, prefix}, as earlier
/// versions kept it: still read, and taken into the keys above at the next change.
inline constexpr OptionalPreferenceKey<std::string> publicationsLeftOnline{"publicationsLeftOnline"};
inline constexpr OptionalPreferenceKey<std::string> bunnyStorageZoneId{"bunnyStorageZoneId"};
inline constexpr OptionalPreferenceKey<std::string> bunnyApiBase{"bunnyApiBase"};
inline constexpr OptionalPreferenceKey<std::string> bunnyStorageHost{"bunnyStorageHost"};
inline constexpr OptionalPreferenceKey<std::string> bunnyPublicBase{"bunnyPublicBase"};
/// The folders of first publications under way or left by one that failed
/// and could not take back what it sent (JSON array of {"zone", "folder"}):
/// recorded before the first file goes, removed by the next publication or
/// removal, so that no public folder is left that the program does not know.
inline constexpr OptionalPreferenceKey<std::string> unfinishedPublications{"unfinishedPublications"};
/// A file of certificate authorities that the storage connection trusts (a
/// company's proxy, a self-hosted zone), before the environment's.
inline constexpr OptionalPreferenceKey<std::string> caBundle{"caBundle"};

// Routing. The provider is a `RoutingProvider` raw value, the profile a
// `RouteProfile` one. The two API keys live in the secret store; a value still
// found under these names is moved there when first read.
inline constexpr PreferenceKey<std::string> routingProvider{"routingProvider", "mapkit"};
inline constexpr PreferenceKey<std::string> routeProfile{"routeProfile", "car"};
inline constexpr OptionalPreferenceKey<std::string> legacyOrsApiKey{"orsApiKey"};
inline constexpr OptionalPreferenceKey<std::string> legacyGraphHopperApiKey{"graphHopperApiKey"};

// The library window.
inline constexpr PreferenceKey<bool> didReconcileCoursesV2{"didReconcileCoursesV2", false};
inline constexpr PreferenceKey<bool> sidebarTypesExpanded{"sidebarTypesExpanded", false};
inline constexpr PreferenceKey<bool> sidebarYearsExpanded{"sidebarYearsExpanded", true};
inline constexpr PreferenceKey<bool> sidebarRaidsExpanded{"sidebarRaidsExpanded", true};
inline constexpr PreferenceKey<bool> sidebarParcoursExpanded{"sidebarParcoursExpanded", true};
inline constexpr PreferenceKey<bool> sidebarSmartExpanded{"sidebarSmartExpanded", true};

// The route screen, shared by every route; the layer also per route.
inline constexpr PreferenceKey<double> parcoursInspectorWidth{"parcoursInspectorWidth", 360};
inline constexpr PreferenceKey<std::string> mapLayerParcours{"mapLayerParcours", "ign_scan25"};
inline constexpr PreferenceKey<double> parcoursMapHeight{"parcoursMapHeight", 240};
inline constexpr PreferenceKey<double> parcoursProfileHeight{"parcoursProfileHeight", 150};
inline constexpr PreferenceKey<std::string> parcoursAddKm{"parcoursAddKm", "10"};
inline constexpr PreferenceKey<std::string> parcoursAddGainMax{"parcoursAddGainMax", ""};
inline constexpr PreferenceKey<std::string> parcoursRecalcKm{"parcoursRecalcKm", "20"};
inline constexpr PreferenceKey<std::string> parcoursRecalcGain{"parcoursRecalcGain", ""};
inline constexpr PreferenceKey<bool> parcShowStages{"parcShowStages", true};
inline constexpr PreferenceKey<bool> parcShowPOI{"parcShowPOI", true};
inline constexpr PreferenceKey<bool> parcShowShaping{"parcShowShaping", false};
inline constexpr PreferenceKey<bool> parcSecInfo{"parcSecInfo", true};
inline constexpr PreferenceKey<bool> parcSecMap{"parcSecMap", true};
inline constexpr PreferenceKey<bool> parcSecProfile{"parcSecProfile", true};
inline constexpr PreferenceKey<bool> parcSecStages{"parcSecStages", true};
inline constexpr PreferenceKey<bool> parcSecNotes{"parcSecNotes", true};
/// The base layer chosen for one route; none means `mapLayerParcours`.
inline OptionalPreferenceKey<std::string, std::string> mapLayerParcoursRoute(const Uuid& route)
{
    return {"mapLayerParcours-" + route.toString()};
}

// Calendar export. The event identifiers are the JSON text of one object.
inline constexpr OptionalPreferenceKey<std::string> calendarDedicatedCalendarId{"calendarDedicatedCalendarId"};
inline constexpr PreferenceKey<std::string> calendarEventIds{"calendarEventIds", ""};

// The update gate.
inline constexpr OptionalPreferenceKey<std::string> updateInstallID{"updateInstallID"};
inline constexpr PreferenceKey<std::int64_t> updateLastKnownMinimumBuild{"updateLastKnownMinimumBuild", 0};

// The activity screen: the expanded flag of each section, the map card's
// height in points, and the film options it keeps.
inline constexpr PreferenceKey<bool> detailSectionInfo{"detailSectionInfo", true};
inline constexpr PreferenceKey<bool> detailSectionHeartRate{"detailSectionHeartRate", true};
inline constexpr PreferenceKey<bool> detailSectionMap{"detailSectionMap", true};
inline constexpr PreferenceKey<bool> detailSectionProfile{"detailSectionProfile", true};
inline constexpr PreferenceKey<bool> detailSectionSegments{"detailSectionSegments", true};
inline constexpr PreferenceKey<bool> detailSectionPOIs{"detailSectionPOIs", true};
inline constexpr PreferenceKey<bool> detailSectionPhotos{"detailSectionPhotos", true};
inline constexpr PreferenceKey<bool> detailSectionNotes{"detailSectionNotes", true};
inline constexpr PreferenceKey<double> detailMapHeight{"detailMapHeight", 340};
inline constexpr PreferenceKey<std::string> appCreatedAssets{"appCreatedAssets", ""};
/// Older, device-local records of items hidden from and shown on the map: JSON arrays of
/// local identifiers, read only (the placements took their place).
inline constexpr PreferenceKey<std::string> photosHiddenOnMap{"photosHiddenOnMap", ""};
inline constexpr PreferenceKey<std::string> photosShownExplicit{"photosShownExplicit", ""};
inline constexpr PreferenceKey<std::string> videoQuality{"videoQuality", "hd720"};
inline constexpr PreferenceKey<std::string> videoFormat{"videoFormat", "landscape"};
inline constexpr PreferenceKey<std::string> videoTransition{"videoTransition", "fade"};
inline constexpr PreferenceKey<bool> videoHeartRate{"videoHeartRate", true};
inline constexpr PreferenceKey<bool> videoIntro{"videoIntro", true};
inline constexpr PreferenceKey<bool> videoOutro{"videoOutro", true};
inline constexpr PreferenceKey<std::string> videoMapLayer{"videoMapLayer", "ign_scan25"};

// The stage editor: the layer of stages without one of their own (rewritten at
// each choice), each stage's own layer, and the map's height in points.
inline constexpr PreferenceKey<std::string> mapLayerStage{"mapLayerStage", "ign_scan25"};
inline OptionalPreferenceKey<std::string, std::string> mapLayerStageOf(const Uuid& stage)
{
    return {"mapLayerStage-" + stage.toString()};
}
inline constexpr PreferenceKey<double> stageMapHeight{"stageMapHeight", 300};

// The raid screen: the expanded flag of each section, the inspector's width and the
// map layer, the last chosen one and each raid's own.
inline constexpr PreferenceKey<bool> raidSecInfo{"raidSecInfo", true};
inline constexpr PreferenceKey<bool> raidSecParticipants{"raidSecParticipants", true};
inline constexpr PreferenceKey<bool> raidSecMap{"raidSecMap", true};
inline constexpr PreferenceKey<bool> raidSecSteps{"raidSecSteps", true};
inline constexpr PreferenceKey<bool> raidSecNotes{"raidSecNotes", true};
inline constexpr PreferenceKey<std::string> mapLayerRaid{"mapLayerRaid", "ign_scan25"};
/// The width of the raid screen's stage inspector, in points.
inline constexpr PreferenceKey<double> raidInspectorWidth{"raidInspectorWidth", 380};
// The raid film's own options, apart from the one-activity film's.
inline constexpr PreferenceKey<std::string> raidVideoQuality{"raidVideoQuality", "hd720"};
inline constexpr PreferenceKey<std::string> raidVideoFormat{"raidVideoFormat", "landscape"};
inline constexpr PreferenceKey<std::string> raidVideoTransition{"raidVideoTransition", "fade"};
inline constexpr PreferenceKey<std::string> raidVideoMapLayer{"raidVideoMapLayer", "ign_scan25"};
inline constexpr PreferenceKey<bool> raidVideoHeartRate{"raidVideoHeartRate", true};
inline constexpr PreferenceKey<bool> raidVideoStageCards{"raidVideoStageCards", true};
/// The base layer chosen for one raid; none means `mapLayerRaid`.
inline OptionalPreferenceKey<std::string, std::string> mapLayerRaidOf(const Uuid& raid)
{
    return {"mapLayerRaid-" + raid.toString()};
}

} // namespace corvel::PreferenceKeys
