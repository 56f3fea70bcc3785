# Unity builds: each target's sources are compiled eight at a time in one
# translation unit, so that the inline functions and templates of the Qt,
# QCoro and standard headers are instantiated, optimised and emitted once per
# eight files rather than once per file. The presets that build everything
# (`ci`, `default`) turn it on; `dev` keeps one file a unit for debugging.
#
# A file whose file-local names (an anonymous namespace, a static function, a
# macro) meet the same name in another file of its batch is compiled on its
# own: it is listed below as `<target> <path from the repository root>`.
set(CORVEL_UNITY_ALONE
  "ActivityMediaTests tests/Render/PhotoFixtures.cpp"
  "AppTests tests/App/ActivityDetailRulesTests.cpp"
  "AppTests tests/App/ActivityPoiScreenTests.cpp"
  "AppTests tests/App/ActivityPoiTests.cpp"
  "AppTests tests/App/ColumnWriterTests.cpp"
  "AppTests tests/App/RouteMapTests.cpp"
  "AppTests tests/App/RouteOutlineTests.cpp"
  "AppTests tests/App/RouteScreenMathTests.cpp"
  "AppTests tests/App/SettingsPanesTests.cpp"
  "AppTests tests/App/StatisticsScreenTests.cpp"
  "AppTests tests/App/StoredFilesTests.cpp"
  "CalendarTests tests/App/CalendarServiceTests.cpp"
  "CorvelApp Corvel/Film/ActivityFilmSource.cpp"
  "CorvelApp Corvel/Photos/MediaPositionEditor.cpp"
  "CorvelApp Corvel/Photos/PhotoThumbnailGrid.cpp"
  "CorvelApp Corvel/Photos/PhotoThumbnailGrid+Loads.cpp"
  "CorvelApp Corvel/Calendar/EdsCalendarDatabase.cpp"
  "CorvelApp Corvel/Library/ActivityListView.cpp"
  "CorvelApp Corvel/Library/ImportSheetView.cpp"
  "CorvelApp Corvel/Library/SidebarView.cpp"
  "CorvelApp Corvel/Route/RouteMapSection.cpp"
  "CorvelApp Corvel/Route/StageEditorSections.cpp"
  "CorvelApp Corvel/Route/WaypointListView.cpp"
  "CorvelApp Corvel/Shell/ShareDialog.cpp"
  "CorvelApp Corvel/Statistics/StatisticsView.cpp"
  "CorvelImport CorvelCore/Import/FITParser.cpp"
  "CorvelImport CorvelCore/Import/FITParser+Sessions.cpp"
  "CorvelImport CorvelCore/Import/Gzip.cpp"
  "CorvelImport CorvelCore/Import/RouteNamer.cpp"
  "CorvelMapKit CorvelMapKit/IGNSlopeSampler.cpp"
  "CorvelRender CorvelRender/Pages/RaidSite.cpp"
  "CorvelRender CorvelRender/Pdf/PdfPages.cpp"
  "CorvelServices Corvel/Services/TrackEdits+Routes.cpp"
  "CorvelStore CorvelCore/Store/SqliteActivityRepository+Attributes.cpp"
  "CorvelStore CorvelCore/Store/SqliteActivityRepository+Maintenance.cpp"
  "CorvelStore CorvelCore/Store/StatsQuery.cpp"
  "CorvelTrack CorvelCore/Track/TrackSegmentBuilder.cpp"
  "CorvelVideo video/Film/RaidVideoExporter.cpp"
  "FilmSheetTests tests/App/ActivityFilmProgressTests.cpp"
  "ImportTests tests/Import/ArchiveTests.cpp"
  "ImportTests tests/Import/FITDecoderTests.cpp"
  "ImportTests tests/Import/FITParserTests.cpp"
  "ImportTests tests/Import/ImportServiceTests.cpp"
  "ImportTests tests/Import/RealDataImportTests.cpp"
  "ImportTests tests/Import/RealDataStatisticsTests.cpp"
  "ImportTests tests/Import/StravaArchiveImporterTests.cpp"
  "ImportTests tests/Import/TCXParserTests.cpp"
  "MapKitTests tests/support/TileServer.cpp"
  "MediaEditorTests tests/App/MediaEditorSheetTests.cpp"
  "RenderTests tests/Render/PhotoMediaTests.cpp"
  "RenderTests tests/Render/RaidSiteTests.cpp"
  "RenderTests tests/Render/VideoExportTests.cpp"
  "RoutingTests tests/Routing/ConnectorRouterTests.cpp"
  "RoutingTests tests/Routing/RouteEditsTests.cpp"
  "RoutingTests tests/Routing/StageEditorMathTests.cpp"
  "ScreensTests tests/Screens/MapScreensTests.cpp"
  "ScreensTests tests/Screens/StatisticsScreensTests.cpp"
  "StoreTests tests/Store/StatisticsFiguresTests.cpp"
  "TrackTests tests/Track/ElevationProfileTests.cpp"
  "TrackTests tests/Track/RouteWaypointTests.cpp"
  "TrackTests tests/Track/TrackOperationPreviewTests.cpp"
  "TrackTests tests/Track/TrackPOITests.cpp"
  "TrackTests tests/Track/WaypointSelectorTests.cpp"
)

# Files compiled on their own so that a program linking the readers alone
# (trackinfo, a reader's fuzz target) does not pull them in with a batch, and
# with them libcurl, libsecret and GLib, which cost its start and its memory;
# and the readers' own files that a batch would put beside the geocoders.
set(CORVEL_UNITY_APART
  "CorvelImport CorvelCore/Import/FITDecoder+Messages.cpp"
  "CorvelImport CorvelCore/Import/FITDecoder+Names.cpp"
  "CorvelPlatform CorvelCore/Platform/HttpClient.cpp"
  "CorvelPlatform CorvelCore/Platform/HttpClient+Address.cpp"
  "CorvelPlatform CorvelCore/Platform/ServiceHosts.cpp"
  "CorvelPlatform CorvelCore/Platform/SecretStore.cpp"
)

function(corvel_apply_unity_exclusions)
  foreach(entry IN LISTS CORVEL_UNITY_ALONE CORVEL_UNITY_APART)
    string(REPLACE " " ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 file)
    if(TARGET ${target})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
