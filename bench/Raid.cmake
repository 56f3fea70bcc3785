corvel_add_benchmark(bench_raid SOURCES RaidBench.cpp LIBS CorvelApp)

# The raid map of 30 stages of 20,000 points, read from a real store and drawn.
corvel_add_benchmark(bench_raid_map QT SOURCES RaidMapBench.cpp LIBS CorvelApp)

# The raid film's media collection: 20 stages of 30,000 points and 1,000
# located photos in a real photo library.
corvel_add_benchmark(bench_raid_film_media QT SOURCES RaidFilmMediaBench.cpp LIBS CorvelApp PkgConfig::PHOTOS_EXIV2 fmt::fmt)
