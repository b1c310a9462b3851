/*
 * Checks how the engine reads sound file headers. trvWaveFileFormat must report the data length
 * and format of WAV and AIFF variants. trvRegisterWave and trvRegisterK4CWave must refuse damaged
 * or foreign files with 6, leaving the user's file, the model, the atoms and the temporary folder
 * as they were. trvOpenOrigWaveFile must return a handle placed at the first sample byte. Each
 * case is built with the fixtures and written over the same file name, so every case replaces the
 * one before it.
 */
#include <cmath>

#include "wave_fixtures.h"

namespace {

using fixtures::Bytes;
using namespace fixtures;

TEST_F(SoundTest, FormatProbeReadsWavAndAiffFiles) {
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t length;
        TrvPcmFormat format;
    };
    // A block align of 1 contradicts the byte rate; the probe reports 176400 / 44100 = 4 instead.
    TrvPcmFormat odd_align = format(2, 44100, 16);
    odd_align.block_align = 1;
    // Expected results: AIFF reports tag 0x5000 with a byte rate built from rate times frame size,
    // 44100 * 4 = 176400. A float file reports its format with a length of 0, and AIFF with its
    // sound chunk before COMM gives a length of 0 and a zeroed format. The LIST body "INFOx" is 5
    // bytes, so it also tests skipping a padded chunk.
    const Case cases[] = {
        {"PCM WAV", wav(format(2, 44100, 16), Bytes(400)), 400, format(2, 44100, 16)},
        {"block align from the byte rate", wav(odd_align, Bytes(400)), 400, format(2, 44100, 16)},
        {"chunks between format and data",
         riff("WAVE", chunk("fmt ", format_body(format(1, 22050, 8))) + chunk("LIST", text("INFOx")) +
                          chunk("data", Bytes(101))),
         101, format(1, 22050, 8)},
        {"format chunk with extra bytes",
         riff("WAVE", chunk("fmt ", format_body(format(1, 8000, 16)) + little_endian(0, 2)) + chunk("data", Bytes(8))),
         8, format(1, 8000, 16)},
        {"AIFF", aiff(2, 44100, 16, Bytes(400)), 400, {0x5000, 2, 44100, 176400, 4, 16}},
        {"AIFF with a padded chunk first",
         aiff_form(chunk("ANNO", text("odd"), -1, true) + aiff_common(1, 300, 8, extended(22050)) +
                   aiff_sound(Bytes(300))),
         300,
         {0x5000, 1, 22050, 22050, 1, 8}},
        {"float WAV", float_wav(1, 44100, std::vector<float>(10)), 0, {3, 1, 44100, 176400, 4, 32}},
        {"AIFF with a sound offset",
         aiff_form(aiff_common(2, 100, 16, extended(44100)) + aiff_sound(Bytes(400), 6)),
         400,
         {0x5000, 2, 44100, 176400, 4, 16}},
        {"AIFF sound before its format",
         aiff_form(aiff_sound(Bytes(40)) + aiff_common(1, 40, 8, extended(8000))),
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = put("probe", c.file);
        TrvPcmFormat found{};
        EXPECT_EQ(trvWaveFileFormat(path.c_str(), &found), c.length);
        EXPECT_EQ(std::memcmp(&found, &c.format, sizeof found), 0);
    }
    // A null path or a missing file gives 0 without touching the output pointer.
    EXPECT_EQ(trvWaveFileFormat(nullptr, nullptr), 0u);
    EXPECT_EQ(trvWaveFileFormat((files_ / "missing.wav").c_str(), nullptr), 0u);
}

// Damaged and foreign files: refused with 6, nothing left behind, and the
// user's file as it was.
TEST_F(SoundTest, DamagedFilesAreRefused) {
    // 4410 numbered frames of 4 bytes, which is 100 ms of 16-bit stereo at 44100 Hz.
    const Bytes data = numbered_frames(4410, 4);
    auto with_format = [&](TrvPcmFormat f) { return wav(f, data); };
    const Bytes fmt = chunk("fmt ", format_body(format(2, 44100, 16)));
    Bytes huge_exponent = extended(44100);
    // Raising the exponent's high byte puts the AIFF rate far beyond 32 bits.
    huge_exponent[0] = std::byte{0x7F};
    Bytes negative_rate = extended(44100);
    // Setting the top bit of the first byte makes the extended rate negative.
    negative_rate[0] |= std::byte{0x80};
    // Float variants to refuse: 64-bit samples, a block align of 6 where 2 channels need 8, and
    // zero channels.
    TrvPcmFormat double_float{3, 2, 44100, 705600, 16, 64};
    TrvPcmFormat float_misaligned{3, 2, 44100, 352800, 6, 32};
    TrvPcmFormat float_no_channels{3, 0, 44100, 352800, 8, 32};
    Bytes truncated_header = wav(format(2, 44100, 16), data);
    // Twenty bytes end right after the fmt chunk header (12 for RIFF and WAVE, 8 for the chunk
    // header), so the format body is missing.
    truncated_header.resize(20);

    struct Case {
        const char* name;
        Bytes file;
    };
    // Every case must be refused with 6. The short format chunk has 8 of the 16 bytes, and the
    // 20-byte COMM is the usual 18 plus 2.
    const Case cases[] = {
        {"empty", {}},
        {"text", text("This is not a sound file, only some words.")},
        {"RIFF header only", text("RIFF") + little_endian(4, 4) + text("WAVE")},
        {"truncated header", truncated_header},
        {"RIFF longer than the file", riff("WAVE", fmt + chunk("data", data), 0x7FFFFFFF)},
        {"data past the end", riff("WAVE", fmt + text("data") + little_endian(data.size() * 2, 4) + data)},
        {"short format chunk",
         riff("WAVE", chunk("fmt ", little_endian(1, 2) + little_endian(2, 2) + little_endian(44100, 4)) +
                          chunk("data", data))},
        {"no data chunk", riff("WAVE", fmt)},
        {"no format chunk", riff("WAVE", chunk("data", data))},
        {"zero channels", with_format({1, 0, 44100, 176400, 4, 16})},
        {"zero rate", with_format({1, 2, 0, 176400, 4, 16})},
        {"zero byte rate", with_format({1, 2, 44100, 0, 4, 16})},
        {"byte rate below the rate", with_format({1, 2, 44100, 100, 4, 16})},
        {"65535 channels", with_format({1, 65535, 44100, 176400, 4, 16})},
        {"huge byte rate", with_format({1, 2, 44100, 0xFFFFFFFF, 4, 16})},
        {"foreign RIFF form", riff("AVI ", fmt + chunk("data", data))},
        {"AIFF format chunk of 20 bytes",
         aiff_form(chunk("COMM",
                         big_endian(2, 2) + big_endian(4410, 4) + big_endian(16, 2) + extended(44100) + Bytes(2), -1,
                         true) +
                   aiff_sound(data))},
        {"AIFF without format", aiff_form(aiff_sound(data))},
        {"AIFF rate 0", aiff_form(aiff_common(2, 4410, 16, extended(0)) + aiff_sound(data))},
        {"AIFF rate beyond 32 bits", aiff_form(aiff_common(2, 4410, 16, huge_exponent) + aiff_sound(data))},
        {"AIFF negative rate", aiff_form(aiff_common(2, 4410, 16, negative_rate) + aiff_sound(data))},
        {"AIFF zero channels", aiff_form(aiff_common(0, 4410, 16, extended(44100)) + aiff_sound(data))},
        {"AIFF 65535 channels", aiff_form(aiff_common(65535, 4410, 16, extended(44100)) + aiff_sound(data))},
        {"AIFF sound chunk below 8 bytes",
         aiff_form(aiff_common(2, 4410, 16, extended(44100)) + chunk("SSND", Bytes(4), -1, true))},
        {"AIFF sound past the end", aiff_form(aiff_common(2, 4410, 16, extended(44100)) + text("SSND") +
                                              big_endian(data.size() * 2, 4) + Bytes(8) + data)},
        {"AIFF chunk past the end", aiff_form(aiff_common(2, 4410, 16, extended(44100)) + text("ANNO") +
                                              big_endian(0xFFFFFFF0, 4) + aiff_sound(data))},
        {"AIFF sound offset past its chunk",
         aiff_form(aiff_common(2, 4410, 16, extended(44100)) +
                   chunk("SSND", big_endian(data.size() + 1, 4) + Bytes(4) + data, -1, true))},
        {"AIFF 12-bit", aiff_form(aiff_common(1, 4410, 12, extended(44100)) + aiff_sound(data))},
        {"64-bit float", wav(double_float, data)},
        {"float with a wrong block align", wav(float_misaligned, data)},
        {"float without channels", wav(float_no_channels, data)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = put("damaged", c.file);
        // Preset to a nonzero value, so the test sees the engine clear it on failure.
        std::uint32_t sound = 0xFFFF;
        EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), 6);
        EXPECT_EQ(sound, 0u);
        // Refusal must not rewrite or repair the user's file.
        EXPECT_EQ(read_file(path), c.file);
        expect_nothing_left(path);
    }
    // Path errors differ from content errors: 15 for a missing, null or empty path, 6 for a
    // folder, and 14 for a 300-character path.
    EXPECT_EQ(trvRegisterWave((files_ / "missing.wav").c_str(), nullptr), 15) << "Invalid Path...";
    EXPECT_EQ(trvRegisterWave(files_.c_str(), nullptr), 6) << "a folder";
    EXPECT_EQ(trvRegisterWave(nullptr, nullptr), 15);
    EXPECT_EQ(trvRegisterWave("", nullptr), 15);
    EXPECT_EQ(trvRegisterWave(std::string(300, 'a').c_str(), nullptr), 14);
}

