#include "undo.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine.h"
#include "platform/memory.h"
#include "render.h"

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

constexpr std::int32_t no_undo_store = -1;

// One slot more than the level: an undo saves the present state before it
// restores an earlier one, and that must not push out the state it restores.
// So a full store still gives `level` undo steps.
std::size_t slot_capacity(std::uint32_t level) { return std::size_t{level} + 1; }

// The store's slots; empty while there is no store. Valid while `locked` lives.
std::span<UndoSlot> slots_of(const UndoStore& store, const platform::memory::Locked& locked) {
    if (!locked) return {};
    return {locked.as<UndoSlot>(), slot_capacity(store.level)};
}

void free_snapshots(UndoStore& store) {
    platform::memory::Locked locked{store.slots};
    for (UndoSlot& slot : slots_of(store, locked)) {
        if (slot.snapshot) platform::memory::free(slot.snapshot);
        slot = {};
    }
}

// Copies the element table into a new block; 13 without elements, 4 when
// the block cannot be allocated.
std::int32_t copy_element_table(Engine& e, UndoSlot& snapshot) {
    std::lock_guard lock(e.model.element_mutex);
    if (!e.model.element_table) return err_no_element;
    std::size_t size = platform::memory::size(e.model.element_table);
    platform::Handle block = platform::memory::alloc(size);
    if (!block) return err_memory;
    {
        platform::memory::Locked from{e.model.element_table};
        platform::memory::Locked to{block};
        std::memcpy(to.data(), from.data(), size);
    }
    snapshot = {block, static_cast<std::uint32_t>(size), trvBegOfTrackPos(), trvEndOfTrackPos()};
    return ok;
}

// Stores a snapshot as the newest; a full store drops its oldest first.
void push_snapshot(UndoStore& store, const UndoSlot& snapshot) {
    platform::memory::Locked locked{store.slots};
    std::span<UndoSlot> slots = slots_of(store, locked);
    if (static_cast<std::size_t>(store.top) + 1 == slots.size()) {
        platform::memory::free(slots.front().snapshot);
        std::shift_left(slots.begin(), slots.end(), 1);
    } else {
        ++store.top;
    }
    slots[store.top] = snapshot;
    store.current = store.top;
    store.next_redo = store.top + 1;
}

std::int32_t take_snapshot(Engine& e) {
    UndoSlot snapshot;
    if (std::int32_t error = copy_element_table(e, snapshot)) return error;
    push_snapshot(e.undo, snapshot);
    return ok;
}

// Puts the element table back as slot `index` holds it; the slot keeps its
// snapshot. 4 leaves the table as it was.
std::int32_t restore_snapshot(Engine& e, std::int32_t index) {
    // A whole new table: what plays stops, as it does with the render file.
    trvStopWave();
    discard_rendered_mix(e);
    UndoSlot slot;
    {
        platform::memory::Locked locked{e.undo.slots};
        slot = slots_of(e.undo, locked)[index];
    }
    snapshot::MixEdit edit(e);
    platform::Handle table = e.model.element_table ? platform::memory::resize(e.model.element_table, slot.size)
                                                   : platform::memory::alloc(slot.size);
    if (!table) return err_memory;
    e.model.element_table = table;
    {
        platform::memory::Locked from{slot.snapshot};
        platform::memory::Locked to{table};
        std::memcpy(to.data(), from.data(), slot.size);
    }
    e.model.changed_begin = slot.mix_begin;
    e.model.changed_end = slot.mix_end;
    e.model.mix_changed = 1;
    return ok;
}

std::int32_t undo(Engine& e) {
    UndoStore& store = e.undo;
    if (store.current < 0) return ok;
    if (store.current == store.top) {
        // Save the present state so a redo can bring it back. An empty mix
        // has nothing to save: the undo goes ahead without a redo step.
        std::int32_t error = take_snapshot(e);
        if (error == err_memory) return error;
        if (error == ok) --store.current;
    }
    if (std::int32_t error = restore_snapshot(e, store.current)) return error;
    store.next_redo = store.current + 1;
    --store.current;
    return ok;
}

std::int32_t redo(Engine& e) {
    UndoStore& store = e.undo;
    if (store.next_redo > store.top) return ok;
    if (std::int32_t error = restore_snapshot(e, store.next_redo)) return error;
    store.current = store.next_redo - 1;
    ++store.next_redo;
    return ok;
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
    platform::Handle slots = platform::memory::alloc(slot_capacity(level) * sizeof(UndoSlot));
    if (!slots) return store.level;
    free_undo_store(engine());
    store.slots = slots;
    store.level = level;
    return level;
}

// Frees every snapshot and the slot array; the next snapshot makes a new
// store at the same level.
void trvResetUndoRedo(void) {
    UndoStore& store = engine().undo;
    std::uint32_t level = store.level;
    free_undo_store(engine());
    store.level = level;
}

std::int32_t trvPrepareUndo(void) {
    Engine& e = engine();
    if (e.undo.level == 0) return ok;
    if (!e.model.element_table) return err_no_element;
    if (!e.undo.slots) {
        e.undo.slots = platform::memory::alloc(slot_capacity(e.undo.level) * sizeof(UndoSlot));
        if (!e.undo.slots) return err_memory;
    }
    return take_snapshot(e);
}

std::int32_t trvUndoRedo(std::int32_t direction) {
    Engine& e = engine();
    if (!e.undo.slots) return no_undo_store;
    return direction ? redo(e) : undo(e);
}

std::uint32_t trvUndoRedoStatus(void) {
    const UndoStore& store = engine().undo;
    if (!store.slots) return 0;
    std::uint32_t status = 0;
    if (store.current > -1) status |= 1;
    if (store.top + 1 > store.next_redo) status |= 2;
    return status;
}
