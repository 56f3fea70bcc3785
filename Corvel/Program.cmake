# The build's identity: the project version and a build number given at
# configure time (-DCORVEL_BUILD_NUMBER=212).
set(CORVEL_BUILD_NUMBER "1" CACHE STRING "The build number shown in the version badge and sent to the version feed")
set_source_files_properties(Shell/AppInfo.cpp PROPERTIES COMPILE_DEFINITIONS
  "CORVEL_SHORT_VERSION=\"${PROJECT_VERSION}\";CORVEL_BUILD_NUMBER=\"${CORVEL_BUILD_NUMBER}\"")

# The program: a thin main over the application library.
add_executable(corvel main.cpp)
target_link_libraries(corvel PRIVATE CorvelApp)
corvel_target_settings(corvel)
# Qt and the C++ and C runtimes first among the libraries the program needs: the
# dynamic loader looks each symbol of every library up in that order, and these
# define most of them, so that a lookup ends after a few libraries, not some 30.
target_link_options(corvel PRIVATE "LINKER:--push-state,--no-as-needed"
  $<TARGET_FILE:Qt6::Widgets> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Core> -lstdc++ -lm -lgcc_s -lc
  "LINKER:--pop-state")
# The program's own pointers (some 12,000 relative relocations) in a packed
# table the loader reads in a few pages rather than 280 KB of entries.
target_link_options(corvel PRIVATE "LINKER:-z,pack-relative-relocs")

include(GNUInstallDirs)
install(TARGETS corvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES Resources/com.velmont.Corvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES Resources/icons/corvel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME com.velmont.Corvel.svg)
