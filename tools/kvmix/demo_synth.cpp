/*
 * Synthesises the demo loops from short mono voices. voice samples a lambda once per frame in time
 * order. place mixes a voice into a stereo Buffer at a frame offset with constant-power panning.
 * drums, bass, pad and lead lay their voices on a grid of 22050-frame beats. Noise starts from a
 * fixed seed, so every run yields the same samples, and to_pcm16 normalises a Buffer to
 * interleaved 16-bit samples.
 */
#include "demo_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace kvmix::synth {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;
// Half a second per beat at 44100 Hz is 22050 frames, so 16 beats give loop_frames 352800, the 8 s
// of loop_ms.
constexpr std::size_t frames_per_beat = rate / 2;
constexpr int beats_per_bar = 4;
constexpr int bars = 4;
constexpr std::size_t loop_frames = frames_per_beat * beats_per_bar * bars;

// Equal temperament from MIDI 69 at 440 Hz: note 57 gives 220 Hz and note 45 gives 110 Hz.
double note_frequency(int midi_note) { return 440.0 * std::pow(2.0, (midi_note - 69) / 12.0); }

// Linear attack, flat, linear release; 0 outside [0, length].
double attack_release(double t, double length, double attack, double release) {
    if (t < 0 || t > length) return 0;
    // For t 0.2 in a 2 s note with attack 0.4 and release 0.5: min(0.5, 3.6, 1) = 0.5.
    return std::min({t / attack, (length - t) / release, 1.0});
}

// A mono voice of the given length, one sample per call of sample_at(t) in
// time order (so voices may keep a running phase).
template <class SampleAt>
std::vector<float> voice(double seconds, SampleAt sample_at) {
    // The length truncates seconds * rate: 0.35 s gives 15435 samples.
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(sample_at(static_cast<double>(i) / rate));
    return samples;
}

// Adds a voice at `start` with a constant-power position (0 left, 1 right);
// what runs past the end of the buffer is cut.
void place(Buffer& out, std::size_t start, std::span<const float> samples, double position) {
    // Position 0.5 gives about 0.707 on each side; left² + right² is 1 at every position.
    const auto left = static_cast<float>(std::cos(position * std::numbers::pi / 2));
    const auto right = static_cast<float>(std::sin(position * std::numbers::pi / 2));
    for (std::size_t i = 0; i < samples.size() && start + i < out.size(); ++i) {
        out[start + i].left += samples[i] * left;
        out[start + i].right += samples[i] * right;
    }
}

// White noise from a fixed seed (xorshift), the same on every run.
class Noise {
public:
    double next() {
        // Xorshift steps of 13, 17 and 5; dividing by 2^31 and subtracting 1 maps the 32-bit state
        // to [-1, 1).
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_ = 0x2545F491u;
};

std::vector<float> kick() {
    double phase = 0;
    return voice(0.35, [&](double t) {
        // The frequency falls from 150 Hz toward 45 Hz, so the phase is accumulated per sample
        // instead of computed as f * t.
        phase += two_pi * (45 + 105 * std::exp(-t / 0.03)) / rate;
        return std::sin(phase) * std::exp(-t / 0.12);
    });
}

std::vector<float> snare(Noise& noise) {
    return voice(0.2, [&](double t) {
        // A noise burst plus a 190 Hz tone, each with its own decay.
        return 0.6 * noise.next() * std::exp(-t / 0.05) + 0.5 * std::sin(two_pi * 190 * t) * std::exp(-t / 0.07);
    });
}

std::vector<float> hat(Noise& noise, double level) {
    double previous = 0;
    return voice(0.05, [&](double t) {
        double current = noise.next();
        double high = current - previous;  // first difference: keeps the top of the spectrum
        previous = current;
        return level * 0.5 * high * std::exp(-t / 0.012);
    });
}

constexpr std::array<int, bars> chord_roots{45, 41, 48, 43};  // A2 F2 C3 G2
constexpr std::array<std::array<int, 3>, bars> chords{{{57, 60, 64}, {53, 57, 60}, {60, 64, 67}, {55, 59, 62}}};
constexpr std::array<int, bars * beats_per_bar> melody{76, 72, 69, 72, 77, 76, 72, 69,
                                                       72, 76, 79, 76, 74, 71, 67, 0};  // 0: rest

std::vector<float> bass_note(int midi_note) {
    const double f = note_frequency(midi_note);
    return voice(0.22, [f](double t) {
        double saw = 0;
        // Eight harmonics at amplitude 1/k approximate a sawtooth, which rises over the first 5 ms
        // and then decays.
        for (int k = 1; k <= 8; ++k) saw += std::sin(two_pi * f * k * t) / k;
        return 0.5 * saw * std::min(t / 0.005, 1.0) * std::exp(-t / 0.15);
    });
}

std::vector<float> pad_note(double frequency, double seconds) {
    return voice(seconds, [=](double t) {
        double tone = std::sin(two_pi * frequency * t) + 0.2 * std::sin(2 * two_pi * frequency * t);
        return 0.3 * tone * attack_release(t, seconds, 0.4, 0.5);
    });
}

std::vector<float> lead_note(int midi_note) {
    const double f = note_frequency(midi_note);
    double phase = 0;
    return voice(0.45, [&, f](double t) {
        // A 0.4% vibrato at 5.5 Hz varies the frequency, hence the running phase.
        phase += two_pi * f * (1 + 0.004 * std::sin(two_pi * 5.5 * t)) / rate;
        double tone = std::sin(phase) + 0.25 * std::sin(2 * phase);
        return tone * std::exp(-t / 0.8) * attack_release(t, 0.45, 0.01, 0.05);
    });
}

}  // namespace

