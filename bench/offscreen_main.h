#pragma once

// The main of a benchmark program that paints Qt widgets: an application on
// the offscreen platform (unless another is chosen), then the benchmarks.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

inline int run_offscreen_benchmarks(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
