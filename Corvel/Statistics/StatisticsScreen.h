#pragma once
// The statistics mode's factory on the window registry: a new screen at each
// entry into the mode (selection mode, distance), fed the listed and the
// selected activities at each change of the list.

namespace corvel {

class WindowRegistry;

/// Sets the statistics mode's screen factory and declares the mode available.
void registerStatisticsScreen(WindowRegistry& windows);

} // namespace corvel
