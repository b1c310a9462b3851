#pragma once

// What the engine holds for the application between trvOpen and trvClose.

#include <cstdint>

#include "trv_records.h"

namespace trv {

struct Session {
    bool open = false;
    bool simd = false;
    std::uint32_t timer_period_requested = 0;
    std::uint32_t app_window = 0;
    TrvOpenRecord open_record{};
    bool effects_started = false;
    std::uint32_t hidden_window = 0;
};

}  // namespace trv
