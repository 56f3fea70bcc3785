# The stage editor's rules without Qt: the shown range, the chart's points and
# handles, the off-track arrival's track point, the figures and their texts.
list(APPEND ROUTING_SOURCES
  StageEditorMath.h StageEditorMath.cpp
)
