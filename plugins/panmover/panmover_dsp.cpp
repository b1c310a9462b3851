/*
 * Pans interleaved stereo 16-bit frames by scaling left and right with two 129-entry gain tables
 * indexed by a pan index. start turns the parameters into frame counts and the index range
 * lowest_..lowest_+depth_, and sets the starting position and direction for the mode. process
 * applies the current index to each frame and then calls advance, which steps the state machine
 * for the mode. The position runs 0..sweep_frames_ and index_at maps it onto the index range,
 * except while a one-way mode glides back and writes index_ itself.
 */
#include "panmover_dsp.h"

#include <algorithm>
#include <array>

#include "fx_buffers.h"

namespace fx {
namespace {

// Gains in 1/128 for pan index 0 (fully left) to 128 (fully right).
constexpr std::uint8_t left_gains[] = {
    128, 128, 128, 128, 127, 127, 127, 127, 127, 126, 126, 126, 126, 125, 125, 125, 125, 124, 124, 124, 124, 124,
    123, 123, 123, 123, 122, 122, 122, 121, 121, 121, 121, 120, 120, 120, 120, 119, 119, 119, 118, 118, 118, 118,
    117, 117, 117, 116, 116, 116, 115, 115, 115, 114, 114, 114, 113, 113, 112, 112, 112, 111, 111, 111, 110, 110,
    109, 109, 108, 108, 108, 107, 107, 106, 106, 105, 105, 104, 104, 103, 103, 102, 102, 101, 100, 100, 99,  99,
    98,  97,  97,  96,  95,  95,  94,  93,  92,  91,  91,  90,  89,  88,  87,  86,  84,  79,  76,  73,  69,  65,
    61,  57,  53,  49,  44,  39,  34,  29,  25,  21,  17,  14,  11,  8,   6,   4,   2,   1,   0};
constexpr std::uint8_t right_gains[] = {
    0,   1,   2,   4,   6,   8,   11,  14,  17,  21,  25,  29,  34,  39,  44,  49,  53,  57,  61,  65,  69,  73,
    76,  79,  84,  85,  86,  87,  81,  83,  85,  87,  89,  91,  93,  94,  95,  95,  96,  97,  97,  98,  99,  99,
    100, 100, 101, 102, 102, 103, 103, 104, 104, 105, 105, 106, 106, 107, 107, 108, 108, 108, 109, 109, 110, 110,
    111, 111, 111, 112, 112, 112, 113, 113, 114, 114, 114, 115, 115, 115, 116, 116, 116, 117, 117, 117, 118, 118,
    118, 118, 119, 119, 119, 120, 120, 120, 120, 121, 121, 121, 121, 122, 122, 122, 123, 123, 123, 123, 124, 124,
    124, 124, 124, 125, 125, 125, 125, 126, 126, 126, 126, 127, 127, 127, 127, 127, 128, 128, 128};
// Pan indexes run 0..128, so both tables need 129 entries for index_ to stay in bounds.
static_assert(std::size(left_gains) == 129 && std::size(right_gains) == 129);

// Frames in ms at the rate, within 32 bits. The sweep and the glide get at
// least one frame so that they never divide by zero at very low rates.
std::uint32_t frames_in(int ms, std::uint32_t sample_rate, std::uint32_t at_least = 0) {
    // The 64-bit result of ms_to_frames is clamped into 32 bits and raised to at_least.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ms_to_frames(ms, sample_rate), at_least, UINT32_MAX));
}

}  // namespace

bool PanMover::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    const auto p = clamp_params(params, ranges);
    // Invalid parameters or a zero rate fail before any member is changed, so the previous state
    // stays as it was.
    if (!p || sample_rate == 0) return false;
    sweep_frames_ = frames_in((*p)[speed], sample_rate, 1);
    hold_frames_ = frames_in((*p)[hold], sample_rate);
    return_frames_ = frames_in(10, sample_rate, 1);
    mode_ = static_cast<Mode>((*p)[mode]);
    depth_ = (*p)[depth];
    // Centres the sweep: depth 64 gives lowest_ 32 and highest_ 96, and depth 128 gives 0 and 128.
    lowest_ = (128 - depth_) / 2;
    highest_ = 128 - lowest_;

