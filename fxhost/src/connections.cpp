// Plug-in names and marks, the per-track tables and the connection of tracks
// to plug-in instances.

#include <algorithm>
#include <cstring>

#include "host_state.h"
#include "trvfx32.h"

namespace fxhost {
namespace {

// Name reported for a slot with no loaded plug-in.
constexpr std::string_view unknown_name = "XXXXXX";
// Sizes taken from the shared info block, so copies match the fields plug-ins fill.
constexpr std::size_t name_size = sizeof(TrvFxInfo::name);
constexpr std::size_t mark_size = sizeof(TrvFxInfo::mark);

// TRVFXLOCK reserves the plug-in's lowest free instance and reports it
// through the info block.
std::uint16_t lock_instance(Slot& slot) {
    // The call writes its answer into the info block, so the read has to follow it.
    slot.entry.lock();
    return slot.info.locked_instance;
}

void set_connection(Slot& slot, std::uint8_t track, std::uint16_t instance) {
    // The table holds one byte per track, so only the instance's low 8 bits are kept.
    slot.connection[track] = static_cast<std::uint8_t>(instance & 0xFF);
}

// A track without an instance cannot stay active: a later instance would run
// without having been started.
void forget_connection(Slot& slot, std::uint8_t track) {
    slot.connection[track] = none;
    slot.active[track] = 0;
}

std::uint16_t connect(Slot& slot, std::uint8_t track) {
    // An already connected track keeps its instance instead of reserving another.
    if (slot.connected(track)) return slot.connection[track];
    std::uint16_t instance = lock_instance(slot);
    set_connection(slot, track, instance);
    return instance;
}

// Reserves instances until the wanted one (or none) comes back, then gives
// back the others reserved on the way.
std::uint16_t connect_to(Slot& slot, std::uint8_t track, std::uint16_t wanted) {
    if (slot.connected(track)) return slot.connection[track];
    // Instances reserved on the way, at most one per instance a plug-in has.
    std::array<std::uint16_t, instances_per_plugin> passed{};
    std::size_t passed_count = 0;
    std::uint16_t instance = lock_instance(slot);
    while (instance != wanted && instance != no_instance) {
        if (passed_count == passed.size()) {  // more instances than a plug-in has
            // The extra instance is given back at once, and the track ends up with no_instance
            // stored.
            slot.entry.reset(instance);
            instance = no_instance;
            break;
        }
        passed[passed_count++] = instance;
        instance = lock_instance(slot);
    }
    set_connection(slot, track, instance);
    // Given back only after the loop: releasing one earlier would let the next lock return it
    // again, since a lock takes the lowest free instance.
    for (std::uint16_t other : std::span(passed).first(passed_count)) slot.entry.reset(other);
    return instance;
}

void release_all(Slot& slot) {
    // Every connected track's instance is reset and its connection forgotten, leaving the slot
    // with no connections.
    for (std::size_t track = 0; track < track_count; ++track) {
        auto t = static_cast<std::uint8_t>(track);
        if (!slot.connected(t)) continue;
        slot.entry.reset(slot.instance(t));
        forget_connection(slot, t);
    }
}

// Counts use their low 16 bits and are capped at the track count; e.g. 0x10005 copies 5 entries.
std::size_t table_count(std::uint32_t count) { return std::min<std::size_t>(low16(count), track_count); }

// Copies the first entries of a slot's table; a slot that does not exist
// reads as "none" throughout.
void copy_table_out(const Slot* slot, const TrackTable Slot::*table, std::uint8_t* out, std::uint32_t count) {
    // Without a host nothing is written, not even the none fill.
    if (!host() || !out) return;
    std::size_t n = table_count(count);
    if (slot)
        std::copy_n((slot->*table).begin(), n, out);
    else
        std::fill_n(out, n, none);
}

void copy_table_in(Slot* slot, TrackTable Slot::*table, const std::uint8_t* in, std::uint32_t count) {
    // A missing slot or buffer leaves the table unchanged.
    if (slot && in) std::copy_n(in, table_count(count), (slot->*table).begin());
}

}  // namespace
}  // namespace fxhost

using namespace fxhost;

// 0 before initialisation.
std::int32_t trvFXGetNumber(void) { return host() ? host()->count : 0; }

void trvFXGetName(std::uint32_t plugin, char* name_out) {
    if (!name_out) return;
    const Slot* slot = loaded_slot(plugin);
    std::string_view name =
        slot ? std::string_view(slot->info.name, strnlen(slot->info.name, name_size)) : unknown_name;
    copy_text(std::span(name_out, name_size), name);
}

