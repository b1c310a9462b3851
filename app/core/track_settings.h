#pragma once

// The per-track arrays the program owns and hands to the engine after every
// change: output port, level, balance and enable of each of its 128 tracks.

#include <array>
#include <cstddef>
#include <cstdint>

namespace core {

struct TrackSettings {
    static constexpr std::size_t count = 128;
    std::array<std::uint8_t, count> port{};
    std::array<std::uint8_t, count> volume{};
    std::array<std::uint8_t, count> balance{};
    std::array<std::uint8_t, count> enabled{};

    // Port 0, level 128, balance 64 (centre), enabled.
    static TrackSettings defaults();
    void apply() const;
};

}  // namespace core
