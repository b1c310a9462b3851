/*
 * Tests the engine's mix export: trvMixSave writes PCM, plain or normalised, and trvMixSaveADPCM
 * writes ADPCM, each from a rendered mix the fixture fakes. fake_render writes frames with the
 * engine's WAV writer and points working sound 0 and the render's start at them, so each test
 * controls exactly what a save reads. A scripted UI bridge is installed for the test's lifetime so
 * that a progress window can be watched and cancelled. leftovers checks that a save leaves no
 * stray files. The free helpers encode and decode little-endian samples, which builds the expected
 * output and reads back what was saved.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>

#include <unistd.h>

#include "platform/ui_bridge.h"
#include "wave_files.h"
#include "wave_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::operator+;
using fixtures::little_endian;
namespace fs = std::filesystem;

constexpr std::uint32_t rate = 44100;

// One stereo frame of the rendered mix, in the render's sample width.
struct Frame {
    std::int32_t left;
    std::int32_t right;
};

Bytes sample_bytes(std::int32_t value, std::uint16_t bits) {
    // Casting through int64 to uint64 keeps the two's complement bits, so the low bits / 8 bytes
    // are the sample: -1 at 16 bits gives FF FF.
    return little_endian(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), bits / 8);
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

std::int32_t sample_value(const Bytes& data, std::size_t at, std::size_t width) {
    std::int32_t value = 0;
    // Reads width bytes little-endian, then shifts left and arithmetically back to sign-extend. FF
    // FF at width 2 becomes 0xFFFF, then 0xFFFF0000, then -1. At width 4 both shifts are by 0.
    for (std::size_t i = 0; i < width; ++i) value |= std::to_integer<std::int32_t>(data[at + i]) << (8 * i);
    unsigned unused = 32 - 8 * static_cast<unsigned>(width);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << unused) >> unused;
}

// Two sines at 16 bits: 440 Hz left, 1250 Hz right.
std::vector<Frame> sines(std::size_t frames) {
    std::vector<Frame> out;
    for (std::size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        // Amplitudes of 20000 and 12000 fit in 16 bits, so the same frames also serve as a 16-bit
        // render.
        out.push_back({static_cast<std::int32_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * 440 * t))),
                       static_cast<std::int32_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * 1250 * t)))});
    }
    return out;
}

// The engine open with a rendered stereo mix made by the test (written with
// the engine's WAV writer, recorded as the engine's rendered-mix sound) and
// a progress window whose Cancel button the test can press.
class MixSaveTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        previous_bridge_ = platform::ui::install(bridge_);
    }
    void TearDown() override {
        platform::ui::install(previous_bridge_);
        SoundTest::TearDown();
    }

    void fake_render(const std::vector<Frame>& frames, std::uint16_t bits = 16, std::uint32_t first_ms = 0) {
        // Samples are stored bits / 8 bytes each, so the record's format and data_length match the
        // file it points to. first_ms becomes the render's start, which a PCM save fills with
        // leading silence.
        const TrvPcmFormat format = fixtures::format(2, rate, bits);
        Bytes data;
        for (Frame f : frames) append(data, sample_bytes(f.left, bits) + sample_bytes(f.right, bits));
        auto writer = trv::WaveWriter::create(rendered_file(), format);
        ASSERT_TRUE(writer && writer->write(data) && writer->finish());
        platform::memory::Locked locked{engine().render.working_sounds[0]};
        auto* record = locked.as<TrvSoundRecord>();
        std::strncpy(record->working_path, rendered_file().c_str(), sizeof record->working_path - 1);
        record->format = format;
        record->data_length = static_cast<std::uint32_t>(data.size());
        engine().render.first = first_ms;
    }

    fs::path rendered_file() const { return temp_ / "render.wav"; }

    // What the save folder holds besides the files the test put there.
    std::vector<fs::path> leftovers(const std::vector<fs::path>& expected) const {
        std::vector<fs::path> found;
        // Whole paths are compared, so expected must hold paths under files_ to match anything.
        for (const auto& entry : fs::directory_iterator(files_))
            if (std::ranges::find(expected, entry.path()) == expected.end()) found.push_back(entry.path());
        return found;
    }

    // SetUp installs this bridge and TearDown puts previous_bridge_ back, so later tests keep
    // whatever bridge was there before.
    std::shared_ptr<platform::ui::ScriptedBridge> bridge_ = std::make_shared<platform::ui::ScriptedBridge>();
    std::shared_ptr<platform::ui::Bridge> previous_bridge_;
};

std::int32_t save_16bit_stereo(const char* file, std::int32_t normalise = 0) {
    // Always 16-bit stereo at the render's 44100 Hz; normalise 1 asks for normalisation.
    TrvPcmFormat format = fixtures::format(2, rate, 16);
    return trvMixSave(file, normalise, &format);
}

// The two exports, PCM both plain and normalised, for what they share.
struct Saver {
    const char* name;
    std::function<std::int32_t(const char*)> save;
};
// Each entry saves the current render to the named file; the shared tests run every case through
// all three.
const Saver savers[] = {
    {"PCM", [](const char* file) { return save_16bit_stereo(file); }},
    {"PCM normalised", [](const char* file) { return save_16bit_stereo(file, 1); }},
    {"ADPCM", [](const char* file) { return trvMixSaveADPCM(file); }},
};

// Each case sets up a target the save must refuse and gives the expected code. For every saver,
// the target's bytes must be unchanged afterwards, and no out.wav may appear.
TEST_F(MixSaveTest, RefusedTargetsAreLeftAlone) {
    const Bytes kept = fixtures::cd_audio(100);
    struct Case {
        const char* name;
        std::function<std::string()> target;  // after setting up the case
        std::int32_t code;
    };
    const Case cases[] = {
        {"registered sound",
         [&] {
             auto path = put("used.wav", kept);
             std::uint32_t sound = 0;
             // Registering the file makes it a sound in use, and the save refuses that with 32.
             EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
             return path.string();
         },
         32},
        {"the rendered mix's own file", [&] { return rendered_file().string(); }, 32},
        {"nothing rendered",
         [&] {
             platform::memory::Locked locked{engine().render.working_sounds[0]};
             // A zero data length marks the render as empty, which gives 19 even for a target that
             // is free.
             locked.as<TrvSoundRecord>()->data_length = 0;
             return (files_ / "out.wav").string();
         },
         19},
        {"no name", [] { return std::string(); }, 15},
    };
    for (const Saver& saver : savers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << saver.name << ", " << c.name);
            // The render is rebuilt for each case, since a case may empty it and each one ends
            // with trvClear.
            fake_render(sines(4410));
            std::string target = c.target();
            Bytes before = fixtures::read_file(target);
            // An empty name is passed as nullptr, which gives 15.
            EXPECT_EQ(saver.save(target.empty() ? nullptr : target.c_str()), c.code);
            if (!target.empty()) {
                EXPECT_EQ(fixtures::read_file(target), before);
            }
            EXPECT_FALSE(fs::exists(files_ / "out.wav"));
            trvClear();
        }
    }
}

// Each case gives a format, what trvMixSave must leave in it and the result code; the completed
// format is written back even when the save is refused.
TEST_F(MixSaveTest, FormatIsCompletedAsPcmAndWrittenBack) {
    struct Case {
        TrvPcmFormat given;
        TrvPcmFormat completed;
        std::int32_t code;
    };
    // Block align is channels * bits / 8 and the byte rate is rate * block align: 2 channels at 24
    // bits give 6 and rate * 6, and 12 bits give 3. The tag becomes 1 whatever was given. A 12-bit
    // width, 0 channels and a 0 rate each return 6; the 0 rate still gets block align 4 but a byte
    // rate of 0.
    const Case cases[] = {
        {{0, 1, rate, 0, 0, 8}, {1, 1, rate, rate, 1, 8}, 0},
        {{7, 2, rate, 1, 99, 24}, {1, 2, rate, rate * 6, 6, 24}, 0},
        {{1, 2, rate, 0, 0, 12}, {1, 2, rate, rate * 3, 3, 12}, 6},
        {{1, 0, rate, 0, 0, 16}, {1, 0, rate, 0, 0, 16}, 6},
        {{1, 2, 0, 0, 0, 16}, {1, 2, 0, 0, 4, 16}, 6},
    };
    fake_render(sines(441));
    const fs::path target = files_ / "out.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.given.channels << " channels, " << c.given.bits_per_sample << " bits");
        TrvPcmFormat format = c.given;
        EXPECT_EQ(trvMixSave(target.c_str(), 0, &format), c.code);
        EXPECT_EQ(std::memcmp(&format, &c.completed, sizeof format), 0);
        if (c.code == 0) {
            trv::WaveInfo saved = trv::probe_pcm_or_aiff(target);
            EXPECT_EQ(std::memcmp(&saved.format, &c.completed, sizeof format), 0);
            // first_ms is 0 here, so the data holds only the 441 frames, with no silence ahead of
            // them.
            EXPECT_EQ(saved.data_length, 441u * c.completed.block_align);
        }
        fs::remove(target);
        // A refused save must leave no file behind either.
        EXPECT_TRUE(leftovers({}).empty());
    }
}

// A sample at 24-bit scale as the target width stores it.
Bytes in_width(std::int32_t value24, std::uint16_t bits) {
    switch (bits) {
        // value24 is a sample at 24-bit scale. At 8 bits the top byte is kept and offset by 128,
        // as unsigned 8-bit WAV stores it; 16 bits keep the top two bytes and 24 bits all three.
        // 0x123400 gives 0x92 at 8 bits and 0x1234 at 16.
        case 8: return little_endian(static_cast<std::uint64_t>((value24 >> 16) + 128), 1);
        case 16: return sample_bytes(value24 >> 8, 16);
        default: return sample_bytes(value24, 24);
    }
}

TEST_F(MixSaveTest, SilenceUpToTheMixStartThenTheAudioInEveryLayout) {
    // The frames include each width's extremes and values whose low bits are lost when narrowed.
    const std::vector<Frame> frames16{{0x1234, -0x5678}, {32767, -32768}, {-1, 1}, {256, -257}, {0x7F00, 0x80}};
    const std::vector<Frame> frames24{{0x123456, -0x654321}, {8388607, -8388608}, {-1, 1}, {0x7F, -0x80}};
    struct Case {
        std::uint16_t render_bits;
        std::uint16_t channels;
        std::uint16_t bits;
        std::uint32_t start_ms;
        std::size_t silent_frames;
    };
    // 5000 ms at 44100 Hz is 220500 silent frames. 7 ms is 308.7 frames, and only the 308 whole
    // ones are written.
    const Case cases[] = {
        {16, 2, 16, 5000, 220500}, {16, 1, 16, 5000, 220500}, {16, 2, 8, 5000, 220500}, {16, 1, 8, 5000, 220500},
        {16, 2, 24, 5000, 220500}, {16, 1, 24, 5000, 220500}, {24, 2, 24, 5000, 220500}, {24, 2, 16, 5000, 220500},
        {24, 1, 24, 5000, 220500}, {16, 1, 8, 7, 308},  // 7 ms: whole frames only
    };
    const fs::path target = files_ / "out.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.render_bits << "-bit render to " << c.channels << " x " << c.bits
                                        << " bits from " << c.start_ms << " ms");
        const auto& frames = c.render_bits == 16 ? frames16 : frames24;
        fake_render(frames, c.render_bits, c.start_ms);
        TrvPcmFormat format = fixtures::format(c.channels, rate, c.bits);
        ASSERT_EQ(trvMixSave(target.c_str(), 0, &format), 0);

        // Silence is 0x80 in unsigned 8-bit data and 0 at the wider widths.
        Bytes expected(c.silent_frames * format.block_align, c.bits == 8 ? std::byte{0x80} : std::byte{0});
        // Mono is the average at the render's width.
        const std::int32_t to24 = 1 << (24 - c.render_bits);
        for (Frame f : frames) {
            // The mono average is shifted down at the render's width before scaling, so it rounds
            // toward minus infinity there: 0x1234 and -0x5678 average to -0x1222.
            append(expected, c.channels == 1 ? in_width(((f.left + f.right) >> 1) * to24, c.bits)
                                             : in_width(f.left * to24, c.bits) + in_width(f.right * to24, c.bits));
        }
        Bytes data = fixtures::wav_data(target);
        ASSERT_EQ(data.size(), expected.size());
        EXPECT_TRUE(data == expected);
        // Only the target itself may remain in the folder.
        EXPECT_TRUE(leftovers({target}).empty());
    }
}

TEST_F(MixSaveTest, OtherRatesGoToTheFormatConverter) {
    // Without the video bridge the converter has no resampler: 37, and
    // nothing is left behind.
    unbind_video_bridge();
    fake_render(sines(4410));
    // 22050 Hz differs from the render's 44100 Hz, so the save cannot copy PCM across directly.
    TrvPcmFormat format = fixtures::format(2, 22050, 16);
    const fs::path target = files_ / "out.wav";
    EXPECT_EQ(trvMixSave(target.c_str(), 0, &format), 37);
    EXPECT_TRUE(leftovers({}).empty());
}

// Each case saves the same render plain and normalised. A scaled case expects every sample
// multiplied by full scale over the plain file's peak; an unscaled one expects a byte-identical
// file.
TEST_F(MixSaveTest, NormaliseBringsThePeakToFullScaleOnlyWhenBelowIt) {
    struct Case {
        const char* name;
        std::uint16_t render_bits;
        std::vector<Frame> frames;
        std::uint16_t bits;
        bool scaled;
    };
    // 'half scale' peaks at 16384, so 16384 becomes 32767 and 8192 becomes lround(8192 * 32767 /
    // 16384) = lround(16383.5) = 16384. The full-scale cases count -32768 as already at full
    // scale. Silence has no peak to scale from, and an 8-bit target is left as it is.
    const Case cases[] = {
        {"half scale", 16, {{16384, -16384}, {8192, -1}, {1, 0}, {-8191, 3}, {12345, -4321}}, 16, true},
        {"half scale into 24 bits", 16, {{-16384, 100}, {8192, -1}, {5, 77}}, 24, true},
        {"quiet 24-bit render", 24, {{0x100001, -3}, {-0x0FFFFF, 0x7FFFF}}, 24, true},
        {"positive full scale", 16, {{32767, 0}, {-5, 4000}}, 16, false},
        {"negative full scale", 16, {{-32768, 12}, {100, -100}}, 16, false},
        {"24-bit full scale", 24, {{8388607, 1}, {-2, 3}}, 24, false},
        {"silence", 16, {{0, 0}, {0, 0}}, 16, false},
        {"8-bit target", 16, {{16384, -16384}, {100, 200}}, 8, false},
    };
    const fs::path plain = files_ / "plain.wav";
    const fs::path normalised = files_ / "normalised.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 20 ms start adds leading silence, whose zero samples must stay zero when scaled.
        fake_render(c.frames, c.render_bits, 20);
        TrvPcmFormat format = fixtures::format(2, rate, c.bits);
        ASSERT_EQ(trvMixSave(plain.c_str(), 0, &format), 0);
        ASSERT_EQ(trvMixSave(normalised.c_str(), 1, &format), 0);
        const Bytes before = fixtures::wav_data(plain);
        const Bytes after = fixtures::wav_data(normalised);
        if (!c.scaled) {
            // The whole files are compared, header included.
            EXPECT_TRUE(fixtures::read_file(plain) == fixtures::read_file(normalised)) << "byte for byte";
            continue;
        }
        ASSERT_EQ(after.size(), before.size());
        const std::size_t width = c.bits / 8;
        // Only 16- and 24-bit targets get this far, so full is one of those two positive maxima.
        const double full = c.bits == 16 ? 32767 : 8388607;
        std::int32_t peak = 0, new_peak = 0;
        // The peak is taken over both channels and the leading silence together.
        for (std::size_t at = 0; at < before.size(); at += width)
            peak = std::max(peak, std::abs(sample_value(before, at, width)));
        for (std::size_t at = 0; at < before.size(); at += width) {
            std::int32_t was = sample_value(before, at, width), now = sample_value(after, at, width);
            EXPECT_EQ(now, std::lround(was * full / peak)) << "sample at byte " << at << " was " << was;
            new_peak = std::max(new_peak, std::abs(now));
        }
        EXPECT_EQ(new_peak, static_cast<std::int32_t>(full));
    }
}

// For each saver, each failure, and with or without a file already at the target, the save must
// return the failure's code and close the progress window. It must keep the old file byte for byte
// or create none, and leave no other files.
TEST_F(MixSaveTest, FailedOrCancelledSavesLeaveNoPartialTargetAndKeepAnExistingOne) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::int32_t code;
        std::size_t rendered_frames = rate;
    };
    const Case cases[] = {
        // Long enough for several of the large pieces a save copies.
        {"cancelled", [&] { bridge_->cancel_after_polls = bridge_->polls + 3; }, 26, 6 * rate},
        {"writes fail at once", [] { platform::mmio::fail_writes_after(0); }, 8},
        {"writes fail midway", [] { platform::mmio::fail_writes_after(30000); }, 8},
        {"reads fail", [] { platform::mmio::fail_reads_after(200); }, 11},
    };
    const Bytes existing = fixtures::cd_audio(50);
    const fs::path target = files_ / "out.wav";
    for (const Saver& saver : savers) {
        for (const Case& c : cases) {
            for (bool target_exists : {false, true}) {
                SCOPED_TRACE(testing::Message() << saver.name << ", " << c.name
                                                << (target_exists ? ", over an existing file" : ""));
                fake_render(sines(c.rendered_frames), 16, 100);
                if (target_exists) fixtures::write_file(target, existing);
                c.arrange();
                EXPECT_EQ(saver.save(target.c_str()), c.code);
                // The injected failures and the cancel are undone before the checks, so reading
                // the target back and the next case run without them.
                platform::mmio::fail_writes_after(-1);
                platform::mmio::fail_reads_after(-1);
                bridge_->cancel_after_polls.reset();
                EXPECT_FALSE(bridge_->open) << "the progress window is closed";
                if (target_exists)
                    EXPECT_TRUE(fixtures::read_file(target) == existing);
                else
                    EXPECT_FALSE(fs::exists(target));
                EXPECT_TRUE(leftovers({target}).empty());
                // Removes the target so the next case without an existing file starts from none.
                fs::remove(target);
            }
        }
    }
}

// The parts of a saved ADPCM file.
struct AdpcmFile {
    Bytes all;
    // Offsets are absolute within the file; sample_value sign-extends, and u32 and u16 cast the
    // result back to unsigned.
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(sample_value(all, at, 4)); }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(sample_value(all, at, 2)); }
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(sample_value(all, at, 2)); }
    std::string id(std::size_t at) const {
        std::string s;
        for (std::size_t i = 0; i < 4; ++i) s += static_cast<char>(all[at + i]);
        return s;
    }
};

// Checks each field of the ADPCM file saved from one second of sines: the RIFF header, a 50-byte
// fmt chunk with its extension, a fact chunk, and data made of whole 2048-byte blocks.
TEST_F(MixSaveTest, AdpcmFileCarriesFormatFactAndWholeBlocks) {
    fake_render(sines(rate), 16, 5000);
    const fs::path target = files_ / "out.wav";
    ASSERT_EQ(trvMixSaveADPCM(target.c_str()), 0);
    const AdpcmFile f{fixtures::read_file(target)};
    ASSERT_GE(f.all.size(), 90u);
    EXPECT_EQ(f.id(0), "RIFF");
    EXPECT_EQ(f.u32(4), f.all.size() - 8);
    EXPECT_EQ(f.id(8), "WAVE");
    EXPECT_EQ(f.id(12), "fmt ");
    // 50 is the 16 bytes of a PCM format, 2 for the extra size, and 32 extra bytes: samples per
    // block, the pair count and seven pairs of int16 values.
    EXPECT_EQ(f.u32(16), 50u);
    EXPECT_EQ(f.u16(20), 2) << "format tag";
    EXPECT_EQ(f.u16(22), 2) << "channels";
    EXPECT_EQ(f.u32(24), rate);
    // Bytes per second is rate * block align / samples per block, rounded down: 44100 * 2048 /
    // 2036 is 44359.9.
    EXPECT_EQ(f.u32(28), 44359u) << "bytes per second";
    EXPECT_EQ(f.u16(32), 2048) << "block align at 44100 Hz stereo";
    EXPECT_EQ(f.u16(34), 4) << "bits per sample";
    EXPECT_EQ(f.u16(36), 32) << "extra size";
    // A stereo block starts with 7 header bytes per channel holding two samples each; the
    // remaining 2034 bytes hold one 4-bit sample per nibble, so (2048 - 14) * 2 / 2 + 2 = 2036
    // frames.
    EXPECT_EQ(f.u16(38), 2036) << "samples per block";
    EXPECT_EQ(f.u16(40), 7) << "coefficient pairs";
    const std::array<std::pair<int, int>, 7> pairs{
        {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(f.i16(42 + 4 * i), pairs[i].first) << i;
        EXPECT_EQ(f.i16(44 + 4 * i), pairs[i].second) << i;
    }
    // The fmt chunk's data runs from 20 to 70, where fact begins; data begins at 82 and its
    // samples at 90.
    EXPECT_EQ(f.id(70), "fact");
    EXPECT_EQ(f.u32(74), 4u);
    EXPECT_EQ(f.u32(78), rate) << "frames, without the lead silence of a PCM save";
    EXPECT_EQ(f.id(82), "data");
    // 44100 / 2036 is 21.7, so 22 blocks are written.
    EXPECT_EQ(f.u32(86), 22u * 2048) << "44100 frames fill 22 blocks, the last one padded";
    EXPECT_EQ(f.all.size(), 90u + 22 * 2048);
}

TEST_F(MixSaveTest, AdpcmOfA24BitRenderEncodesItsUpper16Bits) {
    // The 24-bit render's top 16 bits equal the 16-bit render, and its low bytes are nonzero. The
    // two files must be identical, so the encoder may use only the top 16 bits.
    const auto frames = sines(5000);
    std::vector<Frame> wide;
    for (Frame f : frames) wide.push_back({f.left * 256 + 0x5A, f.right * 256 + 0xA5});
    const fs::path narrow_file = files_ / "narrow.wav", wide_file = files_ / "wide.wav";
    fake_render(frames, 16);
    ASSERT_EQ(trvMixSaveADPCM(narrow_file.c_str()), 0);
    fake_render(wide, 24);
    ASSERT_EQ(trvMixSaveADPCM(wide_file.c_str()), 0);
    EXPECT_TRUE(fixtures::read_file(narrow_file) == fixtures::read_file(wide_file));
}

bool on_path(const std::string& program) {
    // Splits PATH at each ':', the last entry running to the end of the string, and checks program
    // for execute permission in each folder. Empty entries are skipped, and an unset PATH finds
    // nothing.
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        // find returns npos after the last separator, and this clamps it to the string's end.
        std::size_t end = std::min(folders.find(':', start), folders.size());
        if (end > start && ::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

Bytes command_output(const std::string& command) {
    // Runs command through the shell and collects everything it writes to standard output. A
    // failed popen also yields an empty result, and pclose runs when pipe goes out of scope.
    Bytes out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 65536> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::byte>(buffer[i]));
    return out;
}

TEST_F(MixSaveTest, AdpcmFileDecodesWithAnIndependentDecoder) {
    // Decodes the saved file with ffmpeg to raw 16-bit little-endian stereo, then requires a
    // signal-to-error ratio above 40 dB per channel against the input sines.
    if (!on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is not on PATH; the independent decoder check is skipped";
    const auto frames = sines(rate);
    fake_render(frames);
    const fs::path target = files_ / "out.wav";
    ASSERT_EQ(trvMixSaveADPCM(target.c_str()), 0);
    const Bytes decoded = command_output("ffmpeg -v error -i '" + target.string() + "' -f s16le -");
    // The decoder plays whole blocks, the padding of the last one included:
    // it goes by the data, not by the frame count of the fact chunk.
    ASSERT_EQ(decoded.size(), 22u * 2036 * 4);
    double error[2] = {}, signal[2] = {};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::int32_t input[2] = {frames[i].left, frames[i].right};
        for (std::size_t channel = 0; channel < 2; ++channel) {
            // Decoded frame i starts at byte 4 * i, left sample then right.
            double miss = sample_value(decoded, 4 * i + 2 * channel, 2) - input[channel];
            error[channel] += miss * miss;
            signal[channel] += static_cast<double>(input[channel]) * input[channel];
        }
    }
    // The last 200 frames lie in the padding, since the input ends at frame 44100 of 44792; every
    // sample there must be within 16 of zero.
    for (std::size_t at = decoded.size() - 200 * 4; at < decoded.size(); at += 2)
        ASSERT_LE(std::abs(sample_value(decoded, at, 2)), 16) << "the padding ends in silence";
    for (std::size_t channel = 0; channel < 2; ++channel)
        EXPECT_GT(10 * std::log10(signal[channel] / error[channel]), 40) << "channel " << channel;
}

}  // namespace
