#pragma once

// Shared pieces of bench-ui: each screen's timings live in a file of their
// own in this folder and register themselves with BENCH_UI_OP.

#include "core/paths.h"
#include "core/store/repository.h"

#include <QString>

#include <functional>

class MainWindow;

struct BenchContext {
    MainWindow& window;
    Repo& repo;
    DataPaths paths;
    QString dir;  // the seeded studio's directory
    int runs;     // samples per op; report the median
};

// Times `op` `runs` times (events processed after each run) and gives the median in ms.
double median_ms(int runs, const std::function<void()>& op);

// Prints one "op=<name> <extra> ms=<ms>" line; `extra` may be empty ("rows=900").
void print_op(const char* name, const QString& extra, double ms);

using BenchOp = std::function<void(BenchContext&)>;
// Registers a group of ops under `name`; bench-ui DIR RUNS NAME runs only that group.
int register_bench_op(const char* name, BenchOp op);

#define BENCH_UI_CAT2(a, b) a##b
#define BENCH_UI_CAT(a, b) BENCH_UI_CAT2(a, b)
#define BENCH_UI_OP(name, fn) \
    static const int BENCH_UI_CAT(bench_ui_registered_, __LINE__) = register_bench_op(name, fn)