void trvFXGetMark(std::uint32_t plugin, std::uint8_t* mark_out) {
    if (!mark_out) return;
    const Slot* slot = loaded_slot(plugin);
    if (slot)
        std::memcpy(mark_out, slot->info.mark, mark_size);
    else
        std::fill_n(mark_out, mark_size, 0);
}

std::int32_t trvFXGetTrackStatus(std::uint32_t plugin, std::uint32_t track) {
    const Slot* slot = table_slot(plugin);
    auto t = track_of(track);
    // 0 for an unknown slot or track.
    return slot && t ? slot->insertion_point[*t] : 0;
}

void trvFXSetTrackStatus(std::uint32_t plugin, std::uint32_t track, std::uint32_t value) {
    Slot* slot = table_slot(plugin);
    auto t = track_of(track);
    // Only the low 8 bits of the value are stored.
    if (slot && t) slot->insertion_point[*t] = static_cast<std::uint8_t>(value & 0xFF);
}

void trvFXGetTrackOrder(std::uint32_t track, std::uint8_t* order_out) {
    HostState* h = host();
    if (!h || !order_out) return;
    auto t = track_of(track);
    // Entry i is slot i's chain position for the track; an invalid track reads as none in every
    // entry.
    for (std::size_t i = 0; i < max_plugins; ++i) order_out[i] = t ? h->slots[i].order[*t] : none;
}

void trvFXSetTrackOrder(std::uint32_t track, const std::uint8_t* order) {
    HostState* h = host();
    auto t = track_of(track);
    if (!h || !t || !order) return;
    // Writes max_plugins entries, so order must hold that many bytes.
    for (std::size_t i = 0; i < max_plugins; ++i) h->slots[i].order[*t] = order[i];
}

void trvFXGetOrder(std::uint32_t plugin, std::uint8_t* out, std::uint32_t count) {
    copy_table_out(table_slot(plugin), &Slot::order, out, count);
}

void trvFXSetOrder(std::uint32_t plugin, const std::uint8_t* in, std::uint32_t count) {
    copy_table_in(table_slot(plugin), &Slot::order, in, count);
}

void trvFXGetConnect(std::uint32_t plugin, std::uint8_t* out, std::uint32_t count) {
    copy_table_out(table_slot(plugin), &Slot::connection, out, count);
}

void trvFXSetConnect(std::uint32_t plugin, const std::uint8_t* in, std::uint32_t count) {
    Slot* slot = loaded_slot(plugin);
    if (!slot || !in) return;
    // Existing connections are released before the table is applied, so the result follows the
    // table instead of adding to it.
    release_all(*slot);
    std::size_t n = table_count(count);
    for (std::size_t track = 0; track < n; ++track)
        if (in[track] != none) connect_to(*slot, static_cast<std::uint8_t>(track), in[track]);
}

std::int32_t trvFXIsTrackConnected(std::uint32_t track, std::uint32_t plugin) {
    return connection_of(track, plugin) ? 1 : 0;
}

std::int32_t trvFXGetSet(std::uint32_t track, std::uint32_t plugin) {
    // -1 tells an uninitialised host apart from a valid slot's none.
    if (!host()) return -1;
    const Slot* slot = table_slot(plugin);
    auto t = track_of(track);
    return slot && t ? slot->connection[*t] : none;
}

std::int32_t trvFXConnect(std::uint32_t track, std::uint32_t plugin) {
    if (!host()) return -1;
    Slot* slot = loaded_slot(plugin);
    auto t = track_of(track);
    // no_instance when the slot or track is invalid; otherwise the track's instance, which is
    // itself no_instance when none was free.
    return slot && t ? connect(*slot, *t) : no_instance;
}

std::int32_t trvFXConnectToSet(std::uint32_t track, std::uint32_t plugin, std::uint32_t wanted_instance) {
    // Without a host this returns 0, where trvFXConnect returns -1.
    if (!host()) return 0;
    Slot* slot = loaded_slot(plugin);
    auto t = track_of(track);
    return slot && t ? connect_to(*slot, *t, low16(wanted_instance)) : no_instance;
}

void trvFXDisconnect(std::uint32_t track, std::uint32_t plugin) {
    auto connection = connection_of(track, plugin);
    if (!connection) return;
    // The instance is reset and its dialog closed before the connection is forgotten, which also
    // clears the track's active flag.
    connection->slot.entry.reset(connection->instance());
    connection->slot.entry.dialog_close(connection->instance());
    forget_connection(connection->slot, connection->track);
}
