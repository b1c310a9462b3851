/*
 * Builds sound files byte by byte for the engine tests, and a fixture around an open engine to use
 * them. Small helpers turn numbers and text into little- or big-endian bytes, chunk() wraps a body
 * with an id and a size, and wav, aiff and k4c assemble whole files from those pieces.
 * numbered_frames fills sample data with each frame's own index, so frame_numbers can tell which
 * source frame a copy holds. write_file, read_file and wav_data move bytes to and from disk, and
 * SoundTest gives each test its own sound and temporary folders, setting the engine's temporary
 * path in SetUp and resetting platform test hooks in TearDown.
 */
#pragma once

// Builders for small sound files: RIFF WAVE (PCM or float), AIFF and K4C,
// assembled from chunks so that damaged variants are easy to make.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "engine_fixture.h"
#include "platform/atoms.h"
#include "platform/file_system.h"
#include "platform/mmio.h"
#include "platform/modules.h"
#include "trv_records.h"

namespace fixtures {

using Bytes = std::vector<std::byte>;

// Takes `a` by value, so a chain such as text(id) + size + body keeps appending onto one growing
// copy.
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes the low `width` bytes, least significant first: little_endian(0x1234, 4) gives 34 12 00
// 00. Bytes above `width` are dropped, so a value too wide for its field is cut.
inline Bytes little_endian(std::uint64_t value, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
    return out;
}

// The same bytes, most significant first: big_endian(0x1234, 2) gives 12 34.
inline Bytes big_endian(std::uint64_t value, int width) {
    Bytes out;
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
    return out;
}

// Copies the characters without a terminator, so text("RIFF") is exactly four bytes.
inline Bytes text(std::string_view s) {
    Bytes out;
    for (char c : s) out.push_back(static_cast<std::byte>(c));
    return out;
}

// Each int is cut to its low byte.
inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// A chunk with the given id and body; `size` overrides the stored size.
inline Bytes chunk(std::string_view id, const Bytes& body, std::int64_t size = -1, bool big = false) {
    // A negative `size` stores the body's real length. A given size lets a test store a length
    // that disagrees with the body, as the "RIFF longer than the file" case does.
    std::uint64_t stored = size < 0 ? body.size() : static_cast<std::uint64_t>(size);
    Bytes out = text(id) + (big ? big_endian(stored, 4) : little_endian(stored, 4)) + body;
    // An odd body gets one pad byte that the stored size does not count: a 5-byte body yields 4 +
    // 4 + 5 + 1 = 14 bytes.
    if (body.size() % 2) out.push_back(std::byte{0});
    return out;
}

inline Bytes riff(std::string_view form, const Bytes& chunks, std::int64_t size = -1) {
    // The form id is part of the RIFF body, so the stored size is 4 plus the length of the chunks.
    return chunk("RIFF", text(form) + chunks, size);
}

inline Bytes format_body(const TrvPcmFormat& f) {
    // Sixteen bytes in WAVE order: tag, channels, rate, byte rate, block align, bits.
    return little_endian(f.format_tag, 2) + little_endian(f.channels, 2) + little_endian(f.samples_per_second, 4) +
           little_endian(f.average_bytes_per_second, 4) + little_endian(f.block_align, 2) +
           little_endian(f.bits_per_sample, 2);
}

inline TrvPcmFormat format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t tag = 1) {
    // Block align is bytes per frame, and the byte rate is the rate times it: format(2, 44100, 16)
    // gives align 4 and 176400. The division is whole-number, so 1 channel of 12 bits gives align
    // 1.
    auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return {tag, channels, rate, rate * align, align, bits};
}

inline Bytes wav(const TrvPcmFormat& f, const Bytes& data) {
    // A minimal file: the fmt chunk, then data, with no other chunks.
    return riff("WAVE", chunk("fmt ", format_body(f)) + chunk("data", data));
}

