#pragma once

// The main() of a benchmark program that needs a Qt application object of type App alive while
// its benchmarks run (event loop, image plugins, fonts).

#include <benchmark/benchmark.h>

namespace quorvane::bench {

template <typename App>
int runBenchmarks(int argc, char** argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quorvane::bench
