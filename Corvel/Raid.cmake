# The raid screen and the raids list: the models without widgets (rules,
# texts, loader, GPX export, the screen's state) and one thin view per section.
list(APPEND APP_SOURCES
  Raid/RaidFormatting.h Raid/RaidFormatting.cpp
  Raid/RaidRules.h Raid/RaidRules.cpp
  Raid/RaidGpxExport.h Raid/RaidGpxExport.cpp
  Raid/RaidDetailViewModel.h Raid/RaidDetailViewModel.cpp
  Raid/RaidScreenLoader.h Raid/RaidScreenLoader.cpp
  Raid/RaidStageLayouts.h Raid/RaidStageLayouts.cpp
  Raid/RaidScreenModel.h Raid/RaidScreenModel.cpp Raid/RaidScreenModel+Draft.cpp
  Raid/RaidScreenModel+Stages.cpp Raid/RaidScreenModel+Exports.cpp Raid/RaidScreenModel+Calendar.cpp
  Raid/RaidStageLayoutSheet.h Raid/RaidStageLayoutSheet.cpp
  Raid/RaidsListModel.h Raid/RaidsListModel.cpp
  Raid/RaidParticipantEditor.h Raid/RaidParticipantEditor.cpp
  Raid/RaidCoverView.h Raid/RaidCoverView.cpp
  Raid/RaidTextSections.h Raid/RaidTextSections.cpp
  Raid/RaidGrids.h Raid/RaidGrids.cpp
  Raid/RaidMapCard.h Raid/RaidMapCard.cpp
  Raid/RaidStagesList.h Raid/RaidStagesList.cpp
  Raid/RaidSectionStyle.h
  Raid/RaidWebSiteSheet.h Raid/RaidWebSiteSheet.cpp
  Raid/RaidFullscreenMap.h Raid/RaidFullscreenMap.cpp
  Raid/RaidDetailView.h Raid/RaidDetailView.cpp
  Raid/RaidsListView.h Raid/RaidsListView.cpp
  Raid/RaidFilmSource.h Raid/RaidFilmSource.cpp
  Raid/RaidPublicationCards.h Raid/RaidPublicationCards.cpp
  Raid/RaidScreen.h Raid/RaidScreen.cpp
)
list(APPEND APP_ICON_FILES
  raid.symbols
  outline/users.svg
  outline/route.svg
  outline/file-export.svg
  outline/circle-minus.svg
  outline/external-link.svg
  outline/info-circle.svg
  outline/map.svg
  outline/notes.svg
  outline/ruler.svg
  outline/mountain.svg
  outline/stopwatch.svg
  outline/calendar.svg
  outline/calendar-plus.svg
  outline/calendar-minus.svg
  outline/world.svg
  outline/movie.svg
  outline/photo-plus.svg
  outline/plus.svg
  outline/flag.svg
  filled/flag.svg
  filled/flag-2.svg
  filled/circle-minus.svg
  filled/dots-circle-horizontal.svg
)
