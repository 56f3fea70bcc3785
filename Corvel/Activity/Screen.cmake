# The activity screen's view and its factory: the sections of Corvel/Activity
# with the film, the photos and the track operations on its model, placed where
# they stand in its column. A layer of its own above those parts, which are
# built on the screen's model below them.
list(APPEND APP_SOURCES
  Activity/Screen/ActivityDetailView.h Activity/Screen/ActivityDetailView.cpp
  Activity/Screen/ActivityScreen.h Activity/Screen/ActivityScreen.cpp
)
