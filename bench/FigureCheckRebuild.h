#pragma once
// The rebuild mode of figurecheck (figurecheck+Rebuild.cpp).

namespace corvel::bench {

/// The files `argv[0 … argc)` imported and copied, the store lost, the
/// library rebuilt and compared; 0 once done.
int rebuildCheck(int argc, char** argv);

} // namespace corvel::bench
