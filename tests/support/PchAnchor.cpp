// The precompiled headers that every test executable reuses are built with
// this otherwise empty unit's target (tests/CMakeLists.txt).
