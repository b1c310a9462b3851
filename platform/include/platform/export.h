#pragma once

// Symbol visibility for the project's shared libraries. Each library defines
// its own *_BUILD macro while it is compiled.
#define TRV_EXPORT_SYMBOL __attribute__((visibility("default")))

#if defined(TRV_PLATFORM_BUILD)
#define PLATFORM_API TRV_EXPORT_SYMBOL
#else
#define PLATFORM_API
#endif
