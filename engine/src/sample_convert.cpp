/*
 * Converts PCM frames between a file layout and the 4-byte work frame of two 16-bit samples, one
 * frame at a time. Each file frame is decoded into a StereoFrame, with mono duplicated into both
 * sides, and written as work bytes. The reverse direction encodes a StereoFrame back into the file
 * layout, averaging the two sides for mono. for_each_frame picks the walking direction so one
 * buffer can serve as both input and output. Both converters return 0 for unsupported layouts and
 * stop at the frames both buffers hold.
 */
#include "sample_convert.h"

#include <algorithm>

namespace trv {
namespace {

struct StereoFrame {
    std::int16_t left;
    std::int16_t right;
};

// Little-endian signed read: bytes 0x34, 0x12 give 0x1234.
std::int16_t read16(const std::byte* at) {
    return static_cast<std::int16_t>(std::to_integer<unsigned>(at[0]) | std::to_integer<unsigned>(at[1]) << 8);
}

void write16(std::byte* at, std::int16_t value) {
    auto bits = static_cast<std::uint16_t>(value);
    at[0] = static_cast<std::byte>(bits & 0xFF);
    at[1] = static_cast<std::byte>(bits >> 8);
}

// For 8-bit, the unsigned byte moves to the high byte and its top bit flips: 0x80 gives 0, 0x00
// gives -32768, 0xFF gives 0x7F00. The default case serves 24-bit, because supported() admits only
// 8, 16 and 24.
std::int16_t decode_sample(const std::byte* at, std::uint16_t bits) {
    switch (bits) {
        case 8: return static_cast<std::int16_t>((std::to_integer<unsigned>(at[0]) << 8) ^ 0x8000);
        case 16: return read16(at);
        default: return read16(at + 1);  // 24-bit: the upper two bytes
    }
}

// This mirrors decode_sample: 0 becomes 0x80 and -32768 becomes 0x00 in 8-bit, and 24-bit gets a
// zero low byte under the 16-bit value.
void encode_sample(std::byte* at, std::int16_t value, std::uint16_t bits) {
    switch (bits) {
        case 8: at[0] = static_cast<std::byte>((static_cast<std::uint16_t>(value) >> 8) ^ 0x80); break;
        case 16: write16(at, value); break;
        default: at[0] = std::byte{0}; write16(at + 1, value);
    }
}

StereoFrame decode_frame(const std::byte* at, SampleLayout layout) {
    std::int16_t left = decode_sample(at, layout.bits);
    // The right sample sits bits / 8 bytes after the left one, for example 3 bytes for 24-bit
    // stereo.
    return {left, layout.channels == 1 ? left : decode_sample(at + layout.bits / 8, layout.bits)};
}

void encode_frame(std::byte* at, StereoFrame frame, SampleLayout layout) {
    if (layout.channels == 1) {
        // The sum is taken in int, so it cannot overflow: 32767 + 32767 gives 65534 >> 1 = 32767,
        // and -1 + 0 gives -1.
        encode_sample(at, static_cast<std::int16_t>((frame.left + frame.right) >> 1), layout.bits);
        return;
    }
    encode_sample(at, frame.left, layout.bits);
    encode_sample(at + layout.bits / 8, frame.right, layout.bits);
}

// Runs fn(frame) over the frames in the order that keeps an in-place
// conversion from overwriting frames not yet read: backwards when the output
// frames are the wider ones.
template <class Fn>
void for_each_frame(std::size_t frames, std::size_t in_stride, std::size_t out_stride, Fn fn) {
    // Frame i reads from i * in_stride and writes to i * out_stride. Take 8-bit mono (stride 1) to
    // work frames (stride 4): walking forward, frame 0 would overwrite input frames 1 to 3.
    // Walking backward, each write lands only on input frames that were already read.
    if (out_stride > in_stride) {
        // The loop counts frames - 1 down to 0 and runs no iteration when frames is 0.
        for (std::size_t i = frames; i-- > 0;) fn(i);
    } else {
        for (std::size_t i = 0; i < frames; ++i) fn(i);
    }
}

}  // namespace

bool SampleLayout::supported() const {
    bool width_ok = bits == 8 || bits == 16 || bits == 24;
    bool channels_ok = channels == 1 || channels == 2;
    // Stereo 24-bit needs a block_align of at least 6. A zero block_align is rejected here, which
    // matters because the converters divide by it.
    return width_ok && channels_ok && block_align >= channels * (bits / 8);
}

std::size_t to_work_format(std::span<const std::byte> samples, std::span<std::byte> work, SampleLayout layout) {
    if (!layout.supported()) return 0;
    // A trailing partial frame in either buffer is not converted.
    std::size_t frames = std::min(samples.size() / layout.block_align, work.size() / work_frame_bytes);
    for_each_frame(frames, layout.block_align, work_frame_bytes, [&](std::size_t i) {
        StereoFrame frame = decode_frame(samples.data() + i * layout.block_align, layout);
        std::byte* out = work.data() + i * work_frame_bytes;
        write16(out, frame.left);
        write16(out + 2, frame.right);
    });
    return frames * work_frame_bytes;
}

std::size_t from_work_format(std::span<const std::byte> work, std::span<std::byte> samples, SampleLayout layout) {
    if (!layout.supported()) return 0;
    // As in to_work_format, the count is bounded by whichever buffer holds fewer whole frames.
    std::size_t frames = std::min(samples.size() / layout.block_align, work.size() / work_frame_bytes);
    for_each_frame(frames, work_frame_bytes, layout.block_align, [&](std::size_t i) {
        const std::byte* in = work.data() + i * work_frame_bytes;
        encode_frame(samples.data() + i * layout.block_align, {read16(in), read16(in + 2)}, layout);
    });
    return frames * layout.block_align;
}

}  // namespace trv
