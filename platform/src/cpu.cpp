/*
 * Reports SSE2 and AVX2 support through the compiler's CPU builtins on x86 builds; on every other
 * target both stay at their defaults.
 */
#include "platform/cpu.h"

namespace platform::cpu {

Features detect() {
    Features f;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    f.sse2 = __builtin_cpu_supports("sse2");
    f.avx2 = __builtin_cpu_supports("avx2");
#endif
    return f;
}

}  // namespace platform::cpu
