#include "engine.h"
#include "platform/memory.h"

namespace trv {
namespace {

#pragma pack(push, 1)
struct UndoSlot {
    std::uint32_t snapshot;  // memory block holding a copy of the element table
    std::uint32_t size;
    std::uint32_t mix_begin;
    std::uint32_t mix_end;
};
#pragma pack(pop)
static_assert(sizeof(UndoSlot) == 16);

void free_snapshots(UndoStore& store) {
    platform::memory::Locked slots{store.slots};
    if (!slots) return;
    for (std::uint32_t i = 0; i < store.level; ++i) {
        UndoSlot& slot = slots.as<UndoSlot>()[i];
        if (slot.snapshot) platform::memory::free(slot.snapshot);
        slot = {};
    }
}

}  // namespace

void free_undo_store(Engine& e) {
    free_snapshots(e.undo);
    if (e.undo.slots) platform::memory::free(e.undo.slots);
    e.undo = {};
}

}  // namespace trv

using namespace trv;

std::uint32_t trvSetUndoLevel(std::uint32_t level) {
    UndoStore& store = engine().undo;
    if (level == 0) {
        free_undo_store(engine());
        return 0;
    }
    platform::Handle slots = platform::memory::alloc(std::size_t{level} * sizeof(UndoSlot));
    if (!slots) return store.level;
    free_undo_store(engine());
    store.slots = slots;
    store.level = level;
    return level;
}

void trvResetUndoRedo(void) {
    UndoStore& store = engine().undo;
    free_snapshots(store);
    store.top = -1;
    store.current = -1;
    store.next_redo = 0;
}
