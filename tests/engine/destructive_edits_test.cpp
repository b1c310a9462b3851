/*
 * Tests the destructive edits that rewrite a registered sound file in place: silence, gain,
 * normalise, reverse, effects, copy, cut, paste and merge, plus the zero-crossing and gap
 * searches. add_sound writes WAV files with chunks on both sides of the sample data. Because of
 * those chunks, expect_only_span_changed can prove that only the bytes of the element's range, as
 * file_range computes them, changed. Parameterised suites run each edit over every layout, over
 * ranges reaching past the data, through failing reads or writes, and against exact sample values.
 * DestructiveEffectsTest compares the effects edit with the same chain run on the samples in
 * memory.
 */
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/modules.h"
#include "platform/ui_bridge.h"
#include "trvfx32.h"
#include "wave_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::operator+;
using Samples = std::vector<std::int16_t>;  // interleaved work frames

// The sounds are written at this rate, which is the work rate they are registered at. The edits
// refuse a sound whose rate differs from it.
constexpr std::uint32_t rate = 44100;
constexpr std::size_t block_frames = 441;  // 10 ms

struct Layout {
    std::uint16_t channels;
    std::uint16_t bits;
    // Bytes per frame: 2 × 24 / 8 = 6 for 24-bit stereo and 1 for 8-bit mono.
    std::size_t align() const { return std::size_t{channels} * bits / 8; }
};

constexpr Layout stereo16{2, 16};
constexpr Layout mono8{1, 8};
// The six layouts crossed with every edit in EditsInEveryLayout.
constexpr std::array<Layout, 6> all_layouts{{{1, 8}, {2, 8}, {1, 16}, {2, 16}, {1, 24}, {2, 24}}};

// Rows of the test tables print as their names.
template <class Row>
requires requires(const Row& row) { row.name; }
// Lets gtest print a row as its name in failure messages instead of as raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string layout_name(Layout layout) {
    // Gives names such as 16BitStereo, which become part of the parameterised test names.
    return std::to_string(layout.bits) + (layout.channels == 1 ? "BitMono" : "BitStereo");
}

// Bytes that differ from one another; valid samples in every layout.
Bytes noise(std::size_t size, std::uint32_t seed = 1) {
    // A linear congruential sequence that keeps bits 16 to 23 of each state, so a seed always
    // gives the same bytes and two seeds give different files.
    Bytes out(size);
    for (std::byte& b : out) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<std::byte>(seed >> 16);
    }
    return out;
}

