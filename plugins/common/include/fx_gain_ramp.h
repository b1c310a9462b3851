#pragma once

// The level detector and gain ramp of the dynamics effects. A one-pole
// smoother follows the mean of the two channels; when the smoothed level
// crosses the threshold the gain ramps linearly down to a floor within the
// attack time and back up to unity within the release time. The compressor
// falls when the level is above the threshold, the noise gate when it is not.
// Gains are in 1/256.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "fx_buffers.h"
#include "fx_effect.h"

namespace fx {

class GainRamp {
public:
    static constexpr std::int16_t unity = 256;
    static constexpr std::int32_t full_scale_threshold = 32767;

    enum class Falls { when_loud, when_quiet };

    // threshold_db -96..0, attack_ms and release_ms 0..100. The ramp's counter,
    // span and start gain keep their values: every new ramp rewrites them.
    void start(int threshold_db, int attack_ms, int release_ms, std::uint32_t sample_rate) {
        threshold_ = threshold_level(threshold_db);
        attack_ = ramp_length(attack_ms, sample_rate);
        release_ = ramp_length(release_ms, sample_rate);
        state_.phase = idle;
        state_.gain = unity;
        state_.level = 0;
    }

    std::int32_t threshold() const { return threshold_; }

    void process(std::span<std::int16_t> samples, std::int16_t floor_gain, Falls falls) {
        State s = state_;
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
            const std::int32_t left = samples[i];
            const std::int32_t right = samples[i + 1];
            s.level = smoothed_level(s.level, left, right);
            const bool loud = std::abs(static_cast<std::int32_t>(s.level)) > threshold_;
            decide(s, loud == (falls == Falls::when_loud), floor_gain);
            const std::optional<std::int32_t> gain = step(s, floor_gain);
            if (!gain) continue;
            samples[i] = static_cast<std::int16_t>((left * *gain) >> 8);
            samples[i + 1] = static_cast<std::int16_t>((right * *gain) >> 8);
        }
        state_ = s;
    }

private:
    enum Phase : std::int16_t { idle, falling, rising };

    struct State {
        std::int16_t phase = idle;
        std::int16_t counter = 0;
        std::int16_t gain = unity;
        std::int16_t span = 0;
        std::int16_t start_gain = 0;
        std::int16_t level = 0;
    };

    static std::int32_t threshold_level(int threshold_db) {
        const double level = 32767.0 / std::pow(10.0, 0.05 * std::abs(threshold_db));
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(level));
    }

    // The counters are signed 16-bit, so lengths stop at 32767 frames (only
    // rates above 327 kHz reach that).
    static std::uint16_t ramp_length(int ms, std::uint32_t sample_rate) {
        return static_cast<std::uint16_t>(std::min<std::uint64_t>(ms_to_frames(ms, sample_rate), INT16_MAX));
    }

    static std::int16_t smoothed_level(std::int16_t level, std::int32_t left, std::int32_t right) {
        const auto mean = static_cast<std::int16_t>((left + right) >> 1);
        const std::int32_t decayed = static_cast<std::int16_t>((level * 7) >> 3);
        return sat16(decayed + (mean >> 3));
    }

    void decide(State& s, bool fall, std::int16_t floor_gain) const {
        if (fall) {
            if (s.phase == falling) return;
            const std::int16_t from = s.phase == rising ? s.gain : unity;
            s.start_gain = from;
            s.span = static_cast<std::int16_t>(from - floor_gain);
            s.counter = static_cast<std::int16_t>(attack_);
            s.phase = falling;
        } else if (s.phase == falling) {
            s.phase = rising;
            s.start_gain = s.gain;
            s.span = static_cast<std::int16_t>(unity - s.gain);
            s.counter = 1;
        }
    }

    // The gain for this frame, or nothing when the frame stays as it is. The
    // current gain follows the falling ramp only, so a fall that interrupts a
    // rise starts from where the rise began.
    std::optional<std::int32_t> step(State& s, std::int16_t floor_gain) const {
        if (s.phase == falling) {
            std::int32_t gain = floor_gain;
            if (s.counter > 0) {
                const std::int32_t c = s.counter--;
                gain += s.span * c / attack_;
            }
            s.gain = static_cast<std::int16_t>(gain);
            return gain;
        }
        if (s.phase == rising) {
            if (s.counter >= release_) {
                s.phase = idle;
                return std::nullopt;
            }
            const std::int32_t c = s.counter++;
            return s.start_gain + s.span * c / release_;
        }
        return std::nullopt;
    }

    std::int32_t threshold_ = 0;
    std::uint16_t attack_ = 0;
    std::uint16_t release_ = 0;
    State state_;
};

}  // namespace fx
