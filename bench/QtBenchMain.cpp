// Entry of the benchmarks that run the application's Qt objects: a
// QApplication on the offscreen platform, then Google Benchmark.
#include <QApplication>

#include <cstdlib>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
