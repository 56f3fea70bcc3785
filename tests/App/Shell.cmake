list(APPEND APP_TEST_SOURCES
  ShellFixtures.h
  AppFixture.h
  NavigationModelTests.cpp
  WindowModelTests.cpp
  AppInfoTests.cpp
  MenuCommandsTests.cpp
  ImportCommandsTests.cpp
  UpdateGateTests.cpp
  GpxExportTests.cpp
  ShellWindowTests.cpp
  WindowPlacementTests.cpp
  SecondaryColourTests.cpp
  TitleElisionTests.cpp
  IconsTests.cpp
)
