#pragma once

// Deterministic synthesis of the demo's instruments: each is one four-bar
// loop (8 s at 120 beats per minute) in A minor, Am F C G.

#include <cstdint>
#include <vector>

namespace kvmix::synth {

inline constexpr std::uint32_t rate = 44100;
inline constexpr std::uint32_t loop_ms = 8000;

struct Frame {
    float left = 0;
    float right = 0;
};
using Buffer = std::vector<Frame>;

Buffer drums();  // sine kick, noise snare and hats
Buffer bass();   // eighth notes on the chord roots
Buffer pad();    // detuned chords, slow attack
Buffer lead();   // a quarter-note melody with vibrato

// A sine tone, the same on both channels.
Buffer tone(double frequency, std::uint32_t milliseconds);

// Interleaved 16-bit stereo, scaled so that the loudest sample reaches
// `peak` (0..1) of full scale.
std::vector<std::int16_t> to_pcm16(const Buffer& buffer, double peak);

}  // namespace kvmix::synth