// Copies two bytes per sample, in the host's byte order.
Bytes pcm16(const Samples& samples) {
    Bytes out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// An odd trailing byte is dropped.
Samples samples16(std::span<const std::byte> bytes) {
    Samples out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// `frames` stereo frames cycling through the given (left, right) pairs.
Samples cycle(const Samples& pairs, std::size_t frames) {
    Samples out(2 * frames);
    // The pairs are read cyclically by sample index, so {a, b} gives frames (a, b). Four values
    // give two alternating frames.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pairs[i % pairs.size()];
    return out;
}

// A clip is a memory block holding a 4-byte byte count followed by that many bytes of samples. The
// caller frees the handle.
platform::Handle make_clip(const Samples& samples) {
    const auto count = static_cast<std::uint32_t>(samples.size() * 2);
    const platform::Handle clip = platform::memory::alloc(4 + count);
    platform::memory::Locked locked{clip};
    std::memcpy(locked.data(), &count, 4);
    std::memcpy(locked.data() + 4, samples.data(), count);
    return clip;
}

// The count and the samples of a clip.
std::pair<std::uint32_t, Samples> clip_contents(platform::Handle clip) {
    platform::memory::Locked locked{clip};
    std::uint32_t count = 0;
    std::memcpy(&count, locked.data(), 4);
    // Reads as many bytes as the stored count says; subspan requires the block to hold them.
    return {count, samples16(locked.bytes().subspan(4, count))};
}

// A dialog procedure given to the engine through record_. It records the lparam of each
// init-dialog message, and captioned() looks these up as the captions of progress windows.
struct AppDialog {
    static inline std::vector<std::intptr_t> captions;
    static std::intptr_t procedure(std::uint32_t, std::uint32_t message, std::uintptr_t, std::intptr_t lparam) {
        if (message == platform::windows::msg_init_dialog) captions.push_back(lparam);
        return 0;
    }
};

// A sound file of the test's own, registered and used in place.
struct Sound {
    std::filesystem::path path;
    std::uint32_t handle = 0;
    // Offset of the first sample byte in the file.
    std::size_t data_offset = 0;
    Layout layout{};
};

// File offsets of the bytes an element's range covers.
struct Span {
    // A half-open byte range [begin, end).
    std::size_t begin = 0;
    std::size_t end = 0;
};

class DestructiveEditTest : public SoundTest {
protected:
    void SetUp() override {
        AppDialog::captions.clear();
        // The captions from any earlier test are cleared, and the procedure is put on the record
        // before the base SetUp runs.
        record_.dialog_procedure = platform::procedures::handle_of(&AppDialog::procedure);
        SoundTest::SetUp();
    }

    // Chunks on both sides of the sample data show any byte written outside it.
    Sound add_sound(const std::string& name, Layout layout, const Bytes& data) {
        const TrvPcmFormat format = fixtures::format(layout.channels, rate, layout.bits);
        const Bytes before_data = fixtures::chunk("fmt ", fixtures::format_body(format)) +
                                  fixtures::chunk("LIST", fixtures::text("INFOISFT") + noise(9, 7));
        const Bytes after_data = fixtures::chunk("cue ", noise(24, 9));
        // data_offset is the 12 bytes of RIFF header and form type, plus the chunks before the
        // data, plus the data chunk's own 8-byte header.
        Sound sound{put(name, fixtures::riff("WAVE", before_data + fixtures::chunk("data", data) + after_data)), 0,
                    12 + before_data.size() + 8, layout};
        EXPECT_EQ(trvRegisterWave(sound.path.c_str(), &sound.handle), 0);
        EXPECT_EQ(std::string(record_of(sound.handle).working_path), sound.path.string()) << "used in place";
        return sound;
    }

    Sound add_noise(const std::string& name, Layout layout, std::uint32_t ms, std::uint32_t seed = 1) {
        // ms × 44100 / 1000 frames of `align` bytes: 300 ms of 16-bit stereo is 13230 frames, or
        // 52920 bytes.
        return add_sound(name, layout, noise(ms * rate / 1000 * layout.align(), seed));
    }

    static TrvElemRecord element(const Sound& sound, std::uint32_t begin, std::uint32_t end,
                                 std::int16_t fine_start = 0, std::int16_t fine_end = 0) {
        TrvElemRecord el{};
        // The record is filled for the sound, and only the range and its fine offsets are set
        // afterwards.
        trvInitEditElem(&el, sound.handle, 0);
        el.begin_in_sound = begin;
        el.end_in_sound = end;
        el.fine_start = fine_start;
        el.fine_end = fine_end;
        return el;
    }

    static Span file_range(const Sound& sound, const TrvElemRecord& el) {
        const std::size_t align = sound.layout.align();
        // fine_start and fine_end move the ends by whole frames. For 50 to 250 ms with fine
        // offsets 7 and 3 at 4 bytes a frame: first = (2205 + 7) × 4 = 8848, and frames = 8820 − 7
        // + 3 = 8816.
        const std::size_t first = (std::size_t{el.begin_in_sound} * rate / 1000 + el.fine_start) * align;
        const std::size_t frames =
            std::size_t{el.end_in_sound - el.begin_in_sound} * rate / 1000 - el.fine_start + el.fine_end;
        return {sound.data_offset + first, sound.data_offset + first + frames * align};
    }

    static void expect_only_span_changed(const Bytes& before, const Bytes& after, Span span) {
        ASSERT_EQ(after.size(), before.size());
        // Every byte before span.begin and from span.end on must match the file as it was. Bytes
        // inside the span are not checked here.
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + span.begin, after.begin()))
            << "the header, the chunks before the data and the samples before the range";
        EXPECT_TRUE(std::equal(before.begin() + span.end, before.end(), after.begin() + span.end))
            << "the samples after the range and the chunk after the data";
    }

    static Samples range_samples(const Bytes& file, Span span) {
        return samples16(std::span(file).subspan(span.begin, span.end - span.begin));
    }

    static Samples data_samples(const Sound& sound) {
        const Bytes file = fixtures::read_file(sound.path);
        // The length comes from the engine's record, so the cue chunk after the data is left out.
        return samples16(std::span(file).subspan(sound.data_offset, record_of(sound.handle).data_length));
    }

    static bool captioned(std::intptr_t caption) {
        return std::ranges::find(AppDialog::captions, caption) != AppDialog::captions.end();
    }
};

// Every edit, with the progress caption it shows (0: none).
struct Edit {
    const char* name;
    std::function<std::int32_t(const TrvElemRecord&)> run;
    std::intptr_t caption;
    bool silences = false;  // the range becomes silence
    // Only gap search is marked false, so the work-frequency test skips it.
    bool needs_work_rate = true;
};

// A clip longer than any range of the tests.
std::int32_t with_long_clip(const TrvElemRecord& el, std::int32_t (*apply)(const TrvElemRecord*, std::uint32_t)) {
    // Two seconds of frames, which is longer than any range used, so paste and merge cover every
    // range completely.
    const platform::Handle clip = make_clip(cycle({12000, -9000}, 2 * rate));
    const std::int32_t result = apply(&el, clip);
    platform::memory::free(clip);
    return result;
}

std::int32_t making_clip(const TrvElemRecord& el, std::int32_t (*make)(const TrvElemRecord*, std::uint32_t*)) {
    std::uint32_t clip = 0;
    const std::int32_t result = make(&el, &clip);
    // The clip is freed whenever the edit handed one back, whether or not it succeeded.
    if (clip) platform::memory::free(clip);
    return result;
}

const std::vector<Edit>& edits() {
    // Built once. The instantiation below uses the table's size and each entry's index, so the
    // order of entries fixes the test names. Silence and Cut are the two edits marked as turning
    // their range to silence.
    static const std::vector<Edit> all{
        {"Silence", [](const TrvElemRecord& el) { return trvSilenceOnWaveElem(&el); }, 279, true},
        {"Gain", [](const TrvElemRecord& el) { return trvGainOnWaveElem(&el, 6); }, 282},
        {"PeakNormalise", [](const TrvElemRecord& el) { return trvNormalizeOnWaveElem(&el, 0, -1); }, 280},
        {"RmsNormalise", [](const TrvElemRecord& el) { return trvNormalizeOnWaveElem(&el, 1, -12); }, 280},
        {"Reverse", [](const TrvElemRecord& el) { return trvReverseOnWaveElem(&el); }, 281},
        {"Effects", [](const TrvElemRecord& el) { return trvFxOnWaveElem(&el, 0); }, 278},
        {"Copy", [](const TrvElemRecord& el) { return making_clip(el, trvCopyOnWaveElem); }, 283},
        {"Cut", [](const TrvElemRecord& el) { return making_clip(el, trvCutOnWaveElem); }, 283, true},
        {"Paste", [](const TrvElemRecord& el) { return with_long_clip(el, trvPasteOnWaveElem); }, 284},
        {"Merge", [](const TrvElemRecord& el) { return with_long_clip(el, trvMergeOnWaveElem); }, 285},
        {"ZeroSearch",
         [](const TrvElemRecord& el) {
             // Starts at position 120 and searches forward; the positions found are not checked
             // here.
             std::uint32_t position = 120, extra = 0;
             return trvFindZeroCrossOnWaveElem(&el, &position, &extra, 1);
         },
         0},
        {"GapSearch",
         [](const TrvElemRecord& el) {
             TrvGapList gaps{};
             // Threshold 1000 with a one-block window; any list of entries the search allocates is
             // freed here.
             const std::int32_t result = trvFindGapsInElement(&gaps, &el, 1000, 1, 0, 0);
             if (gaps.entries) platform::memory::free(gaps.entries);
             return result;
         },
         0, false, false},
    };
    return all;
}

