#pragma once

// The engine, open for the length of a benchmark, without a window.

#include <cstdlib>

#include "trvmix32.h"

class OpenEngine {
public:
    OpenEngine() {
        TrvOpenRecord record{};
        if (trvOpen(0, &record, 0, 4) != 0) std::abort();
    }
    ~OpenEngine() { trvClose(); }
    OpenEngine(const OpenEngine&) = delete;
    OpenEngine& operator=(const OpenEngine&) = delete;
};
