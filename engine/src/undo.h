#pragma once

// The undo store: saved copies of the element table to step back and forth through.

#include <cstdint>

#include "platform/handles.h"

namespace trv {

struct Engine;

struct UndoStore {
    std::uint32_t level = 0;
    platform::Handle slots = 0;  // level x 16-byte slot records
    std::int32_t top = -1;
    std::int32_t current = -1;
    std::int32_t next_redo = 0;
};

void free_undo_store(Engine& e);

}  // namespace trv
