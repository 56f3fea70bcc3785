# trackinfo: one line of facts per track file, read with the import readers.
add_executable(trackinfo trackinfo.cpp)
target_link_libraries(trackinfo PRIVATE CorvelImport)
target_include_directories(trackinfo PRIVATE ${PROJECT_SOURCE_DIR})
corvel_target_settings(trackinfo)
add_dependencies(corvel_benchmarks trackinfo)

corvel_add_benchmark(bench_formats SOURCES FormatsBench.cpp LIBS CorvelImport EXPAT::EXPAT)
# figurecheck: an import's figures of each track file beside the device's own totals, and
# the points' path on the sphere and along WGS84 geodesics.
add_executable(figurecheck figurecheck.cpp figurecheck+Rebuild.cpp FigureCheckRebuild.h)
target_link_libraries(figurecheck PRIVATE CorvelImport CorvelRouting)
target_include_directories(figurecheck PRIVATE ${PROJECT_SOURCE_DIR})
corvel_target_settings(figurecheck)
add_dependencies(corvel_benchmarks figurecheck)

# simplifycheck: the climb of each track file before and after "Simplifier", and the points kept.
add_executable(simplifycheck simplifycheck.cpp)
target_link_libraries(simplifycheck PRIVATE CorvelImport)
target_include_directories(simplifycheck PRIVATE ${PROJECT_SOURCE_DIR})
corvel_target_settings(simplifycheck)
add_dependencies(corvel_benchmarks simplifycheck)

# estimatecheck: the points-only figures (the rule's, the position estimate's) of each file whose device
# counted itself, beside that count.
add_executable(estimatecheck estimatecheck.cpp EstimatedFigures.h)
target_link_libraries(estimatecheck PRIVATE CorvelImport)
target_include_directories(estimatecheck PRIVATE ${PROJECT_SOURCE_DIR})
corvel_target_settings(estimatecheck)
add_dependencies(corvel_benchmarks estimatecheck)
