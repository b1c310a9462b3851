/*
 * Keeps the mix's elements as one flat array of TrvElemRecord in a single memory block,
 * e.model.element_table, whose element count is taken from the block size rather than stored.
 * Adding grows the block by one record, and deleting copies the survivors into a new, smaller
 * block. Each edit widens the changed range [changed_begin, changed_end) and sets mix_changed, and
 * trvIsMixOK reports 1 while that range is empty. The public editing calls hold a
 * snapshot::MixEdit for their duration; walk_elements takes no such guard. An element with
 * trv_flag_locked refuses update and delete but not trvSetElemFlags.
 */
#include "elements.h"

#include <algorithm>
#include <cstring>

#include "engine.h"
#include "platform/atoms.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "render.h"
#include "sounds.h"

namespace trv {
namespace {

// Stretch ratios are in thousandths, so 1000 means unstretched; at 1500 an element of 4000 ms
// occupies 6000 ms.
constexpr std::uint32_t natural_ratio = 1000;

std::uint32_t timeline_end(const TrvElemRecord& element) {
    // Unstretched elements end at `end`; stretched ones end at the real_end that trvCalcRealEnd
    // derives.
    return element.stretch_ratio == natural_ratio ? element.end : element.real_end;
}

// Calls fn(record, index) for each element while it returns true; no mutex.
template <class Fn>
void walk_elements(Fn&& fn) {
    Engine& e = engine();
    // With no table, or a lock that fails, fn is never called.
    platform::memory::Locked table{e.model.element_table};
    if (!table) return;
    auto* records = table.as<TrvElemRecord>();
    std::uint32_t count = element_count(e);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!fn(records[i], static_cast<std::int32_t>(i))) return;
}

// Index check shared by update, flags and delete.
std::int32_t check_index(const Engine& e, std::int32_t index) {
    // A missing table gives err_no_element, which callers can tell apart from an index out of
    // range.
    if (!e.model.element_table) return err_no_element;
    return index < 0 || static_cast<std::uint32_t>(index) >= element_count(e) ? err_element_not_found : ok;
}

void recompute_end(TrvElemRecord& element) {
    // Any `end` the caller passed is replaced by one derived from the sound span: start 5000,
    // begin_in_sound 1000 and end_in_sound 3000 give end 7000.
    element.end = element.start + (element.end_in_sound - element.begin_in_sound);
}

void clear_runtime_on_entry(TrvElemRecord& element) {
    element.file = 0;
    element.runtime76 = 0;
    element.stretch_state = 0;
    element.runtime82 = 0;
    // real_end is computed from the current end, so callers run recompute_end first.
    trvCalcRealEnd(&element);
}

void widen_and_mark(Engine& e, const TrvElemRecord& element) {
    widen_changed_range(e, element.start, element.end);
    e.model.mix_changed = 1;
}

// Deletes the elements for which doomed(element, index) holds, all or none:
// 36 when one of them is locked, 4 when the smaller table cannot be made.
// An emptied table is freed together with the rendered mix.
template <class Doomed>
std::int32_t delete_elements(Engine& e, Doomed doomed) {
    snapshot::MixEdit edit(e);
    const std::uint32_t count = element_count(e);
    std::uint32_t deleted = 0;
    bool locked = false;
    walk_elements([&](const TrvElemRecord& element, std::int32_t index) {
        if (!doomed(element, index)) return true;
        // Returning false stops the walk at the first doomed element that is locked, so locked is
        // true only when such an element exists, and then nothing is deleted.
        locked = element.flags & trv_flag_locked;
        ++deleted;
        return !locked;
    });
    if (locked) return err_element_locked;
    if (deleted == 0) return ok;
    const std::uint32_t kept = count - deleted;
    // When every element goes, no block is allocated and the table handle becomes 0.
    platform::Handle smaller = kept ? platform::memory::alloc(std::size_t{kept} * sizeof(TrvElemRecord)) : 0;
    if (kept && !smaller) return err_memory;
    {
        // On an allocation failure the function has already returned, so the original table is
        // untouched.
        platform::memory::Locked from{e.model.element_table};
        platform::memory::Locked to{smaller};
        auto* next_kept = to.as<TrvElemRecord>();
        for (std::uint32_t i = 0; i < count; ++i) {
            TrvElemRecord& element = from.as<TrvElemRecord>()[i];
            // doomed is evaluated a second time here, so it must give the same answer as in the
            // counting walk; both callers' predicates depend only on the index or the sound
            // handle.
            if (!doomed(element, static_cast<std::int32_t>(i))) {
                *next_kept++ = element;
                continue;
            }
            // The changed range is widened only when something survives; an emptied mix is reset
            // and its render discarded instead.
            if (kept) widen_and_mark(e, element);
        }
    }
    free_element_table(e);
    e.model.element_table = smaller;
    if (!kept) {
        reset_changed_range(e);
        discard_rendered_mix(e);
    }
    return ok;
}

std::int32_t find_on_track(std::uint32_t track, std::uint32_t position, bool last) {
    std::int32_t found = -1;
    walk_elements([&](const TrvElemRecord& element, std::int32_t index) {
        // The track is compared in its low 16 bits, and positions are half-open: [start,
        // timeline_end).
        if (element.track != (track & 0xFFFF) || position < element.start || position >= timeline_end(element))
            return true;
        found = index;
        // With last false the walk stops at the lowest matching index; with last true it
        // continues, leaving the highest.
        return last;
    });
    return found;
}

}  // namespace

