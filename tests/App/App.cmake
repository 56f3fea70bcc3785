list(APPEND APP_TEST_SOURCES
  ScreenFactoryTests.cpp
)
list(APPEND APP_TEST_SOURCES StartupGuardsTests.cpp)
list(APPEND APP_TEST_SOURCES FrenchInterfaceTests.cpp)
