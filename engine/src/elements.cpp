#include <algorithm>

#include "engine.h"
#include "platform/memory.h"

namespace trv {
namespace {

constexpr std::uint32_t natural_ratio = 1000;

std::uint32_t timeline_end(const TrvElemRecord& element) {
    return element.stretch_ratio == natural_ratio ? element.end : element.real_end;
}

// Calls fn(record, index) for each element while it returns true; no mutex.
template <class Fn>
void walk_elements(Fn&& fn) {
    Engine& e = engine();
    platform::memory::Locked table{e.element_table};
    if (!table) return;
    auto* records = table.as<TrvElemRecord>();
    std::uint32_t count = element_count(e);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!fn(records[i], static_cast<std::int32_t>(i))) return;
}

std::int32_t find_on_track(std::uint32_t track, std::uint32_t position, bool last) {
    std::int32_t found = -1;
    walk_elements([&](const TrvElemRecord& element, std::int32_t index) {
        if (element.track != (track & 0xFFFF) || position < element.start || position >= timeline_end(element))
            return true;
        found = index;
        return last;
    });
    return found;
}

}  // namespace

std::uint32_t element_count(const Engine& e) {
    return static_cast<std::uint32_t>(platform::memory::size(e.element_table) / sizeof(TrvElemRecord));
}

void free_element_table(Engine& e) {
    if (e.element_table) platform::memory::free(e.element_table);
    e.element_table = 0;
}

void widen_changed_range(Engine& e, std::uint32_t begin, std::uint32_t end) {
    e.changed_begin = std::min(e.changed_begin, begin);
    e.changed_end = std::max(e.changed_end, end);
}

void reset_changed_range(Engine& e) {
    e.changed_begin = 0xFFFFFFFF;
    e.changed_end = 0;
}

void mark_whole_mix_changed(Engine& e) {
    e.changed_begin = trvBegOfTrackPos();
    e.changed_end = trvEndOfTrackPos();
}

}  // namespace trv

using namespace trv;

void trvEnumElem(TrvEnumElemProc callback, std::intptr_t user) {
    Engine& e = engine();
    if (!callback || !e.element_table) return;
    std::lock_guard lock(e.element_mutex);
    platform::memory::Locked table{e.element_table};
    if (!table) return;
    auto* records = table.as<TrvElemRecord>();
    std::uint32_t count = element_count(e);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!callback(&records[i], static_cast<std::int32_t>(i), user)) break;
}

std::int32_t trvGetElemNumb(void) { return static_cast<std::int32_t>(element_count(engine())); }

std::int32_t trvGetElemInfo(TrvElemRecord* destination, std::int32_t index) {
    Engine& e = engine();
    if (!e.element_table) return err_no_element;
    if (!destination || index < 0 || static_cast<std::uint32_t>(index) >= element_count(e)) return err_element_not_found;
    platform::memory::Locked table{e.element_table};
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
    std::uint64_t length = element->end - element->start;
    element->real_end = element->start + static_cast<std::uint32_t>(length * element->stretch_ratio / natural_ratio);
}

std::uint32_t trvBegOfTrackPos(void) {
    std::uint32_t begin = 0xFFFFFFFF;
    walk_elements([&](const TrvElemRecord& element, std::int32_t) {
        begin = std::min(begin, element.start);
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

std::uint32_t trvIsMixChanged(void) { return engine().mix_changed; }

std::int32_t trvIsMixOK(void) {
    const Engine& e = engine();
    return e.changed_begin >= e.changed_end ? 1 : 0;
}
