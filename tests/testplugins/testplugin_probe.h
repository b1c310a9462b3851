#pragma once

// What a test plug-in records about the calls it receives, exported under
// the name probe_symbol so tests can see how the host drives it.

#include <cstdint>

#include "trvfx_plugin.h"

extern "C" {

struct TestPluginProbe {
    TrvFxInfo* info;              // the block given to TRVFXINIT
    TrvFxInfo info_at_init;       // its contents when TRVFXINIT was called
    std::uint32_t dialog_parent;  // parent window seen by the last TRVFXDLGOPEN
    std::uint16_t reserved_mask;  // bit n: instance n reserved
    std::uint16_t started_mask;   // bit n: instance n started
    std::int32_t start_result;    // answer of TRVFXSTART, 1 after TRVFXINIT
    std::int32_t dialog_result;   // answer of TRVFXDLGOPEN, 1 after TRVFXINIT
    char calls[2048];             // "lock 0;start 0;" ...; processing is not recorded
};
}

inline constexpr const char* probe_symbol = "testPluginProbe";
