/*
 * Checks the 44-byte PCM WAV header that pcm_header builds against known bytes. PcmChunks writes
 * the same header around data through an in-memory mmio file, and the test checks it gives the
 * same bytes once the sizes are filled in. hex turns bytes into text so a mismatch shows readably.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/mmio.h"
#include "platform/wave_header.h"

namespace {

namespace mmio = platform::mmio;
namespace wave = platform::wave;
using platform::devices::PcmFormat;

// Two lowercase hex digits per byte, high nibble first.
std::string hex(std::span<const std::byte> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::byte b : bytes) {
        const auto value = std::to_integer<unsigned>(b);
        text += digits[value >> 4];
        text += digits[value & 0xF];
    }
    return text;
}

struct HeaderCase {
    PcmFormat format;
    std::uint32_t data_bytes;
    std::string expected;  // the 44 bytes in hex
};

class PcmHeader : public testing::TestWithParam<HeaderCase> {};

// In the third case the data size 0xFFFFFFDB plus 36 is exactly 0xFFFFFFFF, the largest RIFF size
// a 32-bit field holds.
TEST_P(PcmHeader, WritesTheExactBytes) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(hex(wave::pcm_header(c.format, c.data_bytes)), c.expected);
}

// The RIFF size is 36 + the data's size, wrapping at 32 bits; no pad byte is counted.
INSTANTIATE_TEST_SUITE_P(
    Formats, PcmHeader,
    testing::Values(
        HeaderCase{{1, 2, 44100, 176400, 4, 16}, 0,
                   "524946462400000057415645666d7420100000000100020044ac000010b10200040010006461746100000000"},
        HeaderCase{{1, 1, 11025, 11025, 1, 8}, 7,
                   "524946462b00000057415645666d74201000000001000100112b0000112b0000010008006461746107000000"},
        HeaderCase{{1, 2, 48000, 288000, 6, 24}, 0xFFFFFFDB,
                   "52494646ffffffff57415645666d7420100000000100020080bb0000006504000600180064617461dbffffff"}));

// Written through mmio, the header is the same bytes once the sizes are in,
// and an odd data chunk gets its pad byte, counted in the RIFF size.
TEST(PcmChunks, MatchTheHeaderBytesWithThePadByteCounted) {
    // 8-bit mono at 8000 Hz: one byte per frame.
    const PcmFormat format{1, 1, 8000, 8000, 1, 8};
    // Even and odd sizes: 5 needs a pad byte, 0 and 4 do not.
    for (std::uint32_t data_bytes : {0u, 4u, 5u}) {
        SCOPED_TRACE(data_bytes);
        const auto opened = mmio::create_memory();
        ASSERT_EQ(opened.error, mmio::Error::None);
        wave::PcmChunks chunks;
        // begin writes the header with the sizes still open; end, after the data, fills them in
        // and adds the pad byte for odd data.
        ASSERT_TRUE(chunks.begin(opened.handle, format));
        const std::vector<std::byte> data(data_bytes, std::byte{0x80});
        ASSERT_EQ(mmio::write(opened.handle, data), static_cast<std::int64_t>(data_bytes));
        ASSERT_TRUE(chunks.end(opened.handle));
        // The contents are taken before close releases the memory file.
        const auto file = mmio::contents(opened.handle);
        mmio::close(opened.handle);
        ASSERT_TRUE(file);

        // For 5 data bytes the pad is 1, so the file is pcm_header_bytes + 5 + 1 long. Its RIFF
        // size is 36 + 6 = 42, taken from a header built for 6 bytes, while the data chunk size
        // stays 5.
        const std::uint32_t pad = data_bytes % 2;
        auto expected = wave::pcm_header(format, data_bytes);
        const auto padded = wave::pcm_header(format, data_bytes + pad);
        std::copy_n(padded.begin() + wave::riff_size_offset, 4, expected.begin() + wave::riff_size_offset);
        ASSERT_EQ(file->size(), wave::pcm_header_bytes + data_bytes + pad);
        EXPECT_EQ(hex(std::span(*file).first(wave::pcm_header_bytes)), hex(expected));
    }
}

}  // namespace
