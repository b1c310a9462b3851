/*
 * Tests the ADPCM encoder against a decoder kept in this file, covering format_for's block sizes
 * and coefficient table, signal-to-error ratios after a round trip, what each block header holds
 * and how the step size carries between blocks. encode feeds interleaved 16-bit samples through
 * one Encoder a block of frames at a time and appends every block whole. decode walks whole
 * blocks, reads each channel's header, then expands the 4-bit codes with the format's
 * coefficients. Every test encodes, then either inspects raw header bytes or decodes and compares.
 */
#include "adpcm_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

using trv::adpcm::Encoder;
using trv::adpcm::FormatChunk;
using trv::adpcm::format_for;

// Reads a little-endian 16-bit value and sign-extends it through int16_t, so the bytes FE FF give
// -2.
std::int32_t read16(const std::byte* at) {
    return static_cast<std::int16_t>(std::to_integer<unsigned>(at[0]) | std::to_integer<unsigned>(at[1]) << 8);
}

struct BlockHeader {
    unsigned predictor;
    std::int32_t delta;
    std::int32_t sample1;
    std::int32_t sample2;
};

// The header holds one predictor byte per channel, then delta, sample1 and sample2 as 16-bit
// fields, each field covering all channels in turn. Stereo puts the deltas at bytes 2..5, sample1
// at 6..9 and sample2 at 10..13, 14 bytes in all.
BlockHeader header_of(std::span<const std::byte> block, std::size_t channels, std::size_t channel) {
    const std::byte* b = block.data();
    return {std::to_integer<unsigned>(b[channel]), read16(b + channels + 2 * channel),
            read16(b + 3 * channels + 2 * channel), read16(b + 5 * channels + 2 * channel)};
}

// A decoder written from the format's description, taking the coefficients
// from the format record as a player would.
std::vector<std::int16_t> decode(std::span<const std::byte> data, const FormatChunk& format) {
    const std::size_t channels = format.wave.channels;
    const std::size_t block_bytes = format.wave.block_align;
    // Indexed by the 4-bit code, the step is rescaled by entry / 256: codes of small magnitude
    // shrink it (230) and large magnitudes grow it (up to 768 for -8).
    static constexpr std::array<int, 16> adaptation{230, 230, 230, 230, 307, 409, 512, 614,
                                                    768, 614, 512, 409, 307, 230, 230, 230};
    std::vector<std::int16_t> out;
    // Only whole blocks are decoded; a trailing partial block is ignored.
    for (std::size_t at = 0; at + block_bytes <= data.size(); at += block_bytes) {
        auto block = data.subspan(at, block_bytes);
        std::vector<BlockHeader> state;
        for (std::size_t c = 0; c < channels; ++c) state.push_back(header_of(block, channels, c));
        // Every channel's sample2 comes out before its sample1, because sample2 is the earlier of
        // the two frames the header carries.
        for (const BlockHeader& s : state) out.push_back(static_cast<std::int16_t>(s.sample2));
        for (const BlockHeader& s : state) out.push_back(static_cast<std::int16_t>(s.sample1));
        // Two codes per byte follow the 7-byte-per-channel header. A 2048-byte stereo block gives
        // (2048 - 14) x 2 = 4068 codes, or 2034 frames, and the two header frames make 2036.
        const std::size_t codes = (block_bytes - 7 * channels) * 2;
        for (std::size_t i = 0; i < codes; ++i) {
            unsigned byte = std::to_integer<unsigned>(block[7 * channels + i / 2]);
            // High nibble first. Codes alternate between channels, so in stereo each byte holds
            // one left code and then one right code.
            unsigned code = i % 2 == 0 ? byte >> 4 : byte & 0xF;
            BlockHeader& s = state[i % channels];
            auto c = format.coefficients.at(s.predictor);
            // Coefficients are in 1/256 units, and the division truncates toward zero.
            int prediction = (s.sample1 * c.first + s.sample2 * c.second) / 256;
            int step = code >= 8 ? static_cast<int>(code) - 16 : static_cast<int>(code);
            int value = std::clamp(prediction + step * s.delta, -32768, 32767);
            s.sample2 = s.sample1;
            s.sample1 = value;
            // The adaptation uses the raw 0..15 code, and the step never drops below 16.
            s.delta = std::max(16, adaptation[code] * s.delta / 256);
            out.push_back(static_cast<std::int16_t>(value));
        }
    }
    return out;
}

// The final chunk may hold fewer than a block's samples, but the whole block buffer is still
// appended, so the output is a multiple of block_bytes.
std::vector<std::byte> encode(const FormatChunk& format, std::span<const std::int16_t> samples) {
    Encoder encoder(format);
    const std::size_t per_block = encoder.frames_per_block() * format.wave.channels;
    std::vector<std::byte> out;
    std::vector<std::byte> block(encoder.block_bytes());
    for (std::size_t at = 0; at < samples.size(); at += per_block) {
        encoder.encode_block(samples.subspan(at, std::min(per_block, samples.size() - at)), block);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Interleaved stereo: a 440 Hz sine left, a 1250 Hz sine right, both loud.
std::vector<std::int16_t> two_sines(std::size_t frames, std::uint32_t rate) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        samples.push_back(static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * 440 * t))));
        samples.push_back(static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * 1250 * t))));
    }
    return samples;
}