class EditsInEveryLayout : public DestructiveEditTest,
                           public ::testing::WithParamInterface<std::tuple<std::size_t, Layout>> {};

TEST_P(EditsInEveryLayout, TouchesExactlyTheElementsRange) {
    const Edit& edit = edits()[std::get<0>(GetParam())];
    const Layout layout = std::get<1>(GetParam());
    const Sound sound = add_noise("s.wav", layout, 300);
    // 50 to 250 ms with fine offsets 7 and 3, so neither end falls on a whole millisecond.
    const TrvElemRecord el = element(sound, 50, 250, 7, 3);
    const Span range = file_range(sound, el);
    const Bytes before = fixtures::read_file(sound.path);

    ASSERT_EQ(edit.run(el), 0);
    const Bytes after = fixtures::read_file(sound.path);
    expect_only_span_changed(before, after, range);
    if (edit.silences) {
        // Silence is 0x80 for unsigned 8-bit samples and 0 for the signed 16- and 24-bit ones.
        const std::byte silent{layout.bits == 8 ? std::uint8_t{0x80} : std::uint8_t{0}};
        EXPECT_TRUE(std::all_of(after.begin() + range.begin, after.begin() + range.end,
                                [&](std::byte b) { return b == silent; }));
    }
    if (edit.caption) {
        EXPECT_TRUE(captioned(edit.caption));
    }
}

// Every edit crossed with every layout: 12 × 6 = 72 tests.
INSTANTIATE_TEST_SUITE_P(Destructive, EditsInEveryLayout,
                         ::testing::Combine(::testing::Range<std::size_t>(0, edits().size()),
                                            ::testing::ValuesIn(all_layouts)),
                         [](const auto& info) {
                             return std::string(edits()[std::get<0>(info.param)].name) +
                                    layout_name(std::get<1>(info.param));
                         });

struct CutRangeCase {
    const char* name;
    std::uint32_t begin, end;
    std::int16_t fine_start, fine_end;
    std::size_t first_frame, end_frame;  // of the silenced frames
};

class EditsOfRangesOutsideTheData : public DestructiveEditTest, public ::testing::WithParamInterface<CutRangeCase> {};

// 100 ms of sound: 4410 frames, followed by another chunk.
TEST_P(EditsOfRangesOutsideTheData, StopAtTheEdgesOfTheSampleData) {
    // 50 ms is 2205 frames and the data ends at frame 4410. An end of 150 ms, or a fine end of 7
    // past 100 ms, is cut at 4410. A fine start of -5 at 0 ms is raised to 0.
    const CutRangeCase& c = GetParam();
    const Sound sound = add_noise("s.wav", stereo16, 100);
    const TrvElemRecord el = element(sound, c.begin, c.end, c.fine_start, c.fine_end);
    const Bytes before = fixtures::read_file(sound.path);
    ASSERT_EQ(trvSilenceOnWaveElem(&el), 0);
    const Bytes after = fixtures::read_file(sound.path);
    // 4 bytes per frame; the silence must stop before the chunk that follows the data.
    const Span silenced{sound.data_offset + 4 * c.first_frame, sound.data_offset + 4 * c.end_frame};
    expect_only_span_changed(before, after, silenced);
    EXPECT_EQ(range_samples(after, silenced), Samples(2 * (c.end_frame - c.first_frame), 0));
}

