list(APPEND APP_SOURCES
  Style/Style.h Style/Style.cpp
  Style/Icons.h Style/Icons.cpp
  Style/FullWindowOverlay.h Style/FullWindowOverlay.cpp
  Style/ContentUnavailable.h Style/ContentUnavailable.cpp
  Style/Formatters.h Style/Formatters.cpp
  Style/CoverImage.h Style/CoverImage.cpp
  Style/RoundedPanel.h Style/RoundedPanel.cpp
  Style/SegmentedControl.h Style/SegmentedControl.cpp
  Style/DragResizeHandle.h Style/DragResizeHandle.cpp
  Style/FlowRowLayout.h Style/FlowRowLayout.cpp
  Style/ElidedLineEdit.h Style/ElidedLineEdit.cpp
  Style/TitleField.h Style/TitleField.cpp
  Style/WrappingLabel.h Style/WrappingLabel.cpp
  Style/SheetScroll.h Style/SheetScroll.cpp
  Style/MenuText.h
)
# The icons compiled into the ":/icons" resource: each area lists its own
# ".symbols" table and the Tabler SVGs it names (paths under Resources/icons/).
list(APPEND APP_ICON_FILES
  LICENSE
  corvel.svg
  shell.symbols
  activity-types.symbols
  filled/circle-arrow-down.svg
  filled/mountain.svg
  filled/sparkles.svg
  outline/activity.svg
  outline/alert-triangle.svg
  outline/ball-football.svg
  outline/ball-tennis.svg
  outline/barbell.svg
  outline/bike.svg
  outline/copy.svg
  outline/device-floppy.svg
  outline/folder.svg
  outline/golf.svg
  outline/heartbeat.svg
  outline/help-circle.svg
  outline/ice-skating.svg
  outline/kayak.svg
  outline/layout-sidebar.svg
  outline/layout-sidebar-right.svg
  outline/motorbike.svg
  outline/mountain.svg
  outline/ping-pong.svg
  outline/run.svg
  outline/sailboat.svg
  outline/share.svg
  outline/skateboard.svg
  outline/ski-jumping.svg
  outline/snowboarding.svg
  outline/snowflake.svg
  outline/stairs.svg
  outline/stretching-2.svg
  outline/swimming.svg
  outline/treadmill.svg
  outline/trekking.svg
  outline/walk.svg
  outline/wheelchair.svg
  outline/wind.svg
  outline/yoga.svg
)
