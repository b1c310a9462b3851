#pragma once

// The effect chains as a project keeps them: per loaded effect its name, the
// instance each of the first 128 tracks is connected to, the track's chain
// position of the effect, and the effect's own settings block ("FXS "); and
// per effect its mark and each track's insertion point ("FXST").
//
// Both chunks are parsed whole and checked before anything reaches the
// effects host, so a damaged chunk changes nothing. An effect the host does
// not have is skipped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace core {

struct EffectChain {
    static constexpr std::size_t tracks = 128;
    static constexpr std::size_t max_name = 23;  // the host's names fit 24 bytes with their end
    std::string name;
    std::vector<std::uint8_t> connections;  // instance per track, 255 none
    std::vector<std::uint8_t> order;        // chain position per track
    std::vector<std::byte> settings;        // the effect's settings block with its length
    bool operator==(const EffectChain&) const = default;
};

struct EffectStatus {
    static constexpr std::size_t mark_bytes = 16;
    std::array<std::byte, mark_bytes> mark{};
    std::vector<std::uint8_t> insertion;  // per track
    bool operator==(const EffectStatus&) const = default;
};

struct EffectChainsError {
    std::string message;
};

std::variant<std::vector<EffectChain>, EffectChainsError> parse_effect_chains(std::span<const std::byte> bytes);
std::variant<std::vector<EffectStatus>, EffectChainsError> parse_effect_states(std::span<const std::byte> bytes);
std::vector<std::byte> format_effect_chains(std::span<const EffectChain> chains);
std::vector<std::byte> format_effect_states(std::span<const EffectStatus> states);

// The loaded effect's name as the host reports it.
std::string effect_name(std::uint32_t slot);
// The slot of the loaded effect with this name, or nothing.
std::optional<std::uint32_t> effect_slot(std::string_view name);

// What the effects host holds now, for every loaded effect.
std::vector<EffectChain> capture_effect_chains();
std::vector<EffectStatus> capture_effect_states();
// Every loaded effect is first disconnected from every track; then each
// chain of an effect the host has is connected, ordered and given its
// settings, each status of an effect the host has (found by its mark) set.
void apply_effect_chains(std::span<const EffectChain> chains);
void apply_effect_states(std::span<const EffectStatus> states);

}  // namespace core

namespace core {

// Per track (0 to 127), the names of the effects connected to it in chain
// order; tracks without effects are left out.
struct TrackChain {
    std::size_t track = 0;
    std::vector<std::string> effects;
};
std::vector<TrackChain> chains_by_track(std::span<const EffectChain> chains);

}  // namespace core