// Frames whose bytes hold their own index (little-endian, cut to the
// frame), so that a copy shows which source frame each of its frames is.
inline Bytes numbered_frames(std::size_t frames, std::size_t frame_bytes) {
    // Each index is cut to `frame_bytes`; 4-byte frames keep indexes below 2^32.
    Bytes out;
    for (std::size_t i = 0; i < frames; ++i) {
        Bytes frame = little_endian(i, static_cast<int>(frame_bytes));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

inline std::vector<std::uint64_t> frame_numbers(const Bytes& data, std::size_t frame_bytes) {
    std::vector<std::uint64_t> numbers;
    // A trailing partial frame is ignored, and only the first 8 bytes of a frame count, which is
    // all numbered_frames can store.
    for (std::size_t at = 0; at + frame_bytes <= data.size(); at += frame_bytes) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < frame_bytes && i < 8; ++i)
            n |= std::to_integer<std::uint64_t>(data[at + i]) << (8 * i);
        numbers.push_back(n);
    }
    return numbers;
}

// 16-bit stereo at 44100 Hz lasting `ms` milliseconds.
inline Bytes cd_audio(std::uint32_t ms) { return wav(format(2, 44100, 16), numbered_frames(ms * 441 / 10, 4)); }

// An 80-bit extended float, big-endian, for a whole number.
inline Bytes extended(std::uint32_t value) {
    // Zero is ten zero bytes: no exponent and no mantissa.
    if (value == 0) return Bytes(10);
    // Finds the highest set bit. For 44100 this is bit 15, so the exponent is 16383 + 15 = 16398,
    // and the mantissa is shifted until that bit sits at bit 63.
    int top = 31;
    while (!(value >> top)) --top;
    std::uint64_t mantissa = std::uint64_t{value} << (63 - top);
    return big_endian(16383 + top, 2) + big_endian(mantissa, 8);
}

inline Bytes aiff_common(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, const Bytes& rate) {
    // With a 10-byte rate the body is 2 + 4 + 2 + 10 = 18 bytes. COMM and the other AIFF chunks
    // store their sizes big-endian.
    return chunk("COMM", big_endian(channels, 2) + big_endian(frames, 4) + big_endian(bits, 2) + rate, -1, true);
}

inline Bytes aiff_sound(const Bytes& samples, std::uint32_t offset = 0) {
    // The body holds the offset, a zero block size, `offset` filler bytes and then the samples, so
    // sample data starts 8 + offset bytes into the body.
    return chunk("SSND", big_endian(offset, 4) + big_endian(0, 4) + Bytes(offset) + samples, -1, true);
}

inline Bytes aiff_form(const Bytes& chunks) {
    // The FORM size counts the four bytes of "AIFF" plus the chunks.
    return text("FORM") + big_endian(4 + chunks.size(), 4) + text("AIFF") + chunks;
}

inline Bytes aiff(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& samples) {
    // Frames come from the byte count: 400 bytes of 16-bit stereo give 400 / 4 = 100 frames.
    std::uint32_t frames = static_cast<std::uint32_t>(samples.size() / (channels * bits / 8));
    return aiff_form(aiff_common(channels, frames, bits, extended(rate)) + aiff_sound(samples));
}

// A four-channel file: a 44-byte header and 8-byte frames.
inline Bytes k4c(const Bytes& frames) {
    TrvPcmFormat f = format(4, 44100, 16);
    // The header is a fixed 44 bytes: 12 for RIFF and WAVE, 24 for the fmt chunk, 8 for the data
    // header. The RIFF size is therefore 36 plus the frames, and odd data is not padded.
    return text("RIFF") + little_endian(36 + frames.size(), 4) + text("WAVE") + chunk("fmt ", format_body(f)) +
           text("data") + little_endian(frames.size(), 4) + frames;
}

inline Bytes float_wav(std::uint16_t channels, std::uint32_t rate, std::span<const float> samples) {
    Bytes data;
    for (float s : samples) {
        std::uint32_t bits;
        // memcpy takes the float's bit pattern; a cast would convert its value instead.
        std::memcpy(&bits, &s, sizeof bits);
        data = data + little_endian(bits, 4);
    }
    // Tag 3 with 4 bytes per sample: mono at 44100 Hz gives 176400 bytes per second and a block
    // align of 4.
    TrvPcmFormat f{3, channels, rate, rate * channels * 4u, static_cast<std::uint16_t>(channels * 4), 32};
    return wav(f, data);
}

