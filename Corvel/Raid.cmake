# The raid screen and the raids list: the models without widgets (rules,
# texts, loader, GPX export, the screen's state).
list(APPEND APP_SOURCES
  Raid/RaidPreferenceKeys.h
  Raid/RaidFormatting.h Raid/RaidFormatting.cpp
  Raid/RaidRules.h Raid/RaidRules.cpp
  Raid/RaidGpxExport.h Raid/RaidGpxExport.cpp
  Raid/RaidDetailViewModel.h Raid/RaidDetailViewModel.cpp
  Raid/RaidScreenLoader.h Raid/RaidScreenLoader.cpp
  Raid/RaidScreenModel.h Raid/RaidScreenModel.cpp
  Raid/RaidsListModel.h Raid/RaidsListModel.cpp
)
