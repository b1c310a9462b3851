#pragma once

// Microsoft ADPCM (WAV format tag 2): the format record of a file and an
// encoder of 16-bit PCM frames into its blocks.
//
// A block starts with a header per channel (predictor index, initial delta,
// the second and the first sample), then carries 4-bit codes for the rest of
// its frames, two to a byte with the high nibble first, channels interleaved
// frame by frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "trv_records.h"

namespace trv::adpcm {

inline constexpr std::uint16_t format_tag = 2;
inline constexpr std::uint16_t bits_per_code = 4;
inline constexpr std::size_t header_bytes_per_channel = 7;
inline constexpr std::int32_t minimum_delta = 16;

struct Coefficients {
    std::int16_t first;   // weight of the previous sample, in 1/256
    std::int16_t second;  // weight of the one before it
};

inline constexpr std::array<Coefficients, 7> standard_coefficients{{
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232},
}};

#pragma pack(push, 1)
// The "fmt " chunk of an ADPCM file: the 16-byte wave format, the size of
// what follows it (32), the frames per block and the coefficient table.
struct FormatChunk {
    TrvPcmFormat wave;
    std::uint16_t extra_size;
    std::uint16_t samples_per_block;
    std::uint16_t coefficient_count;
    std::array<Coefficients, standard_coefficients.size()> coefficients;
};
#pragma pack(pop)
static_assert(sizeof(FormatChunk) == 50);
static_assert(offsetof(FormatChunk, extra_size) == 16);
static_assert(offsetof(FormatChunk, samples_per_block) == 18);
static_assert(offsetof(FormatChunk, coefficient_count) == 20);
static_assert(offsetof(FormatChunk, coefficients) == 22);

// The format for a channel count (1 or 2) and a rate: blocks of 256 bytes
// per channel, times rate / 11000 above 11025 Hz.
FormatChunk format_for(std::uint16_t channels, std::uint32_t rate);

// What a decoder knows of one channel.
struct ChannelState {
    std::int32_t sample1;  // the latest sample
    std::int32_t sample2;  // the one before it
    std::int32_t delta;
};

// Encodes blocks one after another; each channel's step size carries over
// from one block into the next. Every block uses, per channel, the
// predictor that best predicts the input from the input itself (least
// squared error over the block).
class Encoder {
public:
    explicit Encoder(const FormatChunk& format);

    std::size_t block_bytes() const { return block_bytes_; }
    std::size_t frames_per_block() const { return frames_per_block_; }

    // Encodes interleaved 16-bit frames (at most one block's worth; a short
    // last block is completed with silence) into `block`, which holds
    // block_bytes().
    void encode_block(std::span<const std::int16_t> frames, std::span<std::byte> block);

private:
    std::size_t channels_;
    std::size_t block_bytes_;
    std::size_t frames_per_block_;
    std::vector<std::int32_t> delta_;     // per channel, carried between blocks
    std::vector<ChannelState> states_;    // per channel, within a block
    std::vector<Coefficients> coefficients_;  // per channel, of the block's predictor
    std::vector<std::int16_t> padded_;    // one block of frames
    std::vector<std::uint8_t> codes_;     // frame-major, one per channel and frame after the first two
};

}  // namespace trv::adpcm