std::uint32_t element_count(const Engine& e) {
    return static_cast<std::uint32_t>(platform::memory::size(e.model.element_table) / sizeof(TrvElemRecord));
}

void free_element_table(Engine& e) {
    if (e.model.element_table) platform::memory::free(e.model.element_table);
    e.model.element_table = 0;
}

void widen_changed_range(Engine& e, std::uint32_t begin, std::uint32_t end) {
    e.model.changed_begin = std::min(e.model.changed_begin, begin);
    e.model.changed_end = std::max(e.model.changed_end, end);
}

void reset_changed_range(Engine& e) {
    // An empty range (begin above end) makes the next widen set both bounds, and makes trvIsMixOK
    // return 1.
    e.model.changed_begin = 0xFFFFFFFF;
    e.model.changed_end = 0;
}

void mark_whole_mix_changed(Engine& e) {
    // With no elements this yields begin 0xFFFFFFFF and end 0, again an empty range.
    e.model.changed_begin = trvBegOfTrackPos();
    e.model.changed_end = trvEndOfTrackPos();
}

std::int32_t delete_sound_elements(Engine& e, platform::Handle sound) {
    return delete_elements(e, [sound](const TrvElemRecord& element, std::int32_t) { return element.sound == sound; });
}

}  // namespace trv

using namespace trv;

void trvEnumElem(TrvEnumElemProc callback, std::intptr_t user) {
    Engine& e = engine();
    if (!callback || !e.model.element_table) return;
    // Unlike walk_elements, this enumeration holds MixEdit while the callback runs; a false return
    // stops it.
    snapshot::MixEdit edit(e);
    platform::memory::Locked table{e.model.element_table};
    if (!table) return;
    auto* records = table.as<TrvElemRecord>();
    std::uint32_t count = element_count(e);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!callback(&records[i], static_cast<std::int32_t>(i), user)) break;
}

std::int32_t trvGetElemNumb(void) { return static_cast<std::int32_t>(element_count(engine())); }

std::int32_t trvGetElemInfo(TrvElemRecord* destination, std::int32_t index) {
    Engine& e = engine();
    if (!e.model.element_table) return err_no_element;
    if (!destination || index < 0 || static_cast<std::uint32_t>(index) >= element_count(e)) return err_element_not_found;
    platform::memory::Locked table{e.model.element_table};
    if (!table) return err_no_element;
    *destination = table.as<TrvElemRecord>()[index];
    return ok;
}

std::int32_t trvGetElemIndex(std::uint32_t track, std::uint32_t position) {
    return find_on_track(track, position, false);
}

std::int32_t trvGetElemIndexTrack(std::uint32_t track, std::uint32_t position) {
    return find_on_track(track, position, true);
}

void trvCalcRealEnd(TrvElemRecord* element) {
    if (!element) return;
    // The product is formed in 64 bits: start 2000, end 6000 and ratio 1500 give real_end 2000 +
    // 4000 × 1500 / 1000 = 8000.
    std::uint64_t length = element->end - element->start;
    element->real_end = element->start + static_cast<std::uint32_t>(length * element->stretch_ratio / natural_ratio);
}

std::uint32_t trvBegOfTrackPos(void) {
    std::uint32_t begin = 0xFFFFFFFF;
    walk_elements([&](const TrvElemRecord& element, std::int32_t) {
        begin = std::min(begin, std::uint32_t{element.start});
        return true;
    });
    return begin;
}

std::uint32_t trvEndOfTrackPos(void) {
    std::uint32_t end = 0;
    walk_elements([&](const TrvElemRecord& element, std::int32_t) {
        end = std::max(end, timeline_end(element));
        return true;
    });
    return end;
}

std::uint32_t trvIsMixChanged(void) { return engine().model.mix_changed; }

std::int32_t trvIsMixOK(void) {
    const Engine& e = engine();
    return e.model.changed_begin >= e.model.changed_end ? 1 : 0;
}

