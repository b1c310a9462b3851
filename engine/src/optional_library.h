#pragma once

// An optional outside library bound by entry names; unbound when missing.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/handles.h"

namespace trv {

struct OptionalLibrary {
    platform::Handle module = 0;
    std::vector<void*> entries;
    bool bound() const { return module != 0; }
};

// Binds the library of that name, beside the program or where an
// installation keeps libraries, by its entries;
// unbound when it is missing or lacks one of them.
OptionalLibrary bind_optional_library(std::string_view library, std::initializer_list<const char*> entries);
// Frees the library, if bound, and leaves it unbound.
void release_optional_library(OptionalLibrary& library);

}  // namespace trv