    hold_ = 0;
    rising_ = mode_ != right_to_left;
    // Back and forth starts at the centre of the sweep, L->R at its left end and R->L at its right
    // end.
    position_ = mode_ == back_and_forth ? sweep_frames_ / 2 : mode_ == left_to_right ? 0 : sweep_frames_;
    index_ = index_at(position_);
    return true;
}

int PanMover::index_at(std::uint32_t position) const {
    // Maps 0..N linearly onto lowest_..lowest_+depth_, widened to 64 bits because depth × position
    // can pass 32 bits; for example, depth 128, N 88200 and position 44100 give 64 + lowest_.
    return static_cast<int>(std::uint64_t(depth_) * position / sweep_frames_) + lowest_;
}

void PanMover::advance_back_and_forth() {
    // A pause counts down first; each end of the sweep (position N or 0) reverses the direction
    // and starts a pause of H frames.
    if (hold_ != 0) {
        --hold_;
    } else if (rising_) {
        if (++position_ >= sweep_frames_) {
            rising_ = false;
            hold_ = hold_frames_;
        }
    } else if (--position_ == 0) {
        rising_ = true;
        hold_ = hold_frames_;
    }
}

// Sweeps right, pauses, and in the last 10 ms of the pause glides back left.
bool PanMover::advance_left_to_right() {
    // Only the part of the pause beyond the last Q frames is spent here; the last Q frames are the
    // glide.
    if (hold_ > return_frames_) {
        --hold_;
    } else if (rising_) {
        if (++position_ >= sweep_frames_) {
            rising_ = false;
            hold_ = hold_frames_;
        }
    } else {
        // If H is smaller than Q, the glide starts at hold H, part way down rather than at the
        // right end.
        if (hold_ != 0) --hold_;
        if (hold_ != 0) {
            // As hold_ falls from Q to 1, the index falls from about lowest_ + depth_ to just
            // above lowest_; returning true keeps advance from overwriting it with index_at.
            index_ = static_cast<int>(std::uint64_t(hold_) * depth_ / return_frames_) + lowest_;
            return true;
        }
        // With the glide done, the sweep restarts from the left end.
        position_ = 0;
        rising_ = true;
    }
    return false;
}

// The mirror image: sweeps left, pauses, glides back right.
bool PanMover::advance_right_to_left() {
    if (hold_ > return_frames_) {
        --hold_;
    } else if (!rising_) {
        if (--position_ == 0) {
            rising_ = true;
            hold_ = hold_frames_;
        }
    } else {
        if (hold_ != 0) --hold_;
        if (hold_ != 0) {
            // As hold_ counts down, the index climbs from about highest_ − depth_ toward highest_.
            index_ = highest_ - static_cast<int>(std::uint64_t(hold_) * depth_ / return_frames_);
            return true;
        }
        position_ = sweep_frames_;
        rising_ = false;
    }
    return false;
}

void PanMover::advance() {
    bool gliding = false;
    switch (mode_) {
        case back_and_forth: advance_back_and_forth(); break;
        case left_to_right: gliding = advance_left_to_right(); break;
        case right_to_left: gliding = advance_right_to_left(); break;
    }
    // Outside a glide, the index follows the position.
    if (!gliding) index_ = index_at(position_);
}

void PanMover::process(std::span<std::int16_t> samples) {
    // Samples are interleaved left/right pairs; an odd last sample is left unchanged.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        // Each frame uses the index set by the previous advance, so the first frame uses the index
        // set by start.
        const auto at = static_cast<std::size_t>(index_);
        // Gains are in 1/128 and >> 7 divides that out, so gain 128 leaves the sample unchanged.
        samples[i] = static_cast<std::int16_t>((samples[i] * left_gains[at]) >> 7);
        samples[i + 1] = static_cast<std::int16_t>((samples[i + 1] * right_gains[at]) >> 7);
        advance();
    }
}

}  // namespace fx
