#pragma once

// What the stand-in outside processor library records, read by the tests
// through its extra export "testax_state".

#include <cstdint>

#include "outside_processor.h"

// A start argument the library refuses.
inline constexpr std::int32_t testax_refused_argument = -1;

struct TestaxState {
    std::int32_t start_argument = 0;
    std::uint32_t rate = 0;
    std::uint32_t buffer_bytes = 0;
    int starts = 0;
    int exits = 0;
    int begins = 0;
    int ends = 0;
    int processed = 0;
    std::int32_t failure = 0;  // returned by process when nonzero
    TrvAxTrackFlags* flags = nullptr;
};

using TestaxStateProc = TestaxState* (*)();