INSTANTIATE_TEST_SUITE_P(Destructive, EditsOfRangesOutsideTheData,
                         ::testing::Values(CutRangeCase{"EndPastTheData", 50, 150, 0, 0, 2205, 4410},
                                           CutRangeCase{"FineEndPastTheData", 50, 100, 0, 7, 2205, 4410},
                                           CutRangeCase{"FineStartBeforeTheData", 0, 50, -5, 0, 0, 2205}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestructiveEditTest, EveryEditButGapSearchRefusesASoundOffTheWorkFrequency) {
    const Sound sound = add_noise("s.wav", stereo16, 100);
    const TrvElemRecord el = element(sound, 10, 90);
    const Bytes before = fixtures::read_file(sound.path);
    // As when the work frequency changed after the sound was registered.
    const trv::WorkFormat registered_at = engine().work;
    // The engine now works at 48000 Hz while the sound stays registered at 44100.
    engine().work = trv::WorkFormat::for_frequency(48000);
    for (const Edit& edit : edits()) {
        if (!edit.needs_work_rate) continue;
        EXPECT_EQ(edit.run(el), trv::err_wave_format) << edit.name;
    }
    // The format the sound was registered at is put back before the file is compared and the test
    // ends.
    engine().work = registered_at;
    EXPECT_EQ(fixtures::read_file(sound.path), before);
}

struct Refusal {
    const char* name;
    std::function<void(const Sound&)> prepare;
    std::function<std::int32_t(const TrvElemRecord*)> run;
    std::int32_t expected;
};

TEST_F(DestructiveEditTest, RefusesWhatItCannotHandleAndLeavesTheFileAlone) {
    const auto gain = [](const TrvElemRecord* el) { return trvGainOnWaveElem(el, 6); };
    const auto nothing = [](const Sound&) {};
    // Each case spoils the set-up in one way, runs one edit and names the code it must return.
    // Afterwards the file must exist exactly when it did after prepare, and with the same bytes.
    const std::vector<Refusal> refusals{
        {"file gone", [](const Sound& s) { std::filesystem::remove(s.path); }, gain, trv::err_source_open},
        {"no longer a WAV file", [](const Sound& s) { fixtures::write_file(s.path, noise(4000)); }, gain,
         trv::err_wave_format},
        {"rewritten as 8-bit mono",
         [](const Sound& s) { fixtures::write_file(s.path, fixtures::wav(fixtures::format(1, rate, 8), noise(8820))); },
         gain, trv::err_wave_format},
        {"sound unregistered", [](const Sound& s) { trvUnRegisterWave(s.handle); }, gain,
         trv::err_sound_not_registered},
        {"no element", nothing, [](const TrvElemRecord*) { return trvGainOnWaveElem(nullptr, 6); },
         trv::err_element_not_found},
        {"no memory for the clip", [](const Sound&) { platform::memory::fail_after(0); },
         [](const TrvElemRecord* el) {
             // The clip starts non-zero, so the check below shows that a failed copy sets it back
             // to 0. Otherwise -1 is returned in place of the result.
             std::uint32_t clip = 1;
             const std::int32_t result = trvCopyOnWaveElem(el, &clip);
             platform::memory::fail_after(-1);
             return clip == 0 ? result : -1;
         },
         trv::err_memory},
        {"not a clip", nothing,
         [](const TrvElemRecord* el) {
             const platform::Handle block = platform::memory::alloc(8);
             platform::memory::Locked(block).as<std::uint32_t>()[0] = 1000;  // more bytes than the block holds
             const std::int32_t result = trvPasteOnWaveElem(el, block);
             platform::memory::free(block);
             return result;
         },
         trv::err_format},
        {"no clip", nothing, [](const TrvElemRecord* el) { return trvMergeOnWaveElem(el, 0); }, trv::ok},
    };
    int n = 0;
    for (const Refusal& refusal : refusals) {
        // Each case gets a fresh file, since earlier cases delete, rewrite or unregister theirs.
        const Sound sound = add_noise("r" + std::to_string(n++) + ".wav", stereo16, 100);
        const TrvElemRecord el = element(sound, 10, 90);
        refusal.prepare(sound);
        const bool exists = std::filesystem::exists(sound.path);
        // For a file that prepare removed, the only check is that it is still absent.
        const Bytes before = exists ? fixtures::read_file(sound.path) : Bytes{};
        EXPECT_EQ(refusal.run(&el), refusal.expected) << refusal.name;
        EXPECT_EQ(std::filesystem::exists(sound.path), exists) << refusal.name;
        if (exists) {
            EXPECT_EQ(fixtures::read_file(sound.path), before) << refusal.name;
        }
    }
}

// Edits that write, failing on a read (or a write) half-way through the range.
struct Interrupted {
    const char* name;
    std::function<std::int32_t(const TrvElemRecord&)> run;
    bool changes_first_block;
    bool changes_last_block = false;
    // By default reads fail and the code is err_disk_read. The write-failure rows replace both.
    void (*fail_after)(std::int64_t bytes) = platform::mmio::fail_reads_after;
    std::int32_t expected = trv::err_disk_read;
};

class EditsInterrupted : public DestructiveEditTest, public ::testing::WithParamInterface<Interrupted> {};

TEST_P(EditsInterrupted, LeavesAValidWaveFile) {
    // A 100 to 900 ms range over 1000 ms of stereo is 35280 frames, or 141120 bytes.
    const Sound sound = add_noise("s.wav", stereo16, 1000);
    const TrvElemRecord el = element(sound, 100, 900);
    const Span range = file_range(sound, el);
    const Bytes before = fixtures::read_file(sound.path);
    TrvPcmFormat format_before{};
    const std::uint32_t length_before = trvWaveFileFormat(sound.path.c_str(), &format_before);

    // The failure is armed after half the range's bytes, 70560.
    GetParam().fail_after(static_cast<std::int64_t>((range.end - range.begin) / 2));
    EXPECT_EQ(GetParam().run(el), GetParam().expected);
    GetParam().fail_after(-1);

    const Bytes after = fixtures::read_file(sound.path);
    expect_only_span_changed(before, after, range);
    TrvPcmFormat format_after{};
    // The data length and format read from the header must be the same as before the edit.
    EXPECT_EQ(trvWaveFileFormat(sound.path.c_str(), &format_after), length_before);
    EXPECT_EQ(std::memcmp(&format_after, &format_before, sizeof format_before), 0);
    // The first 441-frame block, 1764 bytes, starting at the given file offset.
    const auto block_at = [&](const Bytes& file, std::size_t at) {
        return Bytes(file.begin() + at, file.begin() + at + block_frames * 4);
    };
    // The rows say, for each edit, whether its first and last blocks differ from the original once
    // the failure has stopped it.
    EXPECT_EQ(block_at(after, range.begin) != block_at(before, range.begin), GetParam().changes_first_block);
    const std::size_t last = range.end - block_frames * 4;
    EXPECT_EQ(block_at(after, last) != block_at(before, last), GetParam().changes_last_block);
}

INSTANTIATE_TEST_SUITE_P(
    Destructive, EditsInterrupted,
    ::testing::Values(
        Interrupted{"Silence", [](const TrvElemRecord& el) { return trvSilenceOnWaveElem(&el); }, true},
        Interrupted{"Gain", [](const TrvElemRecord& el) { return trvGainOnWaveElem(&el, -3); }, true},
        Interrupted{"Normalise", [](const TrvElemRecord& el) { return trvNormalizeOnWaveElem(&el, 0, -3); }, false},
        Interrupted{"Merge", [](const TrvElemRecord& el) { return with_long_clip(el, trvMergeOnWaveElem); }, true},
        Interrupted{"Cut", [](const TrvElemRecord& el) { return making_clip(el, trvCutOnWaveElem); }, false},
        // Crosswise from both ends: both ends are rewritten by then.
        Interrupted{"Reverse", [](const TrvElemRecord& el) { return trvReverseOnWaveElem(&el); }, true, true},
        Interrupted{"GainFailingToWrite", [](const TrvElemRecord& el) { return trvGainOnWaveElem(&el, -3); }, true,
                    false, platform::mmio::fail_writes_after, trv::err_disk_write},
        // The clip of the range as it was is handed over all the same.
        Interrupted{"CutFailingToWrite",
                    [](const TrvElemRecord& el) {
                        std::uint32_t clip = 0;
                        const std::int32_t result = trvCutOnWaveElem(&el, &clip);
                        // A cut that hands back no clip returns -1, so the row fails.
                        if (!clip) return -1;
                        platform::memory::free(clip);
                        return result;
                    },
                    true, false, platform::mmio::fail_writes_after, trv::err_disk_write}),
    [](const auto& info) { return std::string(info.param.name); });

// Gain and normalisation over 50 ms of stereo frames cycling through the
// given (left, right) pairs.
struct LevelCase {
    const char* name;
    std::function<std::int32_t(const TrvElemRecord*)> run;
    Samples input;
    Samples expected;
};

// Binds the decibels into the edit, so a row stores a ready call.
std::function<std::int32_t(const TrvElemRecord*)> gain(std::int32_t decibels) {
    return [=](const TrvElemRecord* el) { return trvGainOnWaveElem(el, decibels); };
}

std::function<std::int32_t(const TrvElemRecord*)> normalise(std::int32_t mode, std::int32_t decibels) {
    return [=](const TrvElemRecord* el) { return trvNormalizeOnWaveElem(el, mode, decibels); };
}

class LevelEdit : public DestructiveEditTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelEdit, SetsEverySample) {
    const LevelCase& c = GetParam();
    // 2205 frames are exactly the 50 ms range, so every sample of the data is edited.
    const Sound sound = add_sound("s.wav", stereo16, pcm16(cycle(c.input, 2205)));
    const TrvElemRecord el = element(sound, 0, 50);
    ASSERT_EQ(c.run(&el), 0);
    EXPECT_EQ(data_samples(sound), cycle(c.expected, 2205));
}

