# The activity screen: its model without widgets, its rules and texts, and one
# view per section.
list(APPEND APP_SOURCES
  Activity/ActivityFormatters.h Activity/ActivityFormatters.cpp
  Activity/ActivityDetailRules.h Activity/ActivityDetailRules.cpp
  Activity/ActivityDetailModel.h Activity/ActivityDetailModel.cpp
  Activity/ActivityHeaderModel.h Activity/ActivityHeaderModel.cpp
  Activity/ActivityMapModel.h Activity/ActivityMapModel.cpp
  Activity/ActivityProfileModel.h Activity/ActivityProfileModel.cpp
  Activity/ActivityActionsModel.h Activity/ActivityActionsModel.cpp
  Activity/ActivityPublicationModel.h Activity/ActivityPublicationModel.cpp
  Activity/ActivityMediaState.h Activity/ActivityMediaState.cpp
  Activity/ActivityMediaState+Markers.cpp Activity/ActivityMediaState+Search.cpp
  Activity/ActivityMediaState+Actions.cpp Activity/ActivityMediaState+Sheets.cpp
  Activity/ActivityMediaMarkers.h Activity/ActivityMediaMarkers.cpp
  Activity/ActivitySectionHeader.h Activity/ActivitySectionHeader.cpp
  Activity/ActivityActionsBar.h Activity/ActivityActionsBar.cpp
  Activity/ActivityCoverView.h Activity/ActivityCoverView.cpp
  Activity/ActivityTitleHeader.h Activity/ActivityTitleHeader.cpp
  Activity/ActivityInfoSection.h Activity/ActivityInfoSection.cpp
  Activity/ActivityHeartRateSection.h Activity/ActivityHeartRateSection.cpp
  Activity/ActivityNoTrackNotice.h Activity/ActivityNoTrackNotice.cpp
  Activity/ActivityTypeNotice.h Activity/ActivityTypeNotice.cpp
  Activity/ActivityProfilePickers.h Activity/ActivityProfilePickers.cpp
  Activity/ActivityProfileSection.h Activity/ActivityProfileSection.cpp
  Activity/ActivityMapCard.h Activity/ActivityMapCard.cpp
  Activity/ActivityMapSection.h Activity/ActivityMapSection.cpp
  Activity/ActivityFullscreenMap.h Activity/ActivityFullscreenMap.cpp
  Activity/ActivityNotesSection.h Activity/ActivityNotesSection.cpp
  Activity/ActivitySegmentsModel.h Activity/ActivitySegmentsModel.cpp
  Activity/ActivitySegmentsTable.h Activity/ActivitySegmentsTable.cpp
  Activity/ActivitySegmentsSection.h Activity/ActivitySegmentsSection.cpp
  Activity/ActivityPoiModel.h Activity/ActivityPoiModel.cpp
  Activity/ActivityPoiEditor.h Activity/ActivityPoiEditor.cpp
  Activity/ActivityPoiSection.h Activity/ActivityPoiSection.cpp
  Activity/ActivityWebExportSheet.h Activity/ActivityWebExportSheet.cpp
  Activity/ActivityPdfExport.h Activity/ActivityPdfExport.cpp
)
list(APPEND APP_ICON_FILES
  activity.symbols
  outline/arrow-down-right.svg
  outline/stopwatch.svg
  outline/player-pause.svg
  outline/circle-arrow-up-right.svg
  outline/circle-arrow-down-right.svg
  outline/circle-arrow-right.svg
  outline/gauge.svg
  filled/heart.svg
  outline/clock-check.svg
  outline/clock-x.svg
  outline/device-watch.svg
  outline/map-pin-off.svg
  outline/file-text.svg
  outline/file-download.svg
  outline/calendar-plus.svg
  outline/calendar-minus.svg
  outline/movie.svg
  outline/dots-circle-horizontal.svg
  outline/photo-plus.svg
  outline/pencil.svg
  outline/arrows-exchange.svg
  outline/circle.svg
  outline/notes.svg
  outline/arrows-maximize.svg
  outline/layout-bottombar.svg
  outline/rectangle.svg
)
# The segments and points-of-interest sections.
list(APPEND APP_ICON_FILES
  segments.symbols
  outline/scissors.svg
  outline/location.svg
  outline/pencil.svg
  outline/trash.svg
  outline/map.svg
  outline/map-pin.svg
  outline/wand.svg
  outline/buildings.svg
  outline/road.svg
  outline/mountain.svg
  filled/map-pin.svg
)
# The web export builds its pages with the page builder.
list(APPEND APP_LIBRARIES CorvelRender)
# The activity's published web page: the block of its information section.
list(APPEND APP_SOURCES Activity/ActivityWebPublishedSection.h Activity/ActivityWebPublishedSection.cpp)
list(APPEND APP_ICON_FILES
  publishing.symbols
  outline/world.svg
  outline/rotate-clockwise.svg
  outline/refresh.svg
  outline/arrow-up-right.svg
  outline/copy.svg
  outline/trash.svg
)
