/*
 * Moves effect-chain setups between the plug-in host and two byte chunks. "FXS " holds each
 * effect's name, per-track connection and order tables and a length-prefixed settings block;
 * "FXST" holds each effect's mark and per-track insertion states. The parse and format functions
 * turn chunks into EffectChain and EffectStatus lists and back. The capture functions read the
 * loaded effects through the trvFX calls, and the apply functions push lists back, matching chains
 * to slots by name and states by mark. chains_by_track regroups chains into an effect order for
 * each track.
 */
#include "core/effect_chains.h"

#include <algorithm>
#include <cstring>

#include "core/byte_io.h"
#include "platform/mmio.h"
#include "trvfx32.h"

namespace core {
namespace {

namespace mmio = platform::mmio;

constexpr std::size_t max_effects = 16;  // the host's plug-in slots
// A connection entry holding this value means the effect is off that track.
constexpr std::uint8_t no_connection = 255;

// A negative count from the host is treated as no effects loaded.
std::size_t loaded_count() { return static_cast<std::size_t>(std::max(trvFXGetNumber(), 0)); }

bool valid_name(std::string_view name) {
    // Rejects empty names, names longer than max_name and any name with an embedded zero byte.
    return !name.empty() && name.size() <= EffectChain::max_name && name.find('\0') == std::string_view::npos;
}

// A per-track table: its count (at most 128), then the bytes.
std::vector<std::uint8_t> track_table(ByteReader& r, std::size_t count) {
    std::vector<std::uint8_t> table(count);
    // On a short read fill() leaves the zeros and the reader stays failed; callers check ok()
    // afterwards.
    r.fill(table);
    return table;
}

std::optional<std::size_t> checked_count(ByteReader& r, std::size_t most) {
    // A failed read yields 0, so only the ok() check tells a short buffer from a real zero count.
    const std::size_t count = r.u16();
    if (!r.ok() || count > most) return std::nullopt;
    return count;
}

EffectChainsError damaged(std::string_view chunk, std::string_view what) {
    return {"The effect chains (\"" + std::string(chunk) + "\") cannot be read: " + std::string(what) + "."};
}

std::optional<EffectChain> read_chain(ByteReader& r) {
    EffectChain chain;
    const std::size_t name_length = r.u16();
    // A zero-length name is rejected here, before any bytes are taken.
    if (!r.ok() || name_length == 0 || name_length > EffectChain::max_name) return std::nullopt;
    auto name = r.bytes(name_length);
    chain.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    if (!r.ok() || !valid_name(chain.name)) return std::nullopt;
    const auto tracks = checked_count(r, EffectChain::tracks);
    if (!tracks) return std::nullopt;
    chain.connections = track_table(r, *tracks);
    chain.order = track_table(r, *tracks);
    const std::size_t settings_length = r.u16();
    // This check also catches a short read in either track table above, because a failed reader
    // stays failed.
    if (!r.ok()) return std::nullopt;
    // The settings block keeps its own length in front, as the effect reads it.
    ByteWriter settings;
    // Re-adding the u16 prefix makes chain.settings the exact bytes that format_effect_chains
    // writes after the tables. For example, 3 settings bytes are stored as 03 00 plus those 3
    // bytes, 5 in all.
    settings.u16(static_cast<std::uint16_t>(settings_length));
    settings.bytes(r.bytes(settings_length));
    if (!r.ok()) return std::nullopt;
    chain.settings = settings.take();
    return chain;
}

// The memory file's bytes after `write` wrote into it.
template <class Write>
std::vector<std::byte> written_to_memory(Write&& write) {
    // Yields an empty vector when the memory file cannot be made or its contents cannot be read.
    // The file is closed only after its bytes are taken.
    const mmio::Opened file = mmio::create_memory();
    if (file.error != mmio::Error::None) return {};
    write(file.handle);
    auto bytes = mmio::contents(file.handle);
    mmio::close(file.handle);
    return bytes.value_or(std::vector<std::byte>{});
}

void load_settings(std::uint32_t slot, std::span<const std::byte> settings) {
    const mmio::Opened file = mmio::create_memory();
    if (file.error != mmio::Error::None) return;
    // Rewinding to 0 lets the host read the settings from their first byte. A short write or a
    // failed seek skips the load, but the file is still closed.
    if (mmio::write(file.handle, settings) == static_cast<std::int64_t>(settings.size()) &&
        mmio::seek(file.handle, 0, mmio::Origin::Begin) == 0)
        trvFXLoadRiff(slot, "", file.handle);
    mmio::close(file.handle);
}

std::vector<std::uint8_t> table_of(std::size_t size, void (*get)(std::uint32_t, std::uint8_t*, std::uint32_t),
                                   std::uint32_t slot) {
    // The caller sets the size, and the same size is passed to the getter as the buffer limit.
    std::vector<std::uint8_t> table(size);
    get(slot, table.data(), static_cast<std::uint32_t>(size));
    return table;
}

}  // namespace

std::variant<std::vector<EffectChain>, EffectChainsError> parse_effect_chains(std::span<const std::byte> bytes) {
    ByteReader r(bytes);
    const auto count = checked_count(r, max_effects);
    // A count above max_effects rejects the whole chunk, and so does any damaged chain; no partial
    // list is returned.
    if (!count) return damaged("FXS ", "too many effects");
    std::vector<EffectChain> chains;
    for (std::size_t i = 0; i < *count; ++i) {
        auto chain = read_chain(r);
        // Effects are numbered from 1 in the message.
        if (!chain) return damaged("FXS ", "effect " + std::to_string(i + 1) + " is damaged");
        chains.push_back(std::move(*chain));
    }
    return chains;
}

std::variant<std::vector<EffectStatus>, EffectChainsError> parse_effect_states(std::span<const std::byte> bytes) {
    ByteReader r(bytes);
    const auto count = checked_count(r, max_effects);
    if (!count) return damaged("FXST", "too many effects");
    std::vector<EffectStatus> states(*count);
    for (EffectStatus& status : states) {
        auto mark = r.bytes(EffectStatus::mark_bytes);
        // On a short read the mark stays zeroed, and the failure surfaces at the count check or
        // ok() below.
        if (r.ok()) std::ranges::copy(mark, status.mark.begin());
        const auto tracks = checked_count(r, EffectChain::tracks);
        if (!tracks) return damaged("FXST", "a count is out of range");
        status.insertion = track_table(r, *tracks);
        if (!r.ok()) return damaged("FXST", "it ends early");
    }
    return states;
}

std::vector<std::byte> format_effect_chains(std::span<const EffectChain> chains) {
    ByteWriter w;
    // The casts cut sizes to 16 bits. The layout mirrors parse_effect_chains, except that order is
    // written without its own count and settings already carries its length prefix.
    w.u16(static_cast<std::uint16_t>(chains.size()));
    for (const EffectChain& chain : chains) {
        w.u16(static_cast<std::uint16_t>(chain.name.size()));
        // The width equals the name's size, so text() neither pads nor cuts.
        w.text(chain.name, chain.name.size());
        w.u16(static_cast<std::uint16_t>(chain.connections.size()));
        w.bytes(std::span<const std::uint8_t>(chain.connections));
        w.bytes(std::span<const std::uint8_t>(chain.order));
        w.bytes(chain.settings);
    }
    return w.take();
}

std::vector<std::byte> format_effect_states(std::span<const EffectStatus> states) {
    ByteWriter w;
    w.u16(static_cast<std::uint16_t>(states.size()));
    for (const EffectStatus& status : states) {
        w.bytes(status.mark);
        w.u16(static_cast<std::uint16_t>(status.insertion.size()));
        w.bytes(std::span<const std::uint8_t>(status.insertion));
    }
    return w.take();
}

std::string effect_name(std::uint32_t slot) {
    // The buffer starts zeroed, so the name ends at the first zero byte.
    std::array<char, 32> name{};
    trvFXGetName(slot, name.data());
    return name.data();
}

std::optional<std::uint32_t> effect_slot(std::string_view name) {
    // When names repeat, the first slot with a matching name wins.
    for (std::uint32_t slot = 0; slot < loaded_count(); ++slot)
        if (effect_name(slot) == name) return slot;
    return std::nullopt;
}

std::vector<EffectChain> capture_effect_chains() {
    std::vector<EffectChain> chains;
    for (std::uint32_t slot = 0; slot < loaded_count(); ++slot) {
        EffectChain chain;
        chain.name = effect_name(slot);
        chain.connections = table_of(EffectChain::tracks, trvFXGetConnect, slot);
        chain.order = table_of(EffectChain::tracks, trvFXGetOrder, slot);
        // The host's RIFF writer fills a memory file with the settings; if that fails the block is
        // empty.
        chain.settings = written_to_memory([slot](std::uint32_t file) { trvFXSaveRiff(slot, "", file); });
        chains.push_back(std::move(chain));
    }
    return chains;
}

std::vector<EffectStatus> capture_effect_states() {
    std::vector<EffectStatus> states;
    for (std::uint32_t slot = 0; slot < loaded_count(); ++slot) {
        EffectStatus status;
        std::array<std::uint8_t, EffectStatus::mark_bytes> mark{};
        trvFXGetMark(slot, mark.data());
        std::ranges::copy(std::as_bytes(std::span(mark)), status.mark.begin());
        // There is one entry for every track, EffectChain::tracks in all.
        status.insertion.resize(EffectChain::tracks);
        for (std::uint32_t track = 0; track < EffectChain::tracks; ++track)
            status.insertion[track] = static_cast<std::uint8_t>(trvFXGetTrackStatus(slot, track));
        states.push_back(std::move(status));
    }
    return states;
}

void apply_effect_chains(std::span<const EffectChain> chains) {
    // Every loaded slot is first taken off all tracks, so an effect with no chain in the list ends
    // up unconnected.
    const std::vector<std::uint8_t> unconnected(EffectChain::tracks, no_connection);
    for (std::uint32_t slot = 0; slot < loaded_count(); ++slot)
        trvFXSetConnect(slot, unconnected.data(), static_cast<std::uint32_t>(unconnected.size()));
    for (const EffectChain& chain : chains) {
        const auto slot = effect_slot(chain.name);
        // Chains that name an effect which is not loaded are skipped.
        if (!slot) continue;
        // The length of connections sets how many entries the host takes from both tables.
        const auto tracks = static_cast<std::uint32_t>(chain.connections.size());
        trvFXSetConnect(*slot, chain.connections.data(), tracks);
        trvFXSetOrder(*slot, chain.order.data(), tracks);
        load_settings(*slot, chain.settings);
    }
}

void apply_effect_states(std::span<const EffectStatus> states) {
    for (std::uint32_t slot = 0; slot < loaded_count(); ++slot) {
        std::array<std::byte, EffectStatus::mark_bytes> mark{};
        trvFXGetMark(slot, reinterpret_cast<std::uint8_t*>(mark.data()));
        // The whole mark array must match. The first status with that mark is used, and slots with
        // no match keep their states.
        auto status = std::ranges::find(states, mark, &EffectStatus::mark);
        if (status == states.end()) continue;
        // Only as many tracks as the saved table holds are set; the rest are left as they were.
        for (std::uint32_t track = 0; track < status->insertion.size(); ++track)
            trvFXSetTrackStatus(slot, track, status->insertion[track]);
    }
}

}  // namespace core

namespace core {

std::vector<TrackChain> chains_by_track(std::span<const EffectChain> chains) {
    // The result holds only tracks with at least one connected effect, in track order.
    std::vector<TrackChain> tracks;
    for (std::size_t track = 0; track < EffectChain::tracks; ++track) {
        std::vector<const EffectChain*> on_track;
        for (const EffectChain& chain : chains)
            if (track < chain.connections.size() && chain.connections[track] != no_connection)
                on_track.push_back(&chain);
        if (on_track.empty()) continue;
        // The stable sort by this track's order entry keeps ties in input order. On track 0, A
        // with order 2 and B with order 1 give [B, A].
        std::ranges::stable_sort(on_track, {}, [track](const EffectChain* c) { return c->order[track]; });
        TrackChain entry{track, {}};
        for (const EffectChain* chain : on_track) entry.effects.push_back(chain->name);
        tracks.push_back(std::move(entry));
    }
    return tracks;
}

}  // namespace core
