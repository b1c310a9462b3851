/*
 * Stretches blocks of interleaved 16-bit mono or stereo PCM in time by overlap-add. geometry_for
 * turns the parameters into grain, hop and fade sizes and rejects anything that will not fit the
 * ring, and create builds a TimeStretch from them or returns null. For each block, process appends
 * the input to a ring and, in search modes, low-pass filters the mono or left channel into an
 * analysis ring. It then mixes two alternating voices that read from the ring with raised-cosine
 * fades. When one voice reaches its fade-out point it starts the other behind the writer, shifted
 * by a correlation search in search modes. build_stretch_window must run before any TimeStretch is
 * built, because each fade table is sampled from the shared window.
 */
#include "time_stretch.h"
#include "sample_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "time_units.h"

namespace trv {
namespace {

constexpr std::array<StretchMode, 9> mode_table{{
    {true, 20, 80, 1400},
    {true, 24, 80, 2000},
    {true, 40, 70, 500},
    {true, 20, 70, 2000},
    {true, 15, 70, 4000},
    {false, 40, 80, 4000},
    {false, 50, 50, 4000},
    {false, 60, 10, 4000},
    {true, 50, 50, 2000},  // every other mode
}};

// Stretch states get handles of a kind of their own, so a memory block's or
// a file's handle is never taken for one.
constexpr std::int64_t no_correlation = -100000;

// Shared by every TimeStretch, and all zero until build_stretch_window fills it.
std::array<std::int32_t, stretch_window_size>& window_table() {
    static std::array<std::int32_t, stretch_window_size> table{};
    return table;
}


// Q15 product rounded toward zero.
std::int32_t faded(std::int32_t sample, std::int32_t gain) { return sample * gain / 32768; }

// Q10 product rounded toward zero.
std::int32_t filtered(std::int32_t coefficient, std::int32_t value) {
    return static_cast<std::int32_t>(std::int64_t{coefficient} * value / 1024);
}

std::optional<StretchGeometry> geometry_for(const StretchParams& p) {
    if (p.channels != 1 && p.channels != 2) return std::nullopt;
    // Sizes are counted in 16-bit samples, so each byte count is halved and must give a non-zero
    // whole number of frames.
    std::uint32_t input_samples = p.input_bytes / 2;
    std::uint32_t output_samples = p.output_bytes / 2;
    if (input_samples == 0 || output_samples == 0 || input_samples % p.channels || output_samples % p.channels)
        return std::nullopt;

    StretchMode mode = stretch_mode(p.mode);
    StretchGeometry g;
    g.search = mode.search;
    g.channels = p.channels;
    g.input_frames = input_samples / p.channels;
    g.output_frames = output_samples / p.channels;
    std::uint64_t grain = frames_in_ms(mode.grain_ms, p.rate);
    if (grain >= stretch_ring_frames) return std::nullopt;
    g.grain = static_cast<std::uint32_t>(grain);
    g.search_range = g.grain * 3 / 4;
    // A hop spans as many whole input blocks as fit in one grain, and at least one. For example,
    // an 882-frame grain with 256-frame blocks gives 3, so input_hop is 768 and, with 512-frame
    // output blocks, output_hop is 1536.
    g.grains_per_hop = g.grain / g.input_frames;
    std::uint32_t hops = std::max<std::uint32_t>(g.grains_per_hop, 1);
    std::uint64_t output_hop = std::uint64_t{g.output_frames} * hops;
    if (output_hop >= stretch_ring_frames) return std::nullopt;
    g.input_hop = g.input_frames * hops;
    g.output_hop = static_cast<std::uint32_t>(output_hop);
    // For example, output_hop 1536 at 80 percent gives 1228 - 1 = 1227 fade frames.
    std::int64_t fade = std::int64_t{g.output_hop} * mode.overlap_percent / 100 - 1;
    // A voice must fit in the ring, and the fade needs at least one step.
    if (fade < 1 || g.output_hop + fade >= stretch_ring_frames) return std::nullopt;
    g.fade = static_cast<std::uint32_t>(fade);
    if (g.search) {
        // For example, rate 44100 and analysis_hz 1400 give a step of 15 frames and a Q10 filter
        // coefficient of 1024 / 15 = 68.
        g.analysis_step = p.rate / (2 * mode.analysis_hz);
        if (g.analysis_step == 0) return std::nullopt;
        g.filter_coefficient = static_cast<std::int32_t>(1024 / g.analysis_step);
    }
    return g;
}

}  // namespace

std::uint32_t stretch_input_bytes(std::uint32_t block_bytes, std::uint16_t ratio) {
    if (ratio == 0) return 0;
    // The input block is the output block scaled by natural_stretch_ratio / ratio and rounded down
    // to a multiple of 4 bytes, one 16-bit stereo frame; a zero ratio gives 0.
    return static_cast<std::uint32_t>(std::uint64_t{block_bytes} * natural_stretch_ratio / ratio) & ~3u;
}

// Each entry is (1 - cos(i·π/32767)) · 16384, a raised cosine that rises from 0 at i = 0 to about
// 32768, Q15 unity, at i = 32767.
void build_stretch_window() {
    auto& table = window_table();
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::int32_t>((1.0 - std::cos(static_cast<double>(i) * 3.1415926 / 32767.0)) * 16384.0);
}

std::span<const std::int32_t, stretch_window_size> stretch_window() { return window_table(); }

StretchMode stretch_mode(std::uint8_t mode) { return mode_table[std::min<std::size_t>(mode, mode_table.size() - 1)]; }

TimeStretch::TimeStretch(const StretchGeometry& geometry)
    : geometry_(geometry),
      ring_(std::size_t{stretch_ring_frames} * geometry.channels),
      analysis_(geometry.search ? stretch_analysis_size : 0),
      fade_(geometry.fade) {
    // Allocated under the same condition that splice_lag checks before searching, so the gathered
    // pass never sees empty runs. For example, R 661 and S 15 give terms 45 and lags 44, so
    // gathered_new_ holds 88 samples.
    if (geometry_.search && geometry_.search_range > 2 * geometry_.analysis_step) {
        // Terms k = 0, S, ... below R; coarse lags S, 2S, ... below R - S.
        const std::uint32_t terms = (geometry_.search_range + geometry_.analysis_step - 1) / geometry_.analysis_step;
        const std::uint32_t lags = (geometry_.search_range - 1) / geometry_.analysis_step;
        gathered_current_.resize(terms);
        gathered_new_.resize(terms + lags - 1);
    }
    // Entry k samples the window at k · 2^15 / fade, so the fade rises from window[0] to just
    // under index 32768 over fade steps; geometry_for makes fade at least 1.
    const std::uint32_t step = (1u << 30) / geometry_.fade;
    auto window = stretch_window();
    for (std::uint32_t k = 0; k < geometry_.fade; ++k) fade_[k] = window[(std::uint64_t{k} * step) >> 15];
    restart();
}

void TimeStretch::restart() {
    for (auto* samples : {&ring_, &analysis_, &gathered_current_, &gathered_new_})
        std::fill(samples->begin(), samples->end(), std::int16_t{0});
    write_ = 0;
    filter_ = {};
    std::uint32_t voice_length = geometry_.output_hop + geometry_.fade;
    voices_[0] = {0, 0, voice_length, true};
    voices_[1] = {0, 0, voice_length, false};
    // When stretching, the first voice starts as far behind the first block as start_voice later
    // places each new voice, so it reads the zeroed end of the ring first.
    if (geometry_.output_hop >= geometry_.input_hop)
        voices_[0].read =
            (0u - (geometry_.output_hop - geometry_.input_hop + geometry_.fade) * geometry_.channels) & ring_mask();
}

std::unique_ptr<TimeStretch> TimeStretch::create(const StretchParams& params) {
    std::optional<StretchGeometry> geometry = geometry_for(params);
    if (!geometry) return nullptr;
    try {
        return std::unique_ptr<TimeStretch>(new TimeStretch(*geometry));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::size_t TimeStretch::buffer_samples() const {
    // process reads the input block from the buffer and writes the output block over it, so the
    // buffer must hold the larger of the two.
    return std::size_t{std::max(geometry_.input_frames, geometry_.output_frames)} * geometry_.channels;
}

bool TimeStretch::process(std::span<std::int16_t> buffer) {
    if (buffer.size() < buffer_samples()) return false;
    const std::uint32_t channels = geometry_.channels;
    auto input = buffer.first(std::size_t{geometry_.input_frames} * channels);
    // The input is copied into the ring before any output overwrites the same buffer.
    append_input(input);
    if (geometry_.search) analyse_input(input);

    for (std::uint32_t frame = 0; frame < geometry_.output_frames; ++frame) {
        std::array<std::int32_t, 2> sums{};
        for (std::size_t voice = 0; voice < voices_.size(); ++voice)
            if (mix_voice(voice, sums)) break;
        for (std::uint32_t c = 0; c < channels; ++c) buffer[frame * channels + c] = saturate16(sums[c]);
    }
    return true;
}

void TimeStretch::append_input(std::span<const std::int16_t> input) {
    for (std::int16_t sample : input) {
        ring_[write_] = sample;
        write_ = (write_ + 1) & ring_mask();
    }
}

// A low-pass state-variable filter over the mono or left channel; the stored
// run starts at the frame after the newest input.
void TimeStretch::analyse_input(std::span<const std::int16_t> input) {
    const std::uint32_t channels = geometry_.channels;
    const std::int32_t c = geometry_.filter_coefficient;
    std::uint32_t index = write_ / channels;
    for (std::size_t i = 0; i < input.size(); i += channels) {
        filter_.band -= filtered(c, filter_.high);
        filter_.low += filtered(c, filter_.band);
        filter_.high = input[i] + filter_.low + filter_.band;
        analysis_[index++ & (stretch_analysis_size - 1)] = static_cast<std::int16_t>(filter_.low);
    }
}

bool TimeStretch::mix_voice(std::size_t index, std::span<std::int32_t, 2> sums) {
    Voice& voice = voices_[index];
    if (!voice.active) return false;
    const std::uint32_t fade = geometry_.fade;
    const std::uint32_t fade_out_point = voice.length - fade;
    // A voice mixes length + 1 frames, with counters 0 to length, then goes idle.
    if (voice.counter > voice.length) {
        voice.active = false;
        return false;
    }
    std::optional<std::int32_t> gain;
    // The outgoing voice's counter runs from fade_out_point + 1 to length while the incoming one's
    // runs from 0. At m frames into the cross-fade their gains are therefore fade_[fade - 1 - m]
    // and fade_[m], and the last frame, at counter length, has gain fade_[0].
    if (voice.counter > fade_out_point)
        gain = fade_[voice.length - voice.counter];
    else if (voice.counter < fade)
        gain = fade_[voice.counter];
    for (std::uint32_t c = 0; c < geometry_.channels; ++c) {
        std::int32_t sample = ring_[voice.read];
        sums[c] += gain ? faded(sample, *gain) : sample;
        voice.read = (voice.read + 1) & ring_mask();
    }
    const bool starts_other = !gain && voice.counter == fade_out_point;
    if (starts_other) start_voice(1 - index, voice);
    ++voice.counter;
    return starts_other;
}

void TimeStretch::start_voice(std::size_t index, const Voice& current) {
    const StretchGeometry& g = geometry_;
    // back reaches the start of the block just appended; when stretching, the new voice starts a
    // further output_hop - input_hop + fade frames earlier.
    std::uint32_t back = g.input_frames * g.channels;
    if (g.output_hop >= g.input_hop) back += (g.output_hop - g.input_hop + g.fade) * g.channels;
    std::uint32_t start = (write_ - back) & ring_mask();
    if (g.search) {
        std::int32_t lag = splice_lag(start / g.channels, current.read / g.channels);
        // A positive lag moves the start that many frames earlier, and a negative one moves it
        // later.
        start = (start - static_cast<std::uint32_t>(lag) * g.channels) & ring_mask();
    }
    voices_[index] = {start, 0, g.output_hop + g.fade, true};
}

std::int64_t TimeStretch::correlation(std::uint32_t new_frame, std::uint32_t current_frame, std::int32_t lag) const {
    constexpr std::uint32_t mask = stretch_analysis_size - 1;
    const std::uint32_t shifted = new_frame - static_cast<std::uint32_t>(lag);
    std::int64_t sum = 0;
    // Each product of two Q15 samples is shifted back to Q15, so a term is at most 2^15 in size.
    for (std::uint32_t k = 0; k < geometry_.search_range; k += geometry_.analysis_step)
        sum += (std::int32_t{analysis_[(shifted - k) & mask]} * analysis_[(current_frame - k) & mask]) >> 15;
    return sum;
}

// Coarse lags are whole steps: S, 2S, ... below R - S.
TimeStretch::Best TimeStretch::coarse_pass_plain(std::uint32_t new_frame, std::uint32_t current_frame) const {
    const auto step = static_cast<std::int32_t>(geometry_.analysis_step);
    const auto last = static_cast<std::int32_t>(geometry_.search_range) - step - 1;
    Best best{no_correlation, 0};
    for (std::int32_t lag = step; lag <= last; lag += step) {
        std::int64_t sum = correlation(new_frame, current_frame, lag);
        if (sum > best.sum) best = {sum, lag};
    }
    return best;
}

void TimeStretch::gather(std::span<std::int16_t> to, std::uint32_t from_frame) const {
    constexpr std::uint32_t mask = stretch_analysis_size - 1;
    for (std::int16_t& sample : to) {
        sample = analysis_[from_frame & mask];
        from_frame -= geometry_.analysis_step;
    }
}

// With lags in whole steps, the samples of lag jS are the gathered new run
// from index j on, so each sum is a plain dot product.
TimeStretch::Best TimeStretch::coarse_pass_gathered(std::uint32_t new_frame, std::uint32_t current_frame) {
    const std::size_t terms = gathered_current_.size();
    gather(gathered_current_, current_frame);
    gather(gathered_new_, new_frame);
    Best best{no_correlation, 0};
    // j runs from 1 to size - terms, so the lags tried are the same S to R - S - 1 that
    // coarse_pass_plain tries.
    for (std::size_t j = 1; j + terms <= gathered_new_.size(); ++j) {
        const std::int16_t* shifted = gathered_new_.data() + j;
        std::int32_t sum = 0;  // at most R terms of 2^15: no overflow
        for (std::size_t k = 0; k < terms; ++k) sum += (std::int32_t{shifted[k]} * gathered_current_[k]) >> 15;
        if (sum > best.sum) best = {sum, static_cast<std::int32_t>(j * geometry_.analysis_step)};
    }
    return best;
}

std::int32_t TimeStretch::splice_lag(std::uint32_t new_frame, std::uint32_t current_frame, Search variant) {
    const auto step = static_cast<std::int32_t>(geometry_.analysis_step);
    if (analysis_.empty() || geometry_.search_range <= 2 * geometry_.analysis_step) return 0;

    auto scan = [&](Best best, std::int32_t from, std::int32_t to, std::int32_t stride) {
        for (std::int32_t lag = from; lag <= to; lag += stride) {
            std::int64_t sum = correlation(new_frame, current_frame, lag);
            if (sum > best.sum) best = {sum, lag};
        }
        return best;
    };
    Best coarse = variant == Search::plain ? coarse_pass_plain(new_frame, current_frame)
                                           : coarse_pass_gathered(new_frame, current_frame);
    // The medium pass starts from a fresh best and tries every second lag within S/2 + 1 of the
    // coarse lag: coarse 45 with S 15 tries 37, 39, ... 53. A medium lag of 0, which is also what
    // remains when no sum beats no_correlation, means no shift. The fine pass tries one lag either
    // side and moves only on a strictly larger sum.
    Best medium = scan({no_correlation, 0}, coarse.lag - step / 2 - 1, coarse.lag + step / 2 + 1, 2);
    if (medium.lag == 0) return 0;
    return scan(medium, medium.lag - 1, medium.lag + 1, 1).lag;
}

}  // namespace trv
