# The page builder's tests; the browser tests open exported pages in headless
# Chromium over loopback, with Debian's Leaflet served by the test.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
list(APPEND RENDER_TEST_SOURCES
  PagesTextTests.cpp
  PagesDataTests.cpp
  PagesRenderTests.cpp
  PagesFolderTests.cpp
  RoutePageTests.cpp
  RaidSiteTests.cpp
)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
list(APPEND RENDER_TEST_LIBS CorvelImport Qt6::Widgets PkgConfig::CPPHTTPLIB)
list(APPEND RENDER_TEST_SOURCES PagesBrowserTests.cpp)
# Each browser test drives Chromium for tens of seconds to minutes: one CTest
# entry each, so that they run side by side rather than one after another.
list(APPEND RENDER_TEST_APART BrowserPages PhoneBrowserPages PrintedPages AccessiblePages)
# Pictures the browser tests write for a person to look at.
set_source_files_properties(PagesBrowserTests.cpp PagesSheetTests.cpp RouteWebPageTests.cpp PROPERTIES
  COMPILE_DEFINITIONS "CORVEL_SCREENS_DIR=\"${CMAKE_BINARY_DIR}/screens\"")
# The browser tests' DevTools driver, which runs axe-core and walks a page with the keyboard.
set_property(SOURCE PagesBrowserTests.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "CORVEL_PAGE_AUDIT_SCRIPT=\"${CMAKE_CURRENT_SOURCE_DIR}/page-audit.mjs\"")
# The activity screen's web export sheet, over the application's hub.
if(TARGET CorvelApp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  list(APPEND RENDER_TEST_SOURCES PagesSheetTests.cpp ../support/TileServer.h ../support/TileServer.cpp
    RouteWebPageTests.cpp)
  list(APPEND RENDER_TEST_LIBS CorvelApp Qt6::Test)
endif()
