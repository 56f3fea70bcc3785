# Unity builds: each target's sources are compiled 32 at a time in one
# translation unit, so that the inline functions and templates of the Qt,
# QCoro and standard headers are instantiated, optimised and emitted once per
# 32 files rather than once per file. The presets that build everything
# (`ci`, `default`) turn it on; `dev` keeps one file a unit for debugging.
# Against batches of 8, batches of 32 took the strict build from 1,565 to
# 1,338 processor-seconds and the release build of the program (at -O0) from 480 to 405.
#
# File-local names (an anonymous namespace's, a static function's, a macro)
# are therefore unique within a target. A file that cannot join its batch all
# the same is compiled on its own: it is listed below as
# `<target> <path from the repository root>`.
set(CORVEL_UNITY_ALONE
  "AppTests tests/App/ColumnWriterTests.cpp"
  "AppTests tests/App/MaintenanceJobsTests.cpp"
  "AppTests tests/App/MapOverviewTests.cpp"
  "AppTests tests/App/StoredFileRereadTests.cpp"
  "CorvelApp Corvel/Calendar/EdsCalendarDatabase.cpp"
  "CorvelApp Corvel/Calendar/EdsLibrary.cpp"
)

# Files compiled on their own so that a program linking the readers alone
# (trackinfo, a reader's fuzz target) does not pull them in with a batch: the
# HTTP client and the keyring (whose GLib headers' macros stay out of the
# batches); and the readers' own files that a batch would put beside the geocoders.
set(CORVEL_UNITY_APART
  "CorvelImport CorvelCore/Import/FITDecoder+Messages.cpp"
  "CorvelImport CorvelCore/Import/FITDecoder+Names.cpp"
  "CorvelPlatform CorvelCore/Platform/HttpClient.cpp"
  "CorvelPlatform CorvelCore/Platform/HttpClient+Address.cpp"
  "CorvelPlatform CorvelCore/Platform/ServiceHosts.cpp"
  "CorvelPlatform CorvelCore/Platform/SecretStore.cpp"
  "CorvelPlatform CorvelCore/Platform/SecretLibrary.cpp"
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