Buffer drums() {
    Buffer out(loop_frames);
    Noise noise;
    const auto kick_voice = kick();
    for (std::size_t beat = 0; beat < bars * beats_per_bar; ++beat) {
        const std::size_t at = beat * frames_per_beat;
        if (beat % 2 == 0) place(out, at, kick_voice, 0.5);
        // Beats 6 and 14 get an extra kick half a beat later.
        if (beat % 8 == 6) place(out, at + frames_per_beat / 2, kick_voice, 0.5);
        // Snares fall on odd beats; every beat and every half beat gets a hat, the offbeat one at
        // 0.6 level.
        if (beat % 2 == 1) place(out, at, snare(noise), 0.45);
        place(out, at, hat(noise, 1.0), 0.65);
        place(out, at + frames_per_beat / 2, hat(noise, 0.6), 0.65);
    }
    return out;
}

Buffer bass() {
    constexpr std::array<int, 8> pattern{0, 0, 12, 0, 0, 7, 12, 0};  // semitones over the root, in eighths
    Buffer out(loop_frames);
    for (std::size_t bar = 0; bar < bars; ++bar)
        for (std::size_t eighth = 0; eighth < pattern.size(); ++eighth)
            place(out, (bar * beats_per_bar * 2 + eighth) * frames_per_beat / 2,
                  bass_note(chord_roots[bar] + pattern[eighth]), 0.5);
    return out;
}

Buffer pad() {
    constexpr double bar_seconds = 2.0;
    constexpr double detune = 0.003;
    Buffer out(loop_frames);
    for (std::size_t bar = 0; bar < bars; ++bar) {
        const std::size_t at = bar * beats_per_bar * frames_per_beat;
        for (int note : chords[bar]) {
            const double f = note_frequency(note);
            // Each chord note sounds twice, 0.3% flat toward the left and 0.3% sharp toward the
            // right, for the whole 2 s bar.
            place(out, at, pad_note(f * (1 - detune), bar_seconds), 0.15);
            place(out, at, pad_note(f * (1 + detune), bar_seconds), 0.85);
        }
    }
    return out;
}

Buffer lead() {
    Buffer out(loop_frames);
    for (std::size_t beat = 0; beat < melody.size(); ++beat)
        if (melody[beat]) place(out, beat * frames_per_beat, lead_note(melody[beat]), 0.5);
    return out;
}

Buffer tone(double frequency, std::uint32_t milliseconds) {
    Buffer out;
    for (float s : voice(milliseconds / 1000.0, [=](double t) { return std::sin(two_pi * frequency * t); }))
        out.push_back({s, s});
    return out;
}

std::vector<std::int16_t> to_pcm16(const Buffer& buffer, double peak) {
    float loudest = 0;
    for (const Frame& f : buffer) loudest = std::max({loudest, std::abs(f.left), std::abs(f.right)});
    // A silent buffer gives scale 0 and all-zero output; otherwise loudest 2.0 at peak 0.45 gives
    // scale 7372.575, so a 2.0 sample becomes 14745.
    const double scale = loudest > 0 ? peak * 32767 / loudest : 0;
    std::vector<std::int16_t> samples;
    samples.reserve(buffer.size() * 2);
    auto convert = [scale](float s) {
        return static_cast<std::int16_t>(std::clamp(std::lround(s * scale), -32768L, 32767L));
    };
    for (const Frame& f : buffer) {
        samples.push_back(convert(f.left));
        samples.push_back(convert(f.right));
    }
    return samples;
}

}  // namespace kvmix::synth
