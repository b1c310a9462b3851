#pragma once

// The per-track arrays the program owns and hands to the engine after every
// change: output port, level, balance and enable of each of its 128 tracks,
// and the names the grid shows in the track headers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

// One track as its dialog shows it.
struct TrackValues {
    static constexpr std::size_t name_length = 10;
    static constexpr std::uint8_t ports = 4;  // A to D
    static constexpr std::uint8_t unity = 128;
    std::string name;
    std::uint8_t port = 0;
    std::uint8_t volume = unity;
    std::uint8_t balance = unity / 2;
    bool enabled = true;
    bool operator==(const TrackValues&) const = default;
};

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
    TrackValues track(std::size_t track) const;
    // Values out of range are brought into it and the name is cut to its
    // length, so the engine never sees a port or level it cannot take.
    void set_track(std::size_t track, const TrackValues& values);
    bool operator==(const TrackSettings&) const = default;
};

}  // namespace core