std::int32_t trvInitEditElem(TrvElemRecord* element, std::uint32_t sound, std::int32_t keep_levels) {
    Engine& e = engine();
    if (!element) return 0;
    if (sound == 0) {
        // Sound 0 picks the first nonzero entry in e.model.sounds; the function returns 0 when
        // there is none or element is null.
        auto first = std::ranges::find_if(e.model.sounds, [](std::uint32_t s) { return s != 0; });
        if (first == e.model.sounds.end()) return 0;
        sound = *first;
    }
    // The length is rounded down to a multiple of 10 ms.
    std::uint32_t length = sound_duration_ms(sound) / 10 * 10;
    element->sound = sound;
    element->start = 0;
    element->end = length;
    element->begin_in_sound = 0;
    element->end_in_sound = length;
    // The two volume and pan breakpoints sit at one third and two thirds of the length in 10 ms
    // units, at least 10 ms each. Length 9000 gives 3000 and 6000; length 20 gives c = 2, so both
    // are 10.
    std::uint32_t c = length / 10;
    std::uint32_t second = std::max(c / 3 * 10, 10u);
    std::uint32_t third = std::max(c * 2 / 3 * 10, 10u);
    element->volume_time[0] = element->pan_time[0] = second;
    element->volume_time[1] = element->pan_time[1] = third;
    if (!keep_levels) {
        std::memset(element->volume_level, 128, sizeof element->volume_level);
        std::memset(element->pan_level, 64, sizeof element->pan_level);
    }
    element->track = 0;
    element->flags = 0;
    element->stretch_ratio = 1000;
    element->reserved46 = 0;
    element->stretch_mode = 0;
    element->user_data[0] = 0;
    element->fine_start = 0;
    element->fine_end = 0;
    element->file = 0;
    element->runtime76 = 0;
    element->stretch_state = 0;
    element->runtime82 = 0;
    // With stretch_ratio 1000, real_end equals end without calling trvCalcRealEnd.
    element->real_end = element->end;
    return 1;
}

std::int32_t trvAddElemDirect(TrvElemRecord element) {
    Engine& e = engine();
    snapshot::MixEdit edit(e);
    std::uint32_t count = element_count(e);
    std::size_t new_size = (std::size_t{count} + 1) * sizeof(TrvElemRecord);
    // resize keeps the existing records; on failure e.model.element_table is not overwritten.
    platform::Handle table = e.model.element_table ? platform::memory::resize(e.model.element_table, new_size)
                                                   : platform::memory::alloc(new_size);
    if (!table) return err_memory;
    e.model.element_table = table;
    // end is derived before widening so that the changed range uses it, and the runtime fields are
    // cleared afterwards so that real_end matches.
    recompute_end(element);
    widen_and_mark(e, element);
    clear_runtime_on_entry(element);
    platform::memory::Locked locked{table};
    // The new record goes at the old count, the last slot of the grown block.
    locked.as<TrvElemRecord>()[count] = element;
    return ok;
}

std::int32_t trvUpdateElemDirect(TrvElemRecord element, std::int32_t index, std::int32_t extend_changed_range) {
    Engine& e = engine();
    snapshot::MixEdit edit(e);
    if (std::int32_t error = check_index(e, index)) return error;
    platform::memory::Locked table{e.model.element_table};
    // This is a reference into the locked table; it is overwritten only after the lock check and
    // range updates.
    TrvElemRecord& old = table.as<TrvElemRecord>()[index];
    if (old.flags & trv_flag_locked) return err_element_locked;
    recompute_end(element);
    if (extend_changed_range) {
        // Both the old and the new span are widened, so the mix re-renders where the element left
        // and where it now lies.
        widen_and_mark(e, old);
        widen_and_mark(e, element);
    }
    // An update never stores the locked flag; only trvSetElemFlags can set it.
    element.flags &= static_cast<std::uint16_t>(~trv_flag_locked);
    clear_runtime_on_entry(element);
    old = element;
    return ok;
}

std::int32_t trvSetElemFlags(std::uint16_t flags, std::int32_t index) {
    Engine& e = engine();
    snapshot::MixEdit edit(e);
    if (std::int32_t error = check_index(e, index)) return error;
    platform::memory::Locked table{e.model.element_table};
    // The flags are written whole, and the lock flag does not block this; the changed range is
    // left alone.
    table.as<TrvElemRecord>()[index].flags = flags;
    return ok;
}

std::int32_t trvDelElem(std::int32_t index) {
    Engine& e = engine();
    // Checking first makes a bad index an error rather than a successful delete of nothing.
    if (std::int32_t error = check_index(e, index)) return error;
    return delete_elements(e, [index](const TrvElemRecord&, std::int32_t i) { return i == index; });
}

std::int32_t trvSearchElem(const char* sound_name, const TrvElemRecord* element) {
    // The name is only checked for being registered; the match compares the first
    // persistent_element_bytes of each record and returns the lowest index.
    if (!sound_name || !element || find_sound_by_name(sound_name) < 0) return -1;
    std::int32_t found = -1;
    walk_elements([&](const TrvElemRecord& candidate, std::int32_t index) {
        if (std::memcmp(&candidate, element, persistent_element_bytes) != 0) return true;
        found = index;
        return false;
    });
    return found;
}