TEST(AdpcmFormat, BlockSizesFollowTheRate) {
    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint16_t block_align;
        std::uint16_t samples_per_block;
        std::uint32_t bytes_per_second;
    };
    // Bytes per second are rate x block_align / samples_per_block, truncated: 44100 x 2048 / 2036
    // = 44359.9 gives 44359. samples_per_block is (block_align - 7 x channels) x 2 / channels + 2,
    // so a mono 256-byte block gives 249 x 2 + 2 = 500.
    const Case cases[] = {
        {2, 44100, 2048, 2036, 44359},  // 256 x 2 x (44100 / 11000 = 4)
        {2, 48000, 2048, 2036, 48282},
        {2, 32000, 1024, 1012, 32379},
        {2, 22050, 1024, 1012, 22311},
        {1, 44100, 1024, 2036, 22179},
        {1, 11025, 256, 500, 5644},  // not above 11025: one 256-byte unit
        {2, 8000, 512, 500, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        FormatChunk f = format_for(c.channels, c.rate);
        EXPECT_EQ(f.wave.format_tag, 2);
        EXPECT_EQ(f.wave.channels, c.channels);
        EXPECT_EQ(f.wave.samples_per_second, c.rate);
        EXPECT_EQ(f.wave.bits_per_sample, 4);
        EXPECT_EQ(f.wave.block_align, c.block_align);
        EXPECT_EQ(f.samples_per_block, c.samples_per_block);
        EXPECT_EQ(f.wave.average_bytes_per_second, c.bytes_per_second);
        // The 32 extra bytes are a 16-bit samples-per-block field, a 16-bit count and seven pairs
        // of 16-bit coefficients (28 bytes).
        EXPECT_EQ(f.extra_size, 32);
        EXPECT_EQ(f.coefficient_count, 7);
    }
    // The pairs are in 1/256 units: 256, 0 predicts the last sample; 512, -256 continues a
    // straight line as 2 x s1 - s2; 0, 0 predicts zero.
    const std::array<std::pair<int, int>, 7> pairs{
        {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};
    FormatChunk f = format_for(2, 44100);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(f.coefficients[i].first, pairs[i].first) << i;
        EXPECT_EQ(f.coefficients[i].second, pairs[i].second) << i;
    }
}

// The signal-to-error ratio of the decoded stereo signal, in dB.
double decoded_snr_db(std::span<const std::int16_t> input, const FormatChunk& format) {
    // Only the first input.size() decoded samples are compared, so block padding is ignored.
    auto decoded = decode(encode(format, input), format);
    double error = 0, signal = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        double miss = decoded[i] - input[i];
        error += miss * miss;
        signal += static_cast<double>(input[i]) * input[i];
    }
    return 10 * std::log10(signal / error);
}