inline void write_file(const std::filesystem::path& path, const Bytes& content) {
    // Creates missing parent folders and truncates any existing file, so a reused name holds only
    // the new content.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes out;
    // istreambuf_iterator yields every byte, including whitespace and zeros.
    for (auto c = std::istreambuf_iterator<char>(in); c != std::istreambuf_iterator<char>(); ++c)
        out.push_back(static_cast<std::byte>(*c));
    return out;
}

// The sample data of a WAV file written by the engine (44-byte header).
inline Bytes wav_data(const std::filesystem::path& path) {
    Bytes all = read_file(path);
    if (all.size() < 44) return {};
    std::size_t length = 0;
    // Reads the size at bytes 40 to 43, which is where the data length sits when a 16-byte fmt
    // chunk comes right before the data chunk.
    for (std::size_t i = 0; i < 4; ++i) length |= std::to_integer<std::size_t>(all[40 + i]) << (8 * i);
    // The length is clamped to what the file holds, so a stored size that is too large cannot read
    // past the end.
    return Bytes(all.begin() + 44, all.begin() + 44 + static_cast<std::ptrdiff_t>(std::min(length, all.size() - 44)));
}

}  // namespace fixtures

// The engine open with its working copies in a temporary path of the test's
// own, and a folder for the test's sound files.
class SoundTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        files_ = config_ / "sounds";
        temp_ = config_ / "tmp";
        std::filesystem::create_directories(files_);
        std::filesystem::create_directories(temp_);
        // Working copies go to temp_, so temp_files() sees exactly what the engine leaves there.
        ASSERT_EQ(trvSetTempPath(temp_.c_str()), 0);
    }

    void TearDown() override {
        // Resets the hooks a test may set, so injected failures and prefixes do not reach the next
        // test.
        platform::file_system::set_optical_prefixes_for_test({});
        platform::mmio::fail_reads_after(-1);
        platform::mmio::fail_writes_after(-1);
        unbind_video_bridge();
        EngineTest::TearDown();
    }

    // The engine as it runs when the video bridge library is missing.
    void unbind_video_bridge() {
        // Frees the module only when one is bound, so a second call does nothing more than clear
        // the field.
        if (engine().video_bridge) platform::modules::free(engine().video_bridge->module);
        engine().video_bridge = trv::OptionalLibrary{};
    }

    std::filesystem::path put(const std::string& name, const fixtures::Bytes& content) {
        fixtures::write_file(files_ / name, content);
        return files_ / name;
    }

    static TrvSoundRecord record_of(std::uint32_t sound) {
        platform::memory::Locked locked{sound};
        // An unknown handle gives a zeroed record instead of a read through a failed lock.
        return locked ? *locked.as<TrvSoundRecord>() : TrvSoundRecord{};
    }

    // The sound's sample data as the engine reads it.
    static fixtures::Bytes sound_data(std::uint32_t sound) {
        TrvSoundRecord record = record_of(sound);
        // The engine's own opener positions the handle at the first sample byte. At most
        // data_length bytes are read, and a failed read gives empty data.
        platform::Handle file = trvOpenOrigWaveFile(&record, 0);
        if (!file) return {};
        fixtures::Bytes data(record.data_length);
        auto read = platform::mmio::read(file, data);
        platform::mmio::close(file);
        data.resize(read < 0 ? 0 : static_cast<std::size_t>(read));
        return data;
    }

    std::vector<std::filesystem::path> temp_files() const {
        std::vector<std::filesystem::path> found;
        // Lists the top level of temp_ only.
        for (const auto& entry : std::filesystem::directory_iterator(temp_)) found.push_back(entry.path());
        return found;
    }

    // What a failed registration of `path` must not leave behind.
    void expect_nothing_left(const std::filesystem::path& path) {
        EXPECT_EQ(engine().model.sound_count, 0u);
        // No sound may remain at index 0, and the path must have left no atom behind.
        EXPECT_EQ(trvGetWaveInfo(0), 0u);
        EXPECT_EQ(platform::atoms::find(path.native()), 0);
        EXPECT_TRUE(temp_files().empty());
    }

    std::filesystem::path files_;
    std::filesystem::path temp_;
};