// The expected values follow from the factor 10^(dB / 20), with results held within −32768 to
// 32767. 0 dB leaves every sample as it was, and a silent range stays silent under both
// normalisations.
INSTANTIATE_TEST_SUITE_P(
    Destructive, LevelEdit,
    ::testing::Values(
        // 10^0.3 = 1.9953; loud samples clamp instead of wrapping.
        LevelCase{"GainPlus6", gain(6), {1000, -1000, 20000, -20000, 1, -1}, {1995, -1995, 32767, -32768, 1, -1}},
        LevelCase{"GainMinus6", gain(-6), {1000, -1000, 32767, -32768}, {501, -501, 16422, -16422}},
        LevelCase{"GainZero", gain(0), {1000, -1000, 32767, -32768, 1, 0}, {1000, -1000, 32767, -32768, 1, 0}},
        LevelCase{"GainHuge", gain(100000), {1, -1, 0, 0}, {32767, -32768, 0, 0}},
        // Target 32768 over a peak of 16384 doubles; 32768 clamps to 32767.
        LevelCase{"PeakDoubles",
                  normalise(0, 0),
                  {16384, 16384, -16384, -16384, 100, 100, -3, -3},
                  {32767, 32767, -32768, -32768, 200, 200, -6, -6}},
        // Both channels follow the louder right one, which reaches full scale.
        LevelCase{
            "PeakOfTheLouderSecondChannel", normalise(0, 0), {1000, 8000, -500, -4000}, {4096, 32767, -2048, -16384}},
        // 32768 / 3 = 10922.67 rounds to the nearest.
        LevelCase{"PeakRoundsToTheNearest", normalise(0, 0), {3, 0, 1, 0, -1, 0}, {32767, 0, 10923, 0, -10923, 0}},
        // RMS 1000 to -6 dB: target trunc(0.50119 x 32768) = 16422.
        LevelCase{"Rms", normalise(1, -6), {1000, 1000, -1000, -1000}, {16422, 16422, -16422, -16422}},
        LevelCase{"SilentPeak", normalise(0, 0), {0, 0}, {0, 0}},
        LevelCase{"SilentRms", normalise(1, 0), {0, 0}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestructiveEditTest, UnityGainLeaves24BitSamplesBitIdentical) {
    // 0 dB over 24-bit noise must leave the file byte for byte the same.
    const Sound sound = add_noise("s.wav", {2, 24}, 100);
    const Bytes before = fixtures::read_file(sound.path);
    const TrvElemRecord el = element(sound, 10, 90);
    ASSERT_EQ(trvGainOnWaveElem(&el, 0), 0);
    EXPECT_EQ(fixtures::read_file(sound.path), before);
}

struct ReverseCase {
    const char* name;
    Layout layout;
    std::uint32_t begin, end;
    std::int16_t fine_start, fine_end;
};

class ReverseEdit : public DestructiveEditTest, public ::testing::WithParamInterface<ReverseCase> {};

TEST_P(ReverseEdit, ReversesTheFramesOfTheRange) {
    const ReverseCase& c = GetParam();
    const Sound sound = add_noise("s.wav", c.layout, 200);
    const TrvElemRecord el = element(sound, c.begin, c.end, c.fine_start, c.fine_end);
    const Span range = file_range(sound, el);
    const Bytes before = fixtures::read_file(sound.path);
    ASSERT_EQ(trvReverseOnWaveElem(&el), 0);
    const Bytes after = fixtures::read_file(sound.path);
    expect_only_span_changed(before, after, range);

    const std::size_t align = c.layout.align();
    std::vector<Bytes> frames;
    // The expected bytes split the range into whole frames of `align` bytes in reverse order,
    // keeping the bytes inside each frame in order.
    for (std::size_t at = range.begin; at < range.end; at += align)
        frames.emplace_back(before.begin() + at, before.begin() + at + align);
    std::ranges::reverse(frames);
    Bytes expected;
    for (const Bytes& frame : frames) expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(Bytes(after.begin() + range.begin, after.begin() + range.end), expected);
}

// Ranges shorter than, equal to and longer than whole 441-frame blocks. The long ones carry fine
// offsets so their ends fall off block edges, in 16-bit stereo and in 8-bit mono.
INSTANTIATE_TEST_SUITE_P(Destructive, ReverseEdit,
                         ::testing::Values(ReverseCase{"OneAndAHalfBlocks", stereo16, 100, 115, 0, 0},
                                           ReverseCase{"UnderOneBlock", stereo16, 100, 105, 0, 0},
                                           ReverseCase{"TwoWholeBlocks", stereo16, 100, 120, 0, 0},
                                           ReverseCase{"LongOddRange", stereo16, 10, 107, 3, 5},
                                           ReverseCase{"LongOddRange8BitMono", mono8, 10, 107, 3, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestructiveEditTest, ClipOf8BitMonoIsFourTimesTheRangeAndCutSilencesIt) {
    const Sound sound = add_noise("s.wav", mono8, 100);
    // 10 to 60 ms with fine offsets 2 and 1 gives 2205 − 2 + 1 = 2204 one-byte frames.
    const TrvElemRecord el = element(sound, 10, 60, 2, 1);
    const Span range = file_range(sound, el);
    const Bytes before = fixtures::read_file(sound.path);
    const std::size_t length = range.end - range.begin;

    std::uint32_t copied = 0;
    ASSERT_EQ(trvCopyOnWaveElem(&el, &copied), 0);
    // Each one-byte mono frame becomes a four-byte 16-bit stereo frame, so the clip holds 4 ×
    // length bytes after its 4-byte count.
    EXPECT_EQ(platform::memory::size(copied), 4 * length + 4);
    const auto [count, samples] = clip_contents(copied);
    EXPECT_EQ(count, 4 * length);
    Samples expected;
    for (std::size_t at = range.begin; at < range.end; ++at) {
        // Shifting up a byte and flipping the sign bit turns unsigned 8-bit into signed 16-bit:
        // 0x80 becomes 0 and 0xFF becomes 0x7F00. Both channels get the value.
        const auto value = static_cast<std::int16_t>((std::to_integer<unsigned>(before[at]) << 8) ^ 0x8000);
        expected.insert(expected.end(), {value, value});
    }
    EXPECT_EQ(samples, expected);
    EXPECT_EQ(fixtures::read_file(sound.path), before) << "copying writes nothing";

    std::uint32_t cut = 0;
    ASSERT_EQ(trvCutOnWaveElem(&el, &cut), 0);
    // Cut hands back the same clip as copy and then fills the range with 0x80.
    EXPECT_EQ(clip_contents(cut), clip_contents(copied));
    const Bytes after = fixtures::read_file(sound.path);
    EXPECT_EQ(Bytes(after.begin() + range.begin, after.begin() + range.end), Bytes(length, std::byte{0x80}));
    platform::memory::free(copied);
    platform::memory::free(cut);
}

TEST_F(DestructiveEditTest, PasteWritesAsMuchOfTheRangeAsTheClipCovers) {
    const Sound source = add_noise("a.wav", stereo16, 200, 1);
    const Sound target = add_noise("b.wav", stereo16, 200, 2);
    // The first 100 ms of a.wav make a clip longer than the 10 ms range it is pasted into.
    const TrvElemRecord whole_source = element(source, 0, 100);
    std::uint32_t long_clip = 0;
    ASSERT_EQ(trvCopyOnWaveElem(&whole_source, &long_clip), 0);

    const TrvElemRecord short_range = element(target, 50, 60);
    const Span span = file_range(target, short_range);
    Bytes before = fixtures::read_file(target.path);
    ASSERT_EQ(trvPasteOnWaveElem(&short_range, long_clip), 0);
    Bytes after = fixtures::read_file(target.path);
    expect_only_span_changed(before, after, span);
    const Bytes source_file = fixtures::read_file(source.path);
    EXPECT_EQ(Bytes(after.begin() + span.begin, after.begin() + span.end),
              Bytes(source_file.begin() + source.data_offset,
                    source_file.begin() + source.data_offset + (span.end - span.begin)))
        << "the clip's start, cut at the range's end";

    // 100 frames, 400 bytes, against a 50 ms range: only the first 400 bytes of the range may
    // change.
    const platform::Handle short_clip = make_clip(cycle({7, -7}, 100));
    const TrvElemRecord long_range = element(target, 100, 150);
    const std::size_t start = file_range(target, long_range).begin;
    before = after;
    ASSERT_EQ(trvPasteOnWaveElem(&long_range, short_clip), 0);
    after = fixtures::read_file(target.path);
    expect_only_span_changed(before, after, {start, start + 400});
    EXPECT_EQ(samples16(std::span(after).subspan(start, 400)), cycle({7, -7}, 100));
    platform::memory::free(long_clip);
    platform::memory::free(short_clip);
}

TEST_F(DestructiveEditTest, MergeAddsWithSaturationForAsLongAsTheClipLasts) {
    // Left 30000 + 10000 is held at 32767 and right −100 + 50 = −50. The clip's 50 frames cover
    // 200 bytes, and the file after them is unchanged.
    const Sound sound = add_sound("s.wav", stereo16, pcm16(cycle({30000, -100}, 4410)));
    const platform::Handle clip = make_clip(cycle({10000, 50}, 50));
    const TrvElemRecord el = element(sound, 20, 80);
    const std::size_t start = file_range(sound, el).begin;
    const Bytes before = fixtures::read_file(sound.path);
    ASSERT_EQ(trvMergeOnWaveElem(&el, clip), 0);
    const Bytes after = fixtures::read_file(sound.path);
    expect_only_span_changed(before, after, {start, start + 200});
    EXPECT_EQ(samples16(std::span(after).subspan(start, 200)), cycle({32767, -50}, 50));
    platform::memory::free(clip);
}

struct ZeroCase {
    const char* name;
    std::uint32_t position, extra;
    std::int32_t direction;
    std::uint32_t found_position, found_extra;
};

class ZeroSearchEdit : public DestructiveEditTest, public ::testing::WithParamInterface<ZeroCase> {};

// Zero frames at 1000 and 2500 in 100 ms of sound (441 frames per 10 ms).
TEST_P(ZeroSearchEdit, FindsTheNextZeroFrameEachWay) {
    Samples samples = cycle({500, -500}, 4410);
    // Frames 1000 and 2500 become (0, 0). Every other frame is ±500, so no other frame is zero.
    for (std::size_t frame : {1000, 2500}) samples[2 * frame] = samples[2 * frame + 1] = 0;
    const Sound sound = add_sound("s.wav", stereo16, pcm16(samples));
    const TrvElemRecord el = element(sound, 0, 100);
    const ZeroCase& c = GetParam();
    std::uint32_t position = c.position, extra = c.extra;
    ASSERT_EQ(trvFindZeroCrossOnWaveElem(&el, &position, &extra, c.direction), 0);
    EXPECT_EQ(position, c.found_position);
    EXPECT_EQ(extra, c.found_extra);
}

// position is the start, in ms, of the 10 ms block holding the frame, and extra is the frames past
// that block's start. Frame 1000 lies in the block at 20 ms (882 frames), 118 frames in. A
// backward search from frame 2500 stops at frame 1001, just after the zero frame. Searching back
// from there, or forward past the last zero, gives 0 and 0.
INSTANTIATE_TEST_SUITE_P(Destructive, ZeroSearchEdit,
                         ::testing::Values(ZeroCase{"ForwardFromTheStart", 0, 0, 1, 20, 1000 - 882},
                                           ZeroCase{"ForwardFromAZeroFrame", 20, 1000 - 882, 1, 50, 2500 - 2205},
                                           ZeroCase{"BackwardLandsAfterTheZeroFrame", 50, 2500 - 2205, 0, 20,
                                                    1001 - 882},
                                           ZeroCase{"BackwardMovesOn", 20, 1001 - 882, 0, 0, 0},
                                           ZeroCase{"ForwardNothingLeft", 50, 2500 - 2205, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GapCase {
    const char* name;
    std::uint32_t begin, end;
    std::int16_t threshold;
    std::uint32_t window_blocks;
    std::vector<std::int32_t> expected;
};

class GapSearchEdit : public DestructiveEditTest, public ::testing::WithParamInterface<GapCase> {};

// 100 ms loud, 100 ms quiet, 100 ms loud.
TEST_P(GapSearchEdit, ListsWhereTheSoundTurnsQuietAndLoud) {
    // Samples 8820 to 17639 are 50, so frames 4410 to 8819, the middle 100 ms, are quiet.
    Samples samples = cycle({5000, -5000}, 3 * 4410);
    std::fill(samples.begin() + 2 * 4410, samples.begin() + 4 * 4410, std::int16_t{50});
    const Sound sound = add_sound("s.wav", stereo16, pcm16(samples));
    const GapCase& c = GetParam();
    const TrvElemRecord el = element(sound, c.begin, c.end);
    // Both fields start at 99, so the test shows that the search sets them.
    TrvGapList gaps{99, 99};
    ASSERT_EQ(trvFindGapsInElement(&gaps, &el, c.threshold, c.window_blocks, 0, 0), 0);
    ASSERT_EQ(gaps.count, c.expected.size());
    if (c.expected.empty()) {
        EXPECT_EQ(gaps.entries, 0u);
        return;
    }
    ASSERT_EQ(platform::memory::size(gaps.entries), 4 * c.expected.size());
    std::vector<std::int32_t> entries(c.expected.size());
    std::memcpy(entries.data(), platform::memory::Locked(gaps.entries).data(), 4 * entries.size());
    EXPECT_EQ(entries, c.expected);
    platform::memory::free(gaps.entries);
}

// Entries are times in ms within the sound: negative where it turns quiet and positive where it
// turns loud again. A range that begins in the quiet part gives its begin as the quiet entry, and
// one that ends in it has no loud entry. Threshold 10 is below the quiet level of 50, so nothing
// counts as quiet.
INSTANTIATE_TEST_SUITE_P(Destructive, GapSearchEdit,
                         ::testing::Values(GapCase{"LoudQuietLoud", 0, 300, 100, 1, {-100, 200}},
                                           GapCase{"QuietFromTheBegin", 150, 300, 100, 1, {-150, 200}},
                                           GapCase{"QuietToTheEnd", 50, 180, 100, 1, {-100}},
                                           GapCase{"FiveBlockSteps", 0, 300, 100, 5, {-100, 200}},
                                           GapCase{"NothingQuiet", 0, 300, 10, 1, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestructiveEditTest, GapSearchStopsOnCancel) {
    auto bridge = std::make_shared<platform::ui::ScriptedBridge>();
    // The scripted bridge reports a cancel on its third poll.
    bridge->cancel_after_polls = 3;
    const auto previous = platform::ui::install(bridge);
    const Sound sound = add_noise("s.wav", stereo16, 300);
    const TrvElemRecord el = element(sound, 0, 300);
    TrvGapList gaps{};
    // With these arguments the search shows its progress window, records caption 276 and polls the
    // bridge. It must stop at the cancel and return no list.
    EXPECT_EQ(trvFindGapsInElement(&gaps, &el, 0, 1, 0x1, 30), trv::err_cancelled);
    EXPECT_EQ(bridge->polls, 3u);
    EXPECT_FALSE(bridge->open) << "the progress window is closed";
    EXPECT_TRUE(captioned(276));
    EXPECT_EQ(gaps.count, 0u);
    EXPECT_EQ(gaps.entries, 0u);
    // The previous bridge goes back in, so later tests see no cancel.
    platform::ui::install(previous);
}

// The host's test plug-ins: slot 0 halves every sample but the first of each
// buffer, which it multiplies by ten and adds its digit to.
class DestructiveEffectsTest : public DestructiveEditTest {
protected:
    void SetUp() override {
        record_.language = 'E';
        DestructiveEditTest::SetUp();
    }
    // The plug-ins come from the "mixed" test build, of which check_range_matches_memory expects
    // three.
    std::filesystem::path effects_folder() const override {
        return std::filesystem::path(TRV_TESTPLUGIN_DIR) / "mixed";
    }
    void TearDown() override {
        // The outside processor is stopped before the base tear-down, for the test that starts it.
        trv_ax_Exit();
        engine().outside.folder.clear();
        DestructiveEditTest::TearDown();
    }
    static constexpr std::uint32_t track = 2;

    // The chain, and the outside processor when asked, run on the samples in
    // memory in the same 10 ms blocks.
    static Samples processed_in_memory(Samples samples, bool outside) {
        trvFXBegProcess(track);
        for (std::size_t at = 0; at < samples.size(); at += 2 * block_frames) {
            // The last block may be short: a 4414-frame range ends in a block of 4 frames.
            const std::size_t count = std::min(2 * block_frames, samples.size() - at);
            // 2 × count is the block's length in bytes.
            trvFXProcessBuf(track, samples.data() + at, static_cast<std::uint32_t>(2 * count), 0, 0);
            if (outside)  // the test library inverts the samples
                for (std::size_t i = at; i < at + count; ++i) samples[i] = static_cast<std::int16_t>(-samples[i]);
        }
        trvFXEndProcess(track);
        return samples;
    }

    void check_range_matches_memory(bool outside) {
        ASSERT_EQ(trvFXGetNumber(), 3);
        // Any result from 0xFFFF up fails the test.
        ASSERT_LT(trvFXConnect(track, 0), 0xFFFF);
        std::array<std::uint8_t, 16> order{};
        // Slots set to 255 are unused, so only effect 0 runs on the track.
        order.fill(255);
        order[0] = 0;
        trvFXSetTrackOrder(track, order.data());
        const Sound sound = add_noise("s.wav", stereo16, 200);
        const TrvElemRecord el = element(sound, 20, 120, 5, 9);
        const Span range = file_range(sound, el);
        const Bytes before = fixtures::read_file(sound.path);

        ASSERT_EQ(trvFxOnWaveElem(&el, track), 0);
        const Bytes after = fixtures::read_file(sound.path);
        expect_only_span_changed(before, after, range);
        // The edited range must equal the original samples run through the chain in memory, block
        // by block from the range's start.
        EXPECT_EQ(range_samples(after, range), processed_in_memory(range_samples(before, range), outside));
    }
};

TEST_F(DestructiveEffectsTest, RangeEqualsTheChainRunInMemory) { check_range_matches_memory(false); }

TEST_F(DestructiveEffectsTest, OutsideProcessorFollowsTheChain) {
    engine().outside.folder = std::filesystem::path(TRV_TESTAX_DIR) / "complete";
    ASSERT_NE(trv_ax_Start(0x409), nullptr);
    // Stage 0 is the before-fader stage. Flagging the track there makes the effects edit run the
    // outside library on the range too.
    engine().outside.flags.stage[0][track] = 1;
    check_range_matches_memory(true);
}

}  // namespace