TEST(AdpcmEncoder, DecodesCloseToTheSourceWhateverItHolds) {
    // Each block's predictor is chosen from the input alone; the decoded
    // signal must stay as close to the source as trying every predictor on
    // each block got it (these floors lie within 0.5 dB of what that gave).
    constexpr std::uint32_t rate = 44100;
    const FormatChunk format = format_for(2, rate);
    // A fixed seed gives the noise cases the same samples on every run; brown is a single running
    // sum that both channels step in turn.
    std::minstd_rand random(7);
    std::normal_distribution<double> noise(0, 1);
    double brown = 0;
    struct Case {
        const char* name;
        std::function<double(double t, std::size_t channel)> signal;
        double floor_db;
    };
    const Case cases[] = {
        {"60 Hz", [](double t, std::size_t) { return 25000 * std::sin(2 * std::numbers::pi * 60 * t); }, 71.1},
        {"15 kHz", [](double t, std::size_t) { return 8000 * std::sin(2 * std::numbers::pi * 15000 * t); }, 18.6},
        {"sweep up to 20 kHz",
         [](double t, std::size_t) { return 15000 * std::sin(2 * std::numbers::pi * (20 + 5000 * t) * t); }, 21.0},
        {"white noise", [&](double, std::size_t) { return 3000 * noise(random); }, 15.9},
        {"brown noise", [&](double, std::size_t) { return brown = 0.999 * brown + 300 * noise(random); }, 39.8},
        {"chord and noise",
         [&](double t, std::size_t channel) {
             return 6000 * std::sin(2 * std::numbers::pi * 220 * t) +
                    4000 * std::sin(2 * std::numbers::pi * 330 * t + static_cast<double>(channel)) +
                    2000 * std::sin(2 * std::numbers::pi * 3520 * t) + 800 * noise(random);
         },
         28.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> samples;
        // Two seconds of interleaved stereo, each value rounded and clamped to the 16-bit range
        // before narrowing.
        for (std::size_t i = 0; i < 2 * rate; ++i)
            for (std::size_t channel = 0; channel < 2; ++channel)
                samples.push_back(static_cast<std::int16_t>(
                    std::clamp<long>(std::lround(c.signal(static_cast<double>(i) / rate, channel)), -32768, 32767)));
        EXPECT_GT(decoded_snr_db(samples, format), c.floor_db);
    }
}

TEST(AdpcmEncoder, RoundTripsStereoSinesWithSmallError) {
    const FormatChunk format = format_for(2, 44100);
    // 3 x 2036 + 700 = 6808 frames: three full blocks and a fourth holding 700 frames.
    const std::size_t frames = 3 * format.samples_per_block + 700;  // a short last block
    auto input = two_sines(frames, 44100);
    auto data = encode(format, input);
    ASSERT_EQ(data.size(), 4u * format.wave.block_align) << "the short last block is padded to a whole block";

    auto decoded = decode(data, format);
    // Four blocks of 2036 stereo frames make 16288 samples, 2672 more than the 13616 put in.
    ASSERT_EQ(decoded.size(), 4u * format.samples_per_block * 2);
    for (std::size_t channel = 0; channel < 2; ++channel) {
        double error = 0, signal = 0;
        for (std::size_t i = channel; i < input.size(); i += 2) {
            double miss = decoded[i] - input[i];
            error += miss * miss;
            signal += static_cast<double>(input[i]) * input[i];
        }
        double snr_db = 10 * std::log10(signal / error);
        EXPECT_GT(snr_db, 40) << "channel " << channel;
    }
    // Skips the first half of the padding to let the decoder settle: 13616 + 2672 / 2 = 14952.
    const std::size_t settled = input.size() + (decoded.size() - input.size()) / 2;
    for (std::size_t i = settled; i < decoded.size(); ++i)
        ASSERT_LE(std::abs(decoded[i]), 16) << "the padding settles into silence, sample " << i;
}

TEST(AdpcmEncoder, BlockHeaderHoldsTheFirstTwoFramesAndTheBestPredictor) {
    // Mono blocks: a ramp is predicted exactly by 2 x s1 - s2 (predictor 1),
    // a constant by s1 (predictor 0, the first of several exact ones); a
    // sample that flips sign each frame best by 0 (predictor 2).
    const FormatChunk format = format_for(1, 11025);
    struct Case {
        const char* name;
        std::int32_t first;
        std::int32_t slope;
        unsigned predictor;
    };
    const Case cases[] = {{"ramp", -20000, 40, 1}, {"constant", 1234, 0, 0}, {"flipping", 3000, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> samples;
        for (std::size_t i = 0; i < format.samples_per_block; ++i) {
            // In the flipping case odd frames are negated, giving 3000, -3000, 3000 and so on.
            const std::int32_t sign = c.predictor == 2 && i % 2 ? -1 : 1;
            samples.push_back(static_cast<std::int16_t>(sign * (c.first + c.slope * static_cast<std::int32_t>(i))));
        }
        auto block = encode(format, samples);
        BlockHeader header = header_of(block, 1, 0);
        EXPECT_EQ(header.predictor, c.predictor);
        EXPECT_EQ(header.sample2, samples[0]);
        EXPECT_EQ(header.sample1, samples[1]);
        EXPECT_GE(header.delta, 16);
        // Predictor 2 predicts zero, which cannot be exact for a flipping signal, so only the
        // other cases must decode without error.
        if (c.predictor != 2) {
            EXPECT_EQ(decode(block, format), samples) << "an exact predictor reproduces the block";
        }
    }
}

TEST(AdpcmEncoder, StepSizeCarriesIntoTheNextBlockAndStaysInItsField) {
    // Full-scale square waves push the step size high; each block header
    // must still hold it as a signed 16-bit value at least 16.
    const FormatChunk format = format_for(2, 22050);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < 4u * format.samples_per_block; ++i) {
        // Each value lasts 3 frames. The right channel gets -v - 1, the opposite extreme, since
        // -(-32768) - 1 = 32767.
        std::int16_t v = (i / 3) % 2 ? 32767 : -32768;
        samples.push_back(v);
        samples.push_back(static_cast<std::int16_t>(-v - 1));
    }
    auto data = encode(format, samples);
    // Starts at the second block, since only a later block can begin from a step carried over, and
    // that step must have grown above 16.
    for (std::size_t at = format.wave.block_align; at < data.size(); at += format.wave.block_align) {
        for (std::size_t channel = 0; channel < 2; ++channel) {
            BlockHeader header = header_of(std::span(data).subspan(at), 2, channel);
            EXPECT_GT(header.delta, 16) << "block " << at / format.wave.block_align << " starts from the carried step";
        }
    }
    auto decoded = decode(data, format);
    double error = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) error += std::abs(decoded[i] - samples[i]);
    // A mean absolute error under 3000, against swings of 65535, shows the decoded signal tracks
    // the square wave.
    EXPECT_LT(error / static_cast<double>(samples.size()), 3000) << "the coder follows the square wave";
}

}  // namespace
