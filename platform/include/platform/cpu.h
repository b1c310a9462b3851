#pragma once

// Processor features that select the vector variants of the mixing loops.

#include "platform/export.h"

namespace platform::cpu {

struct Features {
    bool sse2 = false;
    bool avx2 = false;
};

PLATFORM_API Features detect();

}  // namespace platform::cpu
