#include "adpcm_encoder.h"

#include <algorithm>
#include <limits>

namespace trv::adpcm {
namespace {

// Step-size multipliers in 1/256, indexed by the 4-bit code.
constexpr std::array<std::int32_t, 16> adaptation{230, 230, 230, 230, 307, 409, 512, 614,
                                                  768, 614, 512, 409, 307, 230, 230, 230};
constexpr std::int32_t coefficient_scale = 256;
constexpr std::int32_t lowest_step = -8;
constexpr std::int32_t highest_step = 7;
// Block headers store the step size as a signed 16-bit value.
constexpr std::int32_t highest_header_delta = std::numeric_limits<std::int16_t>::max();
constexpr std::uint32_t block_bytes_per_channel = 256;
constexpr std::uint32_t block_rate_unit = 11000;
constexpr std::uint32_t single_block_rate_limit = 11025;
constexpr std::size_t header_frames = 2;

// The weighted sum is divided with truncation toward zero, as decoders do.
std::int32_t predict(const ChannelState& state, Coefficients c) {
    return (state.sample1 * c.first + state.sample2 * c.second) / coefficient_scale;
}

// The code that brings the decoder nearest to `sample`; the state moves on
// as the decoder's will.
[[gnu::always_inline]] inline std::uint8_t code_sample(ChannelState& state, Coefficients c, std::int32_t sample) {
    std::int32_t prediction = predict(state, c);
    std::int32_t error = sample - prediction;
    std::int32_t half = state.delta / 2;
    const std::int32_t rounded = error >= 0 ? error + half : error - half;
    const std::int32_t quotient = rounded / state.delta;
    const std::int32_t step = std::clamp(quotient, lowest_step, highest_step);
    // Within the codes' range, step x delta is what the division left of
    // the rounded error: no multiply waits on the quotient.
    const std::int32_t moved = step == quotient ? rounded - rounded % state.delta : step * state.delta;
    auto code = static_cast<std::uint8_t>(step & 0xF);
    state.sample2 = state.sample1;
    state.sample1 = std::clamp<std::int32_t>(prediction + moved, std::numeric_limits<std::int16_t>::min(),
                                             std::numeric_limits<std::int16_t>::max());
    // Both factors are positive: the shift divides as the division would.
    state.delta = std::max(minimum_delta, (adaptation[code] * state.delta) >> 8);
    return code;
}

// The predictor whose prediction from the input's own previous samples
// misses the input least over the block (least squared error). Coding with
// it is what costs; its error follows from sums of products of the samples,
// three of them gathered in one pass and the other three derived from those.
// Ties go to the lower index.
std::size_t choose_predictor(std::span<const std::int16_t> padded, std::size_t channels, std::size_t channel) {
    const std::size_t frames = padded.size() / channels;
    auto sample = [&](std::size_t frame) { return std::int64_t{padded[frame * channels + channel]}; };
    // Over the coded frames: x = the sample, p = the one before, q = the one
    // before that.
    std::int64_t xx = 0, xp = 0, xq = 0;
    for (std::int64_t frame = header_frames, p = sample(1), q = sample(0); frame < static_cast<std::int64_t>(frames);
         ++frame) {
        const std::int64_t x = sample(static_cast<std::size_t>(frame));
        xx += x * x;
        xp += x * p;
        xq += x * q;
        q = p;
        p = x;
    }
    // p and q run over the same samples as x, shifted by one and two frames.
    const std::int64_t first = sample(0), second = sample(1);
    const std::int64_t last = sample(frames - 1), before_last = sample(frames - 2);
    const std::int64_t pp = xx + second * second - last * last;
    const std::int64_t qq = pp + first * first - before_last * before_last;
    const std::int64_t pq = xp + second * first - last * before_last;
    // The squared error of x - (a p + b q) / 256, times 65536, expanded.
    auto error = [&](Coefficients c) {
        const double a = c.first, b = c.second;
        return 65536.0 * static_cast<double>(xx) - 512.0 * (a * static_cast<double>(xp) + b * static_cast<double>(xq)) +
               a * a * static_cast<double>(pp) + 2 * a * b * static_cast<double>(pq) + b * b * static_cast<double>(qq);
    };
    std::size_t best = 0;
    for (std::size_t predictor = 1; predictor < standard_coefficients.size(); ++predictor)
        if (error(standard_coefficients[predictor]) < error(standard_coefficients[best])) best = predictor;
    return best;
}

// Codes the frames after the two of the header, frame by frame, so that the
// channels' coders, each waiting on its own previous sample, overlap. The
// channel count is fixed at compile time, which keeps the states in registers.
template <std::size_t channels>
void code_frames(std::span<const std::int16_t> padded, std::span<ChannelState> states,
                 std::span<const Coefficients> coefficients, std::span<std::uint8_t> codes) {
    std::array<ChannelState, channels> state;
    std::array<Coefficients, channels> c;
    std::ranges::copy(states.first(channels), state.begin());
    std::ranges::copy(coefficients.first(channels), c.begin());
    const std::size_t frames = padded.size() / channels;
    for (std::size_t frame = header_frames; frame < frames; ++frame)
        for (std::size_t channel = 0; channel < channels; ++channel)
            codes[(frame - header_frames) * channels + channel] =
                code_sample(state[channel], c[channel], padded[frame * channels + channel]);
    std::ranges::copy(state, states.begin());
}

void put16(std::byte* at, std::int32_t value) {
    auto bits = static_cast<std::uint16_t>(value);
    at[0] = static_cast<std::byte>(bits & 0xFF);
    at[1] = static_cast<std::byte>(bits >> 8);
}

}  // namespace

FormatChunk format_for(std::uint16_t channels, std::uint32_t rate) {
    std::uint32_t block = block_bytes_per_channel * channels;
    if (rate > single_block_rate_limit) block *= rate / block_rate_unit;
    block = std::min<std::uint32_t>(block, std::numeric_limits<std::uint16_t>::max());
    std::uint32_t frames = (block - header_bytes_per_channel * channels) * 8 / (bits_per_code * channels) + header_frames;
    FormatChunk format{};
    format.wave = {format_tag,
                   channels,
                   rate,
                   static_cast<std::uint32_t>(std::uint64_t{rate} * block / frames),
                   static_cast<std::uint16_t>(block),
                   bits_per_code};
    format.extra_size = sizeof(FormatChunk) - offsetof(FormatChunk, samples_per_block);
    format.samples_per_block = static_cast<std::uint16_t>(frames);
    format.coefficient_count = standard_coefficients.size();
    format.coefficients = standard_coefficients;
    return format;
}

Encoder::Encoder(const FormatChunk& format)
    : channels_(format.wave.channels),
      block_bytes_(format.wave.block_align),
      frames_per_block_(format.samples_per_block),
      delta_(channels_, minimum_delta),
      states_(channels_),
      coefficients_(channels_),
      padded_(frames_per_block_ * channels_),
      codes_((frames_per_block_ - header_frames) * channels_) {}

void Encoder::encode_block(std::span<const std::int16_t> frames, std::span<std::byte> block) {
    std::ranges::fill(padded_, 0);
    std::ranges::copy(frames.first(std::min(frames.size(), padded_.size())), padded_.begin());
    const std::size_t n = channels_;
    auto sample = [&](std::size_t frame, std::size_t channel) { return std::int32_t{padded_[frame * n + channel]}; };
    for (std::size_t channel = 0; channel < n; ++channel) {
        const std::size_t predictor = choose_predictor(padded_, n, channel);
        coefficients_[channel] = standard_coefficients[predictor];
        states_[channel] = {sample(1, channel), sample(0, channel), std::min(delta_[channel], highest_header_delta)};
        block[channel] = static_cast<std::byte>(predictor);
        put16(&block[n + 2 * channel], states_[channel].delta);
        put16(&block[3 * n + 2 * channel], states_[channel].sample1);
        put16(&block[5 * n + 2 * channel], states_[channel].sample2);
    }
    if (n == 2)
        code_frames<2>(padded_, states_, coefficients_, codes_);
    else
        code_frames<1>(padded_, states_, coefficients_, codes_);
    for (std::size_t channel = 0; channel < n; ++channel) delta_[channel] = states_[channel].delta;

    std::byte* packed = block.data() + header_bytes_per_channel * n;
    for (std::size_t i = 0; i + 1 < codes_.size(); i += 2)
        packed[i / 2] = static_cast<std::byte>(codes_[i] << 4 | codes_[i + 1]);
}

}  // namespace trv::adpcm
