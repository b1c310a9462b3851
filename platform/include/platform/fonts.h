#pragma once

// Font resources the programs add by file name ("POINT4X7.FON"). There are no
// such font files here: the registry only records which names are in use, so
// whatever draws the dialogs can map them to fonts it has. Names compare
// without regard to case; each add is paired with a remove.

#include <string_view>

#include "platform/export.h"

namespace platform::fonts {

// Adds a reference to the font; false for an empty name or while adding is
// made to fail.
PLATFORM_API bool add_resource(std::string_view name);
// Drops one reference; false when the font was not added.
PLATFORM_API bool remove_resource(std::string_view name);
PLATFORM_API bool is_added(std::string_view name);

// Test seam: while set, every add_resource fails.
PLATFORM_API void fail_adds(bool fail);

}  // namespace platform::fonts
