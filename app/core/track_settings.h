#pragma once

// The per-track arrays the program owns and hands to the engine after every
// change: output port, level, balance and enable of each of its 128 tracks,
// and the names the grid shows in the track headers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

struct TrackSettings {
    static constexpr std::size_t count = 128;
    std::array<std::uint8_t, count> port{};
    std::array<std::uint8_t, count> volume{};
    std::array<std::uint8_t, count> balance{};
    std::array<std::uint8_t, count> enabled{};
    std::array<std::string, count> names;

    // Port 0, level 128, balance 64 (centre), enabled, named "Track 001" on.
    static TrackSettings defaults();
    static std::string default_name(std::size_t track);
    void apply() const;
    bool operator==(const TrackSettings&) const = default;
};

}  // namespace core