TEST_F(SoundTest, DamagedK4CFilesAreRefused) {
    // Each size is below 52 bytes, the 44-byte header plus one 8-byte frame, so none holds a whole
    // frame.
    for (std::size_t size : {0, 20, 44, 51}) {
        SCOPED_TRACE(size);
        auto path = put("short.K4C", Bytes(size));
        std::uint32_t first = 0xFFFF;
        std::uint32_t second = 0xFFFF;
        EXPECT_EQ(trvRegisterK4CWave(path.c_str(), &first, &second), 6);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(second, 0u);
        expect_nothing_left(path);
    }
    // A missing file gives 15 even with both output pointers null.
    EXPECT_EQ(trvRegisterK4CWave((files_ / "missing.K4C").c_str(), nullptr, nullptr), 15);
}

TEST_F(SoundTest, OpeningSampleDataFindsTheFirstSampleByte) {
    const Bytes samples = numbered_frames(100, 4);
    struct Case {
        const char* name;
        Bytes file;
        std::uint16_t tag;
        Bytes expected;  // empty: the file cannot be opened
    };
    const Case cases[] = {
        {"WAV", wav(format(2, 44100, 16), samples), 1, samples},
        {"AIFF with a sound offset", aiff_form(aiff_common(2, 100, 16, extended(44100)) + aiff_sound(samples, 6)),
         0x5000, samples},
        {"AIFF with an offset past its chunk",
         aiff_form(aiff_common(2, 100, 16, extended(44100)) +
                   chunk("SSND", big_endian(500, 4) + Bytes(4) + samples, -1, true)),
         0x5000,
         {}},
        {"any other tag: the file as it is", samples, 0x5001, samples},
        {"WAV without data", riff("WAVE", chunk("fmt ", format_body(format(2, 44100, 16)))), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = put("open", c.file);
        TrvSoundRecord record{};
        // The record is built by hand, so only the path, the tag and data_length steer the opener.
        std::strcpy(record.working_path, path.c_str());
        record.format.format_tag = c.tag;
        record.data_length = static_cast<std::uint32_t>(samples.size());
        // The buffer size, from 0 up to 2^30, must not change where reading begins.
        for (std::uint32_t buffer : {0u, 16u, 1u << 30}) {
            platform::Handle file = trvOpenOrigWaveFile(&record, buffer);
            ASSERT_EQ(file != 0, !c.expected.empty());
            if (!file) continue;
            Bytes read(c.expected.size());
            EXPECT_EQ(platform::mmio::read(file, read), static_cast<std::int64_t>(read.size()));
            EXPECT_EQ(read, c.expected);
            platform::mmio::close(file);
        }
    }
    TrvSoundRecord unterminated{};
    std::memset(unterminated.working_path, 'x', sizeof unterminated.working_path);
    unterminated.format.format_tag = 1;
    // A path that fills the whole array with no terminator is refused with 0, and so is a null
    // record.
    EXPECT_EQ(trvOpenOrigWaveFile(&unterminated, 0), 0u);
    EXPECT_EQ(trvOpenOrigWaveFile(nullptr, 0), 0u);
}

}  // namespace
