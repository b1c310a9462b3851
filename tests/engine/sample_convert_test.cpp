/*
 * Checks the two sample converters, trv::to_work_format and trv::from_work_format, against pairs
 * of the same samples in a file layout and in the work format. A shared helper runs each pair
 * twice: once into a larger output buffer and once in place, so both separate and overlapping
 * buffers are covered. Further cases pin down the size rules. Only whole frames that fit on both
 * sides are converted, the return value is the number of bytes written, and any layout that
 * SampleLayout::supported rejects converts nothing.
 */
#include "sample_convert.h"

#include <gtest/gtest.h>

#include <vector>

#include "wave_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::bytes;
using trv::SampleLayout;

// One conversion pair: the file side's layout, its bytes, and the same samples in the work format.
// The layout's first number is block_align; the other two are the channel count and bit depth that
// each case name spells out.
struct Case {
    const char* name;
    SampleLayout layout;
    Bytes file;
    Bytes work;
};

using Converter = std::size_t (*)(std::span<const std::byte>, std::span<std::byte>, SampleLayout);

// Converts into a larger buffer (nothing may be written past the frames)
// and in place, in a buffer holding the input at its start.
void expect_conversion(Converter convert, const Bytes& in, const Bytes& expected, SampleLayout layout) {
    // Four spare bytes preset to 0xEE follow the expected frames. The last one still reading 0xEE
    // shows the converter stopped at the size it returned.
    Bytes out(expected.size() + 4, std::byte{0xEE});
    EXPECT_EQ(convert(in, out, layout), expected.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(out.back(), std::byte{0xEE}) << "nothing written past the frames";

    // The input sits at the start of a buffer big enough for either side. The input span is its
    // first in.size() bytes and the output span is the whole buffer, so the two overlap.
    // Conversions that grow the data pass only if no input byte is overwritten before it is read.
    Bytes in_place = in;
    in_place.resize(std::max(in.size(), expected.size()));
    EXPECT_EQ(convert(std::span(in_place).first(in.size()), in_place, layout), expected.size());
    EXPECT_EQ(Bytes(in_place.begin(), in_place.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

// Pairs of the same samples in a file layout and in the work format.
TEST(SampleConvert, ToTheWorkFormat) {
    // Every work frame is 4 bytes, so the expected work size is the frame count times 4. The 8-bit
    // mono case has block_align 1 and two input bytes, giving 2 frames and 8 work bytes. One
    // 6-byte 24-bit stereo frame gives 4. The padded case drops the two bytes past the samples of
    // its frame.
    const Case cases[] = {
        {"16-bit stereo", {4, 2, 16}, bytes({0x01, 0x02, 0x03, 0x04}), bytes({0x01, 0x02, 0x03, 0x04})},
        {"16-bit mono",
         {2, 1, 16},
         bytes({0x34, 0x12, 0xFE, 0xFF}),
         bytes({0x34, 0x12, 0x34, 0x12, 0xFE, 0xFF, 0xFE, 0xFF})},
        {"8-bit stereo", {2, 2, 8}, bytes({0x00, 0xFF}), bytes({0x00, 0x80, 0x00, 0x7F})},
        {"8-bit mono", {1, 1, 8}, bytes({0x80, 0x81}), bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01})},
        {"24-bit stereo", {6, 2, 24}, bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}), bytes({0x22, 0x33, 0x55, 0x66})},
        {"24-bit mono", {3, 1, 24}, bytes({0xAA, 0xBB, 0xCC}), bytes({0xBB, 0xCC, 0xBB, 0xCC})},
        {"16-bit stereo, padded frames", {6, 2, 16}, bytes({1, 2, 3, 4, 9, 9}), bytes({1, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_conversion(trv::to_work_format, c.file, c.work, c.layout);
    }
}

TEST(SampleConvert, FromTheWorkFormat) {
    // The same kind of pairs run backwards: work bytes in, file bytes expected. The output size is
    // the work size over 4, times block_align; for example, 4 work bytes in the 24-bit stereo case
    // make one 6-byte frame.
    const Case cases[] = {
        {"16-bit stereo", {4, 2, 16}, bytes({0x01, 0x02, 0x03, 0x04}), bytes({0x01, 0x02, 0x03, 0x04})},
        {"16-bit mono",
         {2, 1, 16},
         bytes({0x18, 0x00, 0xFD, 0xFF}),
         bytes({0x64, 0x00, 0xCD, 0xFF, 0xFD, 0xFF, 0xFE, 0xFF})},
        {"8-bit stereo", {2, 2, 8}, bytes({0x92, 0x00}), bytes({0x34, 0x12, 0x00, 0x80})},
        {"8-bit mono", {1, 1, 8}, bytes({0x82}), bytes({0x00, 0x01, 0x00, 0x03})},
        {"24-bit stereo", {6, 2, 24}, bytes({0x00, 0x34, 0x12, 0x00, 0xCD, 0xAB}), bytes({0x34, 0x12, 0xCD, 0xAB})},
        {"24-bit mono", {3, 1, 24}, bytes({0x00, 0x03, 0x00}), bytes({0x02, 0x00, 0x04, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_conversion(trv::from_work_format, c.work, c.file, c.layout);
    }
}

// A 4-byte work buffer holds a single work frame, so only 4 bytes come back whatever the file
// holds beyond its first frame.
TEST(SampleConvert, ConvertsOnlyWholeFramesThatFitAndKnownLayouts) {
    Bytes file = fixtures::numbered_frames(3, 2);
    Bytes work(4);
    EXPECT_EQ(trv::to_work_format(file, work, {2, 1, 16}), 4u) << "one frame fits";
    Bytes wide(40);
    // Five bytes at block_align 2 are 2 whole frames and a spare byte, so 2 × 4 = 8 work bytes.
    EXPECT_EQ(trv::to_work_format(Bytes(5), wide, {2, 1, 16}), 8u) << "the odd byte is no frame";
    Bytes out(12);
    // 8 work bytes are 2 frames, written as 2 × 6 = 12 file bytes. With the output cut to 5 bytes
    // not even one 6-byte frame fits, so nothing is converted.
    EXPECT_EQ(trv::from_work_format(Bytes(8), out, {6, 2, 24}), 12u);
    EXPECT_EQ(trv::from_work_format(Bytes(8), std::span(out).first(5), {6, 2, 24}), 0u);

    // Each layout here fails supported(), for example a zero block_align, three channels, or a
    // 2-byte block that cannot hold two 16-bit samples. Both converters must then return 0 even
    // with room on both sides.
    for (SampleLayout bad : {SampleLayout{8, 2, 32}, SampleLayout{6, 3, 16}, SampleLayout{0, 1, 16},
                             SampleLayout{2, 2, 16}, SampleLayout{0, 0, 0}, SampleLayout{2, 1, 12}}) {
        SCOPED_TRACE(bad.block_align);
        EXPECT_FALSE(bad.supported());
        EXPECT_EQ(trv::to_work_format(Bytes(64), work, bad), 0u);
        EXPECT_EQ(trv::from_work_format(work, out, bad), 0u);
    }
}

}  // namespace
