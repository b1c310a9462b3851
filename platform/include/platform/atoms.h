#pragma once

// The global atom table: reference-counted strings named by 16-bit numbers
// (0xC000..0xFFFF), compared without regard to case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform::atoms {

using Atom = std::uint16_t;

// Adds a reference to the text (creating the atom); 0 when the text is empty,
// longer than 255 characters or the table is full.
PLATFORM_API Atom add(std::string_view text);
PLATFORM_API Atom find(std::string_view text);
PLATFORM_API std::optional<std::string> name(Atom atom);
// Drops one reference; returns true when the atom existed.
PLATFORM_API bool remove(Atom atom);

}  // namespace platform::atoms
