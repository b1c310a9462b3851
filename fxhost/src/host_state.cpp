/*
 * Keeps the one host state in a lazily built optional and turns raw 32-bit call arguments into
 * checked track numbers, slots and connections; every lookup gives nothing while the host is
 * uninitialised or a number is out of range.
 */
#include "host_state.h"

#include <algorithm>
#include <optional>

namespace fxhost {
namespace {

std::optional<HostState>& state() {
    static std::optional<HostState> s;
    return s;
}

}  // namespace

HostState* host() { return state() ? &*state() : nullptr; }

// Emplacing over an existing state first destroys it, which unloads its plug-in libraries.
HostState& create_host() { return state().emplace(); }

void destroy_host() { state().reset(); }

std::optional<std::uint8_t> track_of(std::uint32_t track) {
    std::uint16_t number = low16(track);
    if (number >= track_count) return std::nullopt;
    return static_cast<std::uint8_t>(number);
}

Slot* table_slot(std::uint32_t plugin) {
    HostState* h = host();
    std::uint16_t number = low16(plugin);
    // Only the low word counts, so 0x10005 selects slot 5.
    return h && number < max_plugins ? &h->slots[number] : nullptr;
}

Slot* loaded_slot(std::uint32_t plugin) {
    Slot* slot = table_slot(plugin);
    return slot && slot->loaded() ? slot : nullptr;
}

std::optional<Connection> connection_of(std::uint32_t track, std::uint32_t plugin) {
    Slot* slot = loaded_slot(plugin);
    auto t = track_of(track);
    if (!slot || !t || !slot->connected(*t)) return std::nullopt;
    return Connection{*slot, *t};
}

void copy_text(std::span<char> field, std::string_view text) {
    if (field.empty()) return;
    std::size_t length = std::min(text.size(), field.size() - 1);
    // With a 4-byte field, "abcdef" becomes "abc" followed by one zero byte.
    std::ranges::fill(std::ranges::copy(text.substr(0, length), field.begin()).out, field.end(), '\0');
}

std::string_view text_of(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace fxhost
