#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "elements.h"
#include "platform/windows.h"
#include "video_bridge.h"
#include "wave_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::operator+;
namespace fs = std::filesystem;

// The message number that `RecheckTest::rechecks` keeps out of everything the fixture's window
// received.
constexpr std::uint32_t sounds_rechecked = 1029;

// Builds an element from the engine's defaults for `sound`, then overrides only its track, its
// start on the timeline and its span inside the sound. Every other field keeps what
// `trvInitEditElem` set.
TrvElemRecord element_of(std::uint32_t sound, std::uint16_t track, std::uint32_t start, std::uint32_t begin,
                         std::uint32_t end) {
    TrvElemRecord e{};
    trvInitEditElem(&e, sound, 0);
    e.track = track;
    e.start = start;
    e.begin_in_sound = begin;
    e.end_in_sound = end;
    return e;
}

// Snapshots the whole element table in index order, so that a test can compare it before and after
// a call or read one element.
std::vector<TrvElemRecord> elements() {
    std::vector<TrvElemRecord> all(static_cast<std::size_t>(trvGetElemNumb()));
    for (std::size_t i = 0; i < all.size(); ++i) trvGetElemInfo(&all[i], static_cast<std::int32_t>(i));
    return all;
}

// Upper-cases byte by byte through `unsigned char`, because `std::toupper` on a negative `char` is
// undefined. It is used to show that name lookup ignores case.
std::string upper(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Source frame numbers, each as often as the copy holds it.
std::vector<std::uint64_t> repeated(std::size_t frames, int times) {
    std::vector<std::uint64_t> out;
    // Each source index i is appended `times` times. For example, (3, 2) gives 0 0 1 1 2 2.
    for (std::size_t i = 0; i < frames; ++i) out.insert(out.end(), times, i);
    return out;
}

TEST_F(SoundTest, CdAudioOnAHardDiskIsUsedInPlace) {
    // `cd_audio(100)` is 100 ms of 44100 Hz 16-bit stereo: 4410 frames of 4 bytes, which is 17640
    // bytes. At 10 ms per step that gives the 1764 expected below.
    auto path = put("take.wav", fixtures::cd_audio(100));
    std::uint32_t sound = 0;
    ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
    TrvSoundRecord r = record_of(sound);
    // A file already in the working format on a local disk is used where it lies. There is no
    // copy, no source atom, and a source format tag of 0.
    EXPECT_STREQ(r.working_path, path.c_str());
    EXPECT_EQ(+r.source_atom, 0);
    EXPECT_EQ(+r.format.format_tag, 1);
    EXPECT_EQ(+r.format.samples_per_second, 44100u);
    EXPECT_EQ(+r.format.block_align, 4);
    EXPECT_EQ(+r.data_length, 17640u);
    EXPECT_EQ(+r.registered_length, 17640u);
    EXPECT_EQ(+r.bytes_per_10ms, 1764);
    EXPECT_EQ(+r.dos_date_time, platform::file_system::dos_date_time(path).value());
    EXPECT_EQ(+r.source_format_tag, 0);
    EXPECT_EQ(trvGetWaveIndex(sound), 0);
    EXPECT_EQ(trvIsMixChanged(), 1u);
    EXPECT_TRUE(temp_files().empty());
    EXPECT_EQ(sound_data(sound), fixtures::numbered_frames(4410, 4));
}

TEST_F(SoundTest, PlayableFormatsAndShortestDuration) {
    struct Case {
        const char* name;
        TrvPcmFormat format;
        std::uint32_t ms;
        std::int32_t expected;
    };
    // The frame count is ms × rate / 1000, truncated: 29 ms is 1278 frames and is refused with 6,
    // while 30 ms is 1323 frames and is accepted. The other cases pass 8, 16 and 24-bit PCM in one
    // or two channels, and refuse a block align that does not match, 12-bit, 0-bit, 32-bit and
    // three channels.
    const Case cases[] = {
        {"29 ms", fixtures::format(2, 44100, 16), 29, 6},
        {"30 ms", fixtures::format(2, 44100, 16), 30, 0},
        {"8-bit mono", fixtures::format(1, 44100, 8), 100, 0},
        {"16-bit mono", fixtures::format(1, 44100, 16), 100, 0},
        {"24-bit mono, block align 3", fixtures::format(1, 44100, 24), 100, 0},
        {"24-bit stereo", fixtures::format(2, 44100, 24), 100, 0},
        {"24-bit, block align 4", {1, 1, 44100, 176400, 4, 24}, 100, 6},
        {"32-bit PCM", fixtures::format(2, 44100, 32), 100, 6},
        {"12-bit", {1, 1, 44100, 88200, 2, 12}, 100, 6},
        {"0-bit", {1, 1, 44100, 88200, 2, 0}, 100, 6},
        {"three channels", fixtures::format(3, 44100, 16), 100, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t frames = std::size_t{c.ms} * c.format.samples_per_second / 1000;
        auto path = put(std::string(c.name) + ".wav",
                        fixtures::wav(c.format, fixtures::numbered_frames(frames, c.format.block_align)));
        // The id starts as a non-zero value so that a refusal is seen to write 0 into it, not
        // merely to leave it alone.
        std::uint32_t sound = 0xFFFF;
        EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), c.expected);
        EXPECT_EQ(sound != 0, c.expected == 0);
        EXPECT_EQ(engine().model.sound_count, c.expected == 0 ? 1u : 0u);
        EXPECT_TRUE(temp_files().empty());
        // The table is cleared after each case, so that the next case starts from an empty table
        // and the sound count of 0 or 1 holds.
        trvClear();
    }
}

TEST_F(SoundTest, ANameIsRegisteredOnceWhateverItsCase) {
    auto path = put("take.wav", fixtures::cd_audio(50));
    std::uint32_t sound = 0;
    ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
    std::uint32_t again = 0xFFFF;
    // A second registration of the same path is refused with 32 and gives back id 0, and the table
    // still holds one sound.
    EXPECT_EQ(trvRegisterWave(path.c_str(), &again), 32);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(engine().model.sound_count, 1u);
    // The lookup takes the upper-cased path to the same sound. It gives 0 for an unregistered name
    // and for a null pointer.
    EXPECT_EQ(trvIsWaveRegistered(upper(path.native()).c_str()), sound);
    EXPECT_EQ(trvIsWaveRegistered((files_ / "other.wav").c_str()), 0u);
    EXPECT_EQ(trvIsWaveRegistered(nullptr), 0u);
}

TEST_F(SoundTest, OtherRatesAreResampledIntoTheFrameCountCopiesHaveAlwaysHad) {
    // Mix files place elements by these lengths: the copy has
    // floor(N x work / rate) frames going down, ceil(...) going up.
    struct Case {
        std::uint32_t work;
        std::uint32_t rate;
        std::size_t frames;
        std::size_t copied;
    };
    // Traced with the rule above: 3200 frames at 48000 Hz give 3200 × 44100 / 48000 = 2940
    // exactly, while 3201 frames give 2940.9, floored to 2940. 2941 frames at 44100 Hz with a
    // 48000 Hz work rate give 3201.09, raised to 3202. 1001 frames at 32000 Hz give 1379.5, raised
    // to 1380.
    const Case cases[] = {
        {44100, 22050, 1323, 2646}, {44100, 11025, 441, 1764}, {44100, 48000, 3200, 2940},
        {48000, 44100, 2940, 3200}, {44100, 48000, 3201, 2940}, {48000, 44100, 2941, 3202},
        {44100, 32000, 1001, 1380},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames");
        ASSERT_EQ(trvSetBaseWorkFreq(static_cast<std::int32_t>(c.work)), 0);
        auto path =
            put("rate.wav", fixtures::wav(fixtures::format(2, c.rate, 16), fixtures::numbered_frames(c.frames, 4)));
        std::uint32_t sound = 0;
        ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
        TrvSoundRecord r = record_of(sound);
        // The first working copy in an empty temporary folder gets the index-0 name built from the
        // "~trv" prefix. The source path is kept in an atom, and the record's rate becomes the
        // work rate.
        EXPECT_EQ(fs::path(r.working_path), temp_ / platform::file_system::temp_file_name("~trv", 0));
        EXPECT_EQ(platform::atoms::name(r.source_atom), path.native());
        EXPECT_EQ(+r.format.samples_per_second, c.work);
        EXPECT_EQ(+r.format.average_bytes_per_second, c.work * 4);
        // `registered_length` keeps the source's byte count, while `data_length` is the copy's.
        // They differ whenever the rate changes.
        EXPECT_EQ(+r.registered_length, c.frames * 4);
        EXPECT_EQ(+r.data_length, c.copied * 4);
        EXPECT_EQ(sound_data(sound).size(), c.copied * 4);
        EXPECT_EQ(+r.source_format_tag, 1);
        trvClear();
        EXPECT_TRUE(temp_files().empty()) << "unregistering deletes the working copy";
    }
}

// The level of a 24-bit mono sample sequence's strongest component in a band
// of DFT bins, in dB of full scale, over `n` samples from `first`.
double strongest_in_bins(const std::vector<double>& samples, std::size_t first, std::size_t n, std::size_t from_bin,
                         std::size_t to_bin) {
    // One period of cosine and sine at n points. For bin b, sample i needs the angle at index i·b
    // mod n, which the inner loop keeps as `k` by adding `bin` mod n, so it needs no further
    // trigonometry.
    std::vector<double> cosine(n), sine(n);
    for (std::size_t k = 0; k < n; ++k) {
        cosine[k] = std::cos(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
        sine[k] = std::sin(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    }
    double strongest = 0;
    // The DFT bins in [from_bin, to_bin) are checked one at a time, and the largest magnitude is
    // kept.
    for (std::size_t bin = from_bin; bin < to_bin; ++bin) {
        double re = 0, im = 0;
        for (std::size_t i = 0, k = 0; i < n; ++i, k = (k + bin) % n) {
            re += samples[first + i] * cosine[k];
            im -= samples[first + i] * sine[k];
        }
        strongest = std::max(strongest, std::hypot(re, im));
    }
    // |X|·2/n is the peak amplitude of a sinusoid that falls exactly on a bin, and 8388608 is
    // 2^23, the 24-bit full scale. A tone of half full scale therefore reads 20·log10(0.5), which
    // is about -6.02 dB.
    return 20 * std::log10(strongest * 2 / static_cast<double>(n) / 8388608.0);
}

TEST_F(SoundTest, RateChangesLeaveImagesFarUnderTheSignal) {
    // A 32 kHz sweep in steps, each a steady tone long enough for the
    // resampler to settle. In the 44.1 kHz copy a window of 0.05 s holds a
    // whole number of periods of each tone (a multiple of 20 Hz), so the
    // tone lies in one bin and every other bin shows what the conversion
    // added: repeating or dropping frames left images about 32 dB under it.
    constexpr std::uint32_t source_rate = 32000;
    // Each step is 16000 frames, half a second at 32 kHz, which is long enough for the middle of
    // the step to be free of the switch between tones.
    constexpr std::uint32_t work_rate = 44100;
    constexpr std::size_t step_frames = source_rate / 2;
    const std::array<double, 5> tones{500, 2000, 5000, 9000, 13000};
    Bytes pcm;
    for (std::size_t step = 0; step < tones.size(); ++step)
        for (std::size_t i = 0; i < step_frames; ++i) {
            const double t = static_cast<double>(i) / source_rate;
            // The amplitude is 4194304, which is 2^22: half of the 24-bit full scale, giving the
            // -6.02 dBFS expected below. Each sample is stored as its low 3 bytes, little-endian.
            const auto sample = std::lround(4194304.0 * std::sin(2 * std::numbers::pi * tones[step] * t));
            const Bytes bytes = fixtures::little_endian(static_cast<std::uint32_t>(sample), 3);
            pcm.insert(pcm.end(), bytes.begin(), bytes.end());
        }
    ASSERT_EQ(trvSetBaseWorkFreq(work_rate), 0);
    std::uint32_t sound = 0;
    ASSERT_EQ(trvRegisterWave(put("sweep.wav", fixtures::wav(fixtures::format(1, source_rate, 24), pcm)).c_str(), &sound),
              0);
    const Bytes copied = sound_data(sound);
    std::vector<double> samples;
    // Only whole 3-byte samples are read. A trailing partial sample is ignored.
    for (std::size_t at = 0; at + 3 <= copied.size(); at += 3) {
        const std::uint32_t raw = std::to_integer<std::uint32_t>(copied[at]) |
                                  std::to_integer<std::uint32_t>(copied[at + 1]) << 8 |
                                  std::to_integer<std::uint32_t>(copied[at + 2]) << 16;
        // Shifting left by 8 puts bit 23 in the sign bit, and the arithmetic right shift of the
        // signed value spreads it back down. This turns the 24-bit two's-complement value into an
        // `int32_t`, so that 0xC00000 becomes -4194304.
        samples.push_back(static_cast<double>(static_cast<std::int32_t>(raw << 8) >> 8));
    }
    // The window is 44100 / 20 = 2205 samples, so that bin k sits at k × 20 Hz. For example, the
    // 500 Hz tone lands in bin 25.
    constexpr std::size_t window = work_rate / 20;
    constexpr double bin_hz = 20;
    const std::size_t step_copied = samples.size() / tones.size();
    for (std::size_t step = 0; step < tones.size(); ++step) {
        SCOPED_TRACE(testing::Message() << tones[step] << " Hz");
        // The copy is split evenly by the number of tones, and each window is centred in its step,
        // away from the tone changes at either end.
        const std::size_t first = step * step_copied + (step_copied - window) / 2;
        const auto tone_bin = static_cast<std::size_t>(tones[step] / bin_hz);
        const double tone = strongest_in_bins(samples, first, window, tone_bin, tone_bin + 1);
        EXPECT_NEAR(tone, -6.02, 0.1) << "the tone keeps its level";
        // The images are searched in bins 1 to tone−2 and from tone+2 up to half the window, about
        // 22 kHz. The two bins next to the tone are left out of both ranges, and bin 0 is left out
        // as well.
        const double images = std::max(strongest_in_bins(samples, first, window, 1, tone_bin - 1),
                                       strongest_in_bins(samples, first, window, tone_bin + 2, window / 2));
        // The limit is 85 dB under the tone itself, not under full scale.
        EXPECT_LT(images - tone, -85) << "images at " << images << " dBFS";
    }
}

TEST_F(SoundTest, AiffSamplesAreCopiedLittleEndianAndUnsigned) {
    struct Case {
        std::uint16_t channels;
        std::uint16_t bits;
        std::uint32_t sound_offset;  // bytes skipped at the start of the sound data
    };
    for (Case c : {Case{2, 16, 0}, Case{1, 8, 0}, Case{1, 24, 0}, Case{2, 16, 6}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, offset " << c.sound_offset);
        // The sample width in bytes: 1, 2 or 3 for the bit depths given.
        const std::size_t width = c.bits / 8;
        const std::size_t frame_bytes = c.channels * width;
        Bytes expected = fixtures::numbered_frames(2205, frame_bytes);
        Bytes stored = expected;
        // The file form of each sample is built by reversing its bytes, so that AIFF's big-endian
        // order is used. 8-bit samples also get their top bit flipped, which turns WAV's unsigned
        // bytes into AIFF's signed ones. The engine must undo both steps to give `expected` back.
        for (std::size_t at = 0; at < stored.size(); at += width) {
            std::reverse(stored.begin() + static_cast<std::ptrdiff_t>(at),
                         stored.begin() + static_cast<std::ptrdiff_t>(at + width));
            if (width == 1) stored[at] ^= std::byte{0x80};  // signed in the file
        }
        auto frames = static_cast<std::uint32_t>(expected.size() / frame_bytes);
        auto path = put("take.aif", fixtures::aiff_form(fixtures::aiff_common(c.channels, frames, c.bits,
                                                                               fixtures::extended(44100)) +
                                                         fixtures::aiff_sound(stored, c.sound_offset)));
        std::uint32_t sound = 0;
        ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
        TrvSoundRecord r = record_of(sound);
        EXPECT_EQ(+r.source_format_tag, 0x5000);
        EXPECT_EQ(+r.format.format_tag, 1);
        EXPECT_NE(+r.source_atom, 0);
        EXPECT_EQ(sound_data(sound), expected);
        trvClear();
    }
}

TEST_F(SoundTest, ASoundOnAnOpticalDiscGetsACopy) {
    auto path = put("disc.wav", fixtures::cd_audio(100));
    // Every path under `files_` now counts as on an optical disc. Even CD-format audio is then
    // copied into the temporary folder, with source tag 1, not used in place.
    platform::file_system::set_optical_prefixes_for_test({files_});
    std::uint32_t sound = 0;
    ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
    TrvSoundRecord r = record_of(sound);
    EXPECT_EQ(fs::path(r.working_path).parent_path(), temp_);
    EXPECT_EQ(platform::atoms::name(r.source_atom), path.native());
    EXPECT_EQ(+r.source_format_tag, 1);
    EXPECT_EQ(sound_data(sound), fixtures::numbered_frames(4410, 4));
}

TEST_F(SoundTest, K4CFilesGiveTwoSoundsOfTheSameName) {
    Bytes frames;
    // Each 8-byte frame holds two 4-byte frames. The first half counts from 0 and the second
    // counts from 0x10000000, so the halves can be told apart in the two sounds.
    for (std::uint32_t i = 0; i < 2000; ++i)
        frames = frames + fixtures::little_endian(i, 4) + fixtures::little_endian(0x10000000 + i, 4);
    auto path = put("quad.K4C", fixtures::k4c(frames) + fixtures::bytes({1, 2, 3}));  // a partial frame at the end
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ASSERT_EQ(trvRegisterK4CWave(path.c_str(), &first, &second), 0);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    for (std::uint32_t sound : {first, second}) {
        TrvSoundRecord r = record_of(sound);
        EXPECT_EQ(+r.source_format_tag, 0x5001);
        // 2000 whole frames of 8 bytes make 16000 registered bytes, and each sound's copy holds
        // 2000 frames of 4 bytes, which is 8000. The 3 trailing bytes are not counted.
        EXPECT_EQ(+r.registered_length, 16000u);
        EXPECT_EQ(+r.data_length, 8000u);
        EXPECT_EQ(+r.format.channels, 2);
        EXPECT_EQ(platform::atoms::name(r.source_atom), path.native());
    }
    // The first sound carries the first 4 bytes of each frame in order, and the second sound
    // carries the last 4 bytes.
    EXPECT_EQ(fixtures::frame_numbers(sound_data(first), 4), repeated(2000, 1));
    std::vector<std::uint64_t> second_numbers = fixtures::frame_numbers(sound_data(second), 4);
    ASSERT_EQ(second_numbers.size(), 2000u);
    EXPECT_EQ(second_numbers[0], 0x10000000u);
    EXPECT_EQ(second_numbers[1999], 0x10000000u + 1999);

    std::uint32_t found[2] = {};
    // 1 means that both sounds of the file were found. They come back in registration order.
    EXPECT_EQ(trvGetK4CWave(path.c_str(), &found[0], &found[1]), 1);
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[1], second);
    // A second K4C registration of the same file is accepted and adds two more sounds, which
    // brings the table to 4. Lookups still find the first pair, because they search in table
    // order.
    EXPECT_EQ(trvRegisterK4CWave(path.c_str(), &found[0], &found[1]), 0) << "no duplicate test for K4C";
    EXPECT_EQ(engine().model.sound_count, 4u);
    EXPECT_EQ(trvGetK4CWave(path.c_str(), &found[0], &found[1]), 1);
    EXPECT_EQ(found[0], first) << "the first two in table order";
    EXPECT_EQ(trvIsWaveRegistered(path.c_str()), first);

    trvClear();
    // After clearing, the lookup gives 0 and zeroes its outputs.
    EXPECT_EQ(trvGetK4CWave(path.c_str(), &found[0], &found[1]), 0);
    EXPECT_EQ(found[0], 0u);
}

TEST_F(SoundTest, FloatFilesGetA24BitWorkingCopyAndStayAsTheyWere) {
    // Conversion to 24-bit as the table shows it: ±0.5 becomes ±0x400000; 1.0 and anything above
    // clip to 0x7FFFFF; -1.0 and anything below clip to -0x800000. NaN and 1e-9 give 0.
    const float values[] = {0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -3.0f, NAN, 1e-9f, -0.25f, 0.999999f};
    const std::int32_t expected[] = {0x400000,  -0x400000, 0x7FFFFF, -0x800000, 0x7FFFFF,
                                     -0x800000, 0,         0,        -0x200000, 8388599};
    std::vector<float> samples;
    Bytes pcm;
    // 280 rounds of the 10 values give 2800 samples, which is 1400 stereo frames. `pcm` holds the
    // matching 3-byte little-endian values.
    for (int frame = 0; frame < 1400 / 5; ++frame)
        for (std::size_t i = 0; i < std::size(values); ++i) {
            samples.push_back(values[i]);
            pcm = pcm + fixtures::little_endian(static_cast<std::uint32_t>(expected[i]), 3);
        }
    for (std::uint32_t rate : {44100u, 22050u}) {
        SCOPED_TRACE(rate);
        const Bytes original = fixtures::float_wav(2, rate, samples);
        auto path = put("float.wav", original);
        std::uint32_t sound = 0;
        ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
        // The float file itself is neither rewritten nor joined by other files in its folder. Only
        // the working copy in the temporary folder holds the converted data.
        EXPECT_EQ(fixtures::read_file(path), original);
        EXPECT_EQ(std::distance(fs::directory_iterator(files_), fs::directory_iterator()), 1);
        TrvSoundRecord r = record_of(sound);
        EXPECT_EQ(fs::path(r.working_path).parent_path(), temp_);
        EXPECT_EQ(platform::atoms::name(r.source_atom), path.native());
        EXPECT_EQ(+r.source_format_tag, 3);
        EXPECT_EQ(+r.format.format_tag, 1);
        EXPECT_EQ(+r.format.bits_per_sample, 24);
        // The block align is 2 channels × 3 bytes. The rate is the work rate whatever the source
        // rate was.
        EXPECT_EQ(+r.format.block_align, 6);
        EXPECT_EQ(+r.format.samples_per_second, 44100u);
        EXPECT_EQ(+r.registered_length, original.size() - 44);
        if (rate == 44100) {
            EXPECT_EQ(sound_data(sound), pcm);
        } else {
            // At 22050 Hz the copy has twice the frames of the 44100 Hz case, so it has twice the
            // bytes, as traced in the rate test above.
            EXPECT_EQ(sound_data(sound).size(), 2 * pcm.size()) << "resampled to twice the frames";
        }
        trvClear();
        EXPECT_TRUE(temp_files().empty());
    }
}

TEST_F(SoundTest, AFailedFloatCopyLeavesNothingBehind) {
    std::vector<float> samples(2 * 2000, 0.25f);
    const Bytes original = fixtures::float_wav(2, 44100, samples);
    auto path = put("float.wav", original);
    // The same file is first read with reads failing after 1000, then with writes failing after
    // 1000. A count of -1 turns each hook off again before the checks run.
    for (bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "read failure" : "write failure");
        if (reads)
            platform::mmio::fail_reads_after(1000);
        else
            platform::mmio::fail_writes_after(1000);
        std::uint32_t sound = 0xFFFF;
        // Either failure gives 16 and id 0, and leaves the source file unchanged and alone in its
        // folder.
        EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), 16);
        platform::mmio::fail_reads_after(-1);
        platform::mmio::fail_writes_after(-1);
        EXPECT_EQ(sound, 0u);
        EXPECT_EQ(fixtures::read_file(path), original);
        EXPECT_EQ(std::distance(fs::directory_iterator(files_), fs::directory_iterator()), 1);
        expect_nothing_left(path);
    }
}

TEST_F(SoundTest, UnregisteringDeletesTheSoundsElementsAndShiftsTheTable) {
    // Sound a is at 22050 Hz and so gets a working copy. Sound b is CD audio used in place, so one
    // temporary file exists.
    auto a = put("a.wav", fixtures::wav(fixtures::format(2, 22050, 16), fixtures::numbered_frames(2205, 4)));
    auto b = put("b.wav", fixtures::cd_audio(100));
    std::uint32_t sound_a = 0;
    std::uint32_t sound_b = 0;
    ASSERT_EQ(trvRegisterWave(a.c_str(), &sound_a), 0);
    ASSERT_EQ(trvRegisterWave(b.c_str(), &sound_b), 0);
    ASSERT_EQ(trvAddElemDirect(element_of(sound_a, 0, 0, 0, 50)), 0);
    ASSERT_EQ(trvAddElemDirect(element_of(sound_b, 1, 0, 0, 50)), 0);
    ASSERT_EQ(trvAddElemDirect(element_of(sound_a, 2, 100, 0, 50)), 0);
    ASSERT_EQ(temp_files().size(), 1u);

    // Unregistering a removes both of its elements, on tracks 0 and 2. Only b's element stays, and
    // b moves down to index 0 of the sound table.
    ASSERT_EQ(trvUnRegisterWave(sound_a), 0);
    ASSERT_EQ(trvGetElemNumb(), 1);
    EXPECT_EQ(+elements()[0].sound, sound_b);
    EXPECT_EQ(trvGetWaveInfo(0), sound_b);
    EXPECT_EQ(trvGetWaveInfo(1), 0u);
    EXPECT_EQ(engine().model.sound_count, 1u);
    EXPECT_TRUE(temp_files().empty());
    // The atom that held a's source path is deleted together with its working copy.
    EXPECT_EQ(platform::atoms::find(a.native()), 0);
    // 5 is given for an id that is no longer registered, for 0, and for an id never handed out.
    EXPECT_EQ(trvUnRegisterWave(sound_a), 5);
    EXPECT_EQ(trvUnRegisterWave(0), 5);
    EXPECT_EQ(trvUnRegisterWave(0xDEADBEEF), 5);
}

// A sound whose elements cannot all go stays registered with every element.
TEST_F(SoundTest, AFailedUnregistrationChangesNothing) {
    auto path = put("a.wav", fixtures::cd_audio(100));
    auto other = put("b.wav", fixtures::cd_audio(100));
    std::uint32_t sound = 0;
    std::uint32_t other_sound = 0;
    ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
    ASSERT_EQ(trvRegisterWave(other.c_str(), &other_sound), 0);
    ASSERT_EQ(trvAddElemDirect(element_of(sound, 0, 0, 0, 50)), 0);
    ASSERT_EQ(trvAddElemDirect(element_of(sound, 1, 0, 0, 50)), 0);
    ASSERT_EQ(trvAddElemDirect(element_of(other_sound, 2, 0, 0, 50)), 0);
    ASSERT_EQ(trvAddElemDirect(element_of(sound, 3, 0, 0, 50)), 0);
    // Checks that a refused unregistration leaves the element table equal byte for byte, and
    // leaves the sound at index 0 with its data.
    const auto refused_without_change = [&](std::int32_t code) {
        const std::vector<TrvElemRecord> before = elements();
        EXPECT_EQ(trvUnRegisterWave(sound), code);
        ASSERT_EQ(trvGetElemNumb(), 4);
        EXPECT_EQ(std::memcmp(elements().data(), before.data(), 4 * sizeof(TrvElemRecord)), 0);
        EXPECT_EQ(trvGetWaveInfo(0), sound);
        EXPECT_EQ(+record_of(sound).data_length, 17640u);
    };

    // With one of the sound's elements locked, the whole unregistration is refused with 36. None
    // of the sound's other elements are removed first.
    ASSERT_EQ(trvSetElemFlags(trv_flag_locked, 1), 0);
    refused_without_change(36);  // a locked element among unlocked ones
    ASSERT_EQ(trvSetElemFlags(0, 1), 0);

    // With no allocation allowed, the smaller element table cannot be made, so the call gives 4
    // before anything is removed.
    platform::memory::fail_after(0);
    refused_without_change(4);  // no memory for the smaller table
    platform::memory::fail_after(-1);

    // One allocation is enough for the removal, which shows that it allocates a single table and
    // not one per element.
    platform::memory::fail_after(1);  // enough for one table, not for one per element
    EXPECT_EQ(trvUnRegisterWave(sound), 0);
    platform::memory::fail_after(-1);
    ASSERT_EQ(trvGetElemNumb(), 1);
    EXPECT_EQ(+elements()[0].sound, other_sound);
}

class RecheckTest : public SoundTest {
protected:
    // Gives the file other contents and a last write time two days earlier.
    void change(const fs::path& path, const Bytes& content) {
        // The file is rewritten and its write time is set 48 hours before the rewrite. This makes
        // the date differ from the one recorded at registration even when the content does not.
        auto before = fs::last_write_time(path);
        fixtures::write_file(path, content);
        fs::last_write_time(path, before - std::chrono::hours(48));
    }
    std::vector<platform::windows::Message> rechecks() {
        // Posted messages reach `received_` only once the queue is dispatched. The list holds
        // every recheck message received since the fixture began, not only the latest ones.
        platform::windows::dispatch_pending();
        std::vector<platform::windows::Message> found;
        std::ranges::copy_if(received_, std::back_inserter(found),
                             [](const auto& m) { return m.message == sounds_rechecked; });
        return found;
    }
};

TEST_F(RecheckTest, AChangedFileIsRegisteredAgainAndItsElementsFollow) {
    auto path = put("a.wav", fixtures::cd_audio(100));
    std::uint32_t old_sound = 0;
    ASSERT_EQ(trvRegisterWave(path.c_str(), &old_sound), 0);
    TrvElemRecord e = element_of(old_sound, 0, 1000, 10, 90);
    e.volume_time[0] = 30;
    e.volume_time[1] = 60;
    e.pan_time[0] = 40;
    e.pan_time[1] = 50;
    // These values make the expected positions below traceable once the sound doubles in length.
    e.stretch_ratio = 2000;
    ASSERT_EQ(trvAddElemDirect(e), 0);
    ASSERT_EQ(trvAddElemDirect(element_of(old_sound, 1, 0, 0, 100)), 0);
    // The file is rewritten as 200 ms in place of 100 ms, so the new sound is twice as long and
    // each position in the element scales by 2.
    change(path, fixtures::cd_audio(200));
    // The changed range is reset so that the range checked afterwards comes only from the recheck.
    trv::reset_changed_range(engine());

    trvCheckRegisteredWaves();
    auto posted = rechecks();
    ASSERT_EQ(posted.size(), 1u);
    // `wparam` counts the (old, new) id pairs, and `lparam` points at the pairs laid out flat:
    // old, new, old, new, and so on.
    EXPECT_EQ(posted[0].wparam, 1u);
    auto* pairs = reinterpret_cast<const std::uint32_t*>(posted[0].lparam);
    EXPECT_EQ(pairs[0], old_sound);
    std::uint32_t new_sound = pairs[1];
    ASSERT_NE(new_sound, 0u);
    EXPECT_EQ(trvGetWaveIndex(old_sound), 0) << "the old sound stays for the application to decide";
    EXPECT_EQ(trvGetWaveIndex(new_sound), 1);
    EXPECT_EQ(+record_of(new_sound).data_length, 35280u);

    TrvElemRecord moved = elements()[0];
    EXPECT_EQ(+moved.sound, new_sound);
    // Traced with factor 2: begin 10→20, end 90→180, volume 30/60→60/120, pan 40/50→80/100. `end`
    // is the start plus the new span, 1000 + 160 = 1160. The expected `real_end` is 1320, which is
    // 1000 + 2 × 160.
    EXPECT_EQ(+moved.begin_in_sound, 20u);
    EXPECT_EQ(+moved.end_in_sound, 180u);
    EXPECT_EQ(+moved.volume_time[0], 60u);
    EXPECT_EQ(+moved.volume_time[1], 120u);
    EXPECT_EQ(+moved.pan_time[0], 80u);
    EXPECT_EQ(+moved.pan_time[1], 100u);
    EXPECT_EQ(+moved.end, 1160u);
    EXPECT_EQ(+moved.real_end, 1320u);
    EXPECT_EQ(+elements()[1].sound, new_sound);
    // The changed range runs from the second element's start at 0 to the moved element's end at
    // 1160.
    EXPECT_EQ(engine().model.changed_begin, 0u);
    EXPECT_EQ(engine().model.changed_end, 1160u);

    // The old sound keeps its old date until the application drops it.
    ASSERT_EQ(trvUnRegisterWave(old_sound), 0);
    trvCheckRegisteredWaves();
    EXPECT_EQ(rechecks().size(), 1u) << "nothing changed since: nothing posted";
}

TEST_F(RecheckTest, OnlyK4CSoundsAreSkippedAndMissingFilesCountAsUnchanged) {
    auto quad = put("quad.K4C", fixtures::k4c(fixtures::numbered_frames(4000, 8)));
    auto same = put("same.wav", fixtures::cd_audio(100));
    auto gone = put("gone.wav", fixtures::cd_audio(100));
    auto later = put("later.wav", fixtures::cd_audio(100));
    std::uint32_t k4c[2] = {};
    std::uint32_t sounds[3] = {};
    ASSERT_EQ(trvRegisterK4CWave(quad.c_str(), &k4c[0], &k4c[1]), 0);
    ASSERT_EQ(trvRegisterWave(same.c_str(), &sounds[0]), 0);
    ASSERT_EQ(trvRegisterWave(gone.c_str(), &sounds[1]), 0);
    ASSERT_EQ(trvRegisterWave(later.c_str(), &sounds[2]), 0);
    ASSERT_EQ(trvAddElemDirect(element_of(sounds[2], 0, 0, 10, 50)), 0);
    // The K4C file changes length but is not rechecked. same.wav has the same length but a new
    // date. gone.wav is deleted and counts as unchanged. later.wav gets a new date.
    change(quad, fixtures::k4c(fixtures::numbered_frames(2000, 8)));
    change(same, fixtures::cd_audio(100));  // same length
    fs::remove(gone);
    change(later, fixtures::cd_audio(100));

    trvCheckRegisteredWaves();
    auto posted = rechecks();
    ASSERT_EQ(posted.size(), 1u);
    // Two pairs are posted, for same.wav and later.wav. The new id of later.wav, at `pairs[3]`, is
    // the sound that its element now uses.
    ASSERT_EQ(posted[0].wparam, 2u);
    auto* pairs = reinterpret_cast<const std::uint32_t*>(posted[0].lparam);
    EXPECT_EQ(pairs[0], sounds[0]);
    EXPECT_EQ(pairs[2], sounds[2]);
    TrvElemRecord moved = elements()[0];
    EXPECT_EQ(+moved.sound, pairs[3]);
    EXPECT_EQ(+moved.begin_in_sound, 10u) << "same length: only the sound changes";
    EXPECT_EQ(+moved.end_in_sound, 50u);
    // 2 K4C sounds + 3 WAV sounds + 2 new sounds from the recheck, with the old ones kept.
    EXPECT_EQ(engine().model.sound_count, 7u);
}

TEST_F(SoundTest, MovingASoundCopiesItsFileAndRenamesIt) {
    auto path = put("a.wav", fixtures::cd_audio(100));
    auto converted = put("b.wav", fixtures::wav(fixtures::format(2, 22050, 16), fixtures::numbered_frames(2205, 4)));
    const fs::path folder = config_ / "moved";
    fs::create_directories(folder);
    std::uint32_t sound = 0;
    std::uint32_t copy = 0;
    ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
    ASSERT_EQ(trvRegisterWave(converted.c_str(), &copy), 0);

    // Flag 0 copies the file into the folder and keeps the source. The record's working path moves
    // to the copy, because this sound was used in place.
    ASSERT_EQ(trvMoveWave(folder.c_str(), sound, 0), 0);
    EXPECT_EQ(fs::path(record_of(sound).working_path), folder / "a.wav");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fixtures::read_file(folder / "a.wav"), fixtures::read_file(path));
    EXPECT_EQ(trvIsWaveRegistered((folder / "a.wav").c_str()), sound);
    // Moving again onto the file that now exists is refused with 15.
    EXPECT_EQ(trvMoveWave(folder.c_str(), sound, 0), 15) << "the destination exists";

    std::string working = record_of(copy).working_path;
    // Flag 1 deletes the source after copying. The registered name becomes the new path, but the
    // working copy made at registration stays where it was.
    ASSERT_EQ(trvMoveWave(folder.c_str(), copy, 1), 0);
    EXPECT_FALSE(fs::exists(converted)) << "deleted as asked";
    EXPECT_EQ(trvIsWaveRegistered((folder / "b.wav").c_str()), copy);
    EXPECT_EQ(trvIsWaveRegistered(converted.c_str()), 0u);
    EXPECT_EQ(std::string(record_of(copy).working_path), working) << "the working copy stays";

    const fs::path other = config_ / "other";
    fs::create_directories(other);
    auto registered_elsewhere = put("c.wav", fixtures::cd_audio(100));
    std::uint32_t c = 0;
    ASSERT_EQ(trvRegisterWave(registered_elsewhere.c_str(), &c), 0);
    // d is registered under other/c.wav and its file is then removed. The name stays registered,
    // so moving c onto it gives 32 even though no file exists there.
    fixtures::write_file(other / "c.wav", fixtures::cd_audio(100));
    std::uint32_t d = 0;
    ASSERT_EQ(trvRegisterWave((other / "c.wav").c_str(), &d), 0);
    fs::remove(other / "c.wav");
    EXPECT_EQ(trvMoveWave(other.c_str(), c, 0), 32) << "the destination is a registered name";
    EXPECT_EQ(trvMoveWave(folder.c_str(), 0xDEADBEEF, 0), 5);
    EXPECT_EQ(trvMoveWave(nullptr, c, 0), 15);
}

TEST_F(SoundTest, StereoFilesAreAveragedToMono) {
    struct Case {
        std::uint16_t bits;
        Bytes stereo;
        Bytes mono;
    };
    using fixtures::bytes;
    // Each mono sample is the average of the two channels, rounded down. 8-bit: (255+254)/2 =
    // 254.5 → 254 and (0x80+0x7F)/2 → 0x7F. 16-bit: 1000 and -3001 give -1000.5 → -1001 (0xFC17).
    // 24-bit: -8388608 and 1 give -4194303.5 → -4194304 (0xC00000).
    const Case cases[] = {
        {8, bytes({255, 254, 1, 2, 0x80, 0x7F}), bytes({254, 1, 0x7F})},
        {16, bytes({0xE8, 0x03, 0x47, 0xF4, 0xFF, 0x7F, 0xFF, 0x7F}), bytes({0x17, 0xFC, 0xFF, 0x7F})},
        {24, bytes({0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00}),
         bytes({0xFF, 0xFF, 0x7F, 0x00, 0x00, 0xC0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        auto source = put("stereo.wav", fixtures::wav(fixtures::format(2, 44100, c.bits), c.stereo));
        auto destination = files_ / "mono.wav";
        TrvPcmFormat target = fixtures::format(1, 44100, c.bits);
        ASSERT_EQ(trvWaveUniConvert(source.c_str(), destination.c_str(), &target), 0);
        TrvPcmFormat written{};
        // `trvWaveFileFormat` gives the size of the data chunk and fills in the format, which must
        // match the requested target field for field.
        EXPECT_EQ(trvWaveFileFormat(destination.c_str(), &written), c.mono.size());
        EXPECT_EQ(std::memcmp(&written, &target, sizeof target), 0);
        EXPECT_EQ(fixtures::wav_data(destination), c.mono);
    }
    // The loop's last file is the 24-bit stereo one. Converting it onto itself must yield that
    // case's mono bytes.
    auto source = files_ / "stereo.wav";
    TrvPcmFormat target = fixtures::format(1, 44100, 24);
    EXPECT_EQ(trvWaveUniConvert(source.c_str(), source.c_str(), &target), 0) << "converted onto itself safely";
    EXPECT_EQ(fixtures::wav_data(source), cases[2].mono);
}

TEST_F(SoundTest, UniConvertRefusesRegisteredSourcesAndLeavesTheRestToTheBridge) {
    // With no bridge, a 16-bit to 8-bit conversion is refused with 37 and no output file is made.
    unbind_video_bridge();
    auto source = put("stereo.wav", fixtures::cd_audio(100));
    auto destination = files_ / "out.wav";
    TrvPcmFormat eight_bit = fixtures::format(1, 44100, 8);
    EXPECT_EQ(trvWaveUniConvert(source.c_str(), destination.c_str(), &eight_bit), 37);
    EXPECT_FALSE(fs::exists(destination));
    std::uint32_t sound = 0;
    ASSERT_EQ(trvRegisterWave(source.c_str(), &sound), 0);
    TrvPcmFormat mono = fixtures::format(1, 44100, 16);
    // Once the source is registered, converting it is refused with 32.
    EXPECT_EQ(trvWaveUniConvert(source.c_str(), destination.c_str(), &mono), 32);
}

// A stand-in for the video bridge: records the calls, answers a set result
// and, for a successful extraction, writes a short PCM file.
struct FakeBridge {
    // Static state, because the bridge is called through plain function pointers. `result` is what
    // every call answers, and the other fields record the last call's rate, window and target
    // format.
    static inline std::int32_t result = 0;
    static inline std::uint32_t rate = 0;
    static inline std::uint32_t owner = 0;
    static inline TrvPcmFormat converted_to{};

    static std::int32_t extract(const char*, const char* destination, trv::video::ChoiceProc choose,
                                std::uint32_t window, trv::video::ProgressProc, const char* title, std::uint32_t r) {
        rate = r;
        owner = window;
        // A chooser callback or a title is not expected on these paths, so either one gives a
        // result no mapping knows.
        if (choose || title) return 99;
        // On success, 60 ms of CD audio is written to the destination, which is 2646 frames, or
        // 10584 bytes, as the registration then expects.
        if (result == 0) fixtures::write_file(destination, fixtures::cd_audio(60));
        return result;
    }
    static std::int32_t convert(const char*, const char*, std::uint32_t window, trv::video::ProgressProc,
                                const trv::video::WaveFormatEx* format) {
        owner = window;
        converted_to = format->pcm;
        return result;
    }
    static void bind(trv::Engine& e) {
        // The extract function goes in the table's second slot and convert in its fourth, with the
        // other two left null.
        e.video_bridge = trv::OptionalLibrary{
            0x7FFF0001, {nullptr, reinterpret_cast<void*>(&extract), nullptr, reinterpret_cast<void*>(&convert)}};
    }
};

TEST_F(SoundTest, FilesOnlyTheVideoBridgeDecodesGoThroughIt) {
    // Format tag 2 is not one the engine decodes itself. Without the bridge, registering the file
    // is refused with 6.
    TrvPcmFormat adpcm{2, 2, 44100, 44359, 2048, 4};
    auto path = put("adpcm.wav", fixtures::wav(adpcm, Bytes(4096)));
    unbind_video_bridge();
    std::uint32_t sound = 0xFFFF;
    EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), 6) << "no bridge";
    expect_nothing_left(path);

    FakeBridge::bind(engine());
    struct Case {
        std::int32_t bridge;
        std::int32_t expected;
    };
    // Bridge results map to engine results as follows: 7→4, 1→11, 5→8, 8→2. Each failure leaves id
    // 0 and nothing behind.
    for (Case c : {Case{7, 4}, Case{1, 11}, Case{5, 8}, Case{8, 2}}) {
        FakeBridge::result = c.bridge;
        EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), c.expected);
        EXPECT_EQ(sound, 0u);
        expect_nothing_left(path);
    }
    FakeBridge::result = 0;
    ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
    // The bridge is asked for the work rate, and the call is made with the session's hidden window
    // as owner.
    EXPECT_EQ(FakeBridge::rate, 44100u);
    EXPECT_EQ(FakeBridge::owner, engine().session.hidden_window);
    TrvSoundRecord r = record_of(sound);
    EXPECT_EQ(platform::atoms::name(r.source_atom), path.native());
    EXPECT_EQ(+r.source_format_tag, 2);
    // The registered length is the source's 4096 data bytes, while the copy is the bridge's 10584
    // bytes.
    EXPECT_EQ(+r.registered_length, 4096u);
    EXPECT_EQ(+r.data_length, 10584u);
    EXPECT_EQ(fs::path(r.working_path).parent_path(), temp_);
}

TEST_F(SoundTest, UniConvertMapsTheBridgesResults) {
    auto source = put("stereo.wav", fixtures::cd_audio(100));
    TrvPcmFormat target = fixtures::format(1, 22050, 8);
    FakeBridge::bind(engine());
    // The full mapping for conversions: 0→0, 1 and 4→11, 5→8, 6→6, 7→4, 8→2, and 3 is passed
    // through as 3.
    const std::pair<std::int32_t, std::int32_t> results[] = {{0, 0}, {1, 11}, {4, 11}, {5, 8},
                                                             {6, 6}, {7, 4},  {8, 2},  {3, 3}};
    for (auto [bridge, expected] : results) {
        FakeBridge::result = bridge;
        EXPECT_EQ(trvWaveUniConvert(source.c_str(), (files_ / "out.wav").c_str(), &target), expected) << bridge;
    }
    EXPECT_EQ(std::memcmp(&FakeBridge::converted_to, &target, sizeof target), 0);
    EXPECT_EQ(FakeBridge::owner, engine().session.hidden_window);
}

TEST_F(SoundTest, TheTemporaryPathNamesTheWorkingCopies) {
    auto path = put("slow.wav", fixtures::wav(fixtures::format(1, 22050, 16), fixtures::numbered_frames(2205, 2)));
    // An empty file already holds the index-0 name, so the working copy has to take index 1.
    fixtures::write_file(temp_ / platform::file_system::temp_file_name("~trv", 0), {});
    ASSERT_EQ(trvSetTempPath((temp_.native() + "/").c_str()), 0);
    EXPECT_EQ(engine().settings.temp_path, temp_.native()) << "the trailing slash is removed";
    std::uint32_t sound = 0;
    ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
    EXPECT_EQ(fs::path(record_of(sound).working_path), temp_ / platform::file_system::temp_file_name("~trv", 1));
    trvClear();

    // A 512-character path gives 14, and a folder that does not exist gives 15 and clears the
    // stored path.
    EXPECT_EQ(trvSetTempPath(std::string(512, 'x').c_str()), 14);
    EXPECT_EQ(trvSetTempPath((config_ / "missing").c_str()), 15);
    EXPECT_EQ(engine().settings.temp_path, "") << "a refused path is cleared";
    EXPECT_EQ(trvSetTempPath(temp_.c_str()), 0);
    // An empty path and a null path are both accepted and leave no stored path. Working copies
    // then go to the system temporary folder, named with a "trv" prefix.
    EXPECT_EQ(trvSetTempPath(""), 0);
    EXPECT_EQ(engine().settings.temp_path, "");
    EXPECT_EQ(trvSetTempPath(nullptr), 0);

    ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
    fs::path working = record_of(sound).working_path;
    EXPECT_EQ(working.parent_path(), platform::file_system::temp_folder());
    EXPECT_TRUE(working.filename().native().starts_with("trv"));
    trvClear();
    // `trvClear` deletes the working copy in the system folder as well.
    EXPECT_FALSE(fs::exists(working));
}

TEST_F(SoundTest, AMissingTemporaryFolderGives16) {
    auto path = put("a.wav", fixtures::cd_audio(100));
    // With the set temporary folder gone, no working copy can be made. CD audio still gives 16
    // here and registers nothing.
    fs::remove_all(temp_);
    std::uint32_t sound = 0xFFFF;
    EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), 16);
    EXPECT_EQ(sound, 0u);
    EXPECT_EQ(engine().model.sound_count, 0u);
}

// A WAV file of `data_bytes` zero bytes that takes no room on the disk.
fs::path sparse_wav(const fs::path& path, const TrvPcmFormat& format, std::uint32_t data_bytes) {
    // The RIFF size is given as the data size + 36. Only the header is written, and `resize_file`
    // extends the file with zero bytes up to its declared length.
    Bytes header = fixtures::riff("WAVE",
                                  fixtures::chunk("fmt ", fixtures::format_body(format)) + fixtures::text("data") +
                                      fixtures::little_endian(data_bytes, 4),
                                  std::int64_t{data_bytes} + 36);
    fixtures::write_file(path, header);
    fs::resize_file(path, header.size() + data_bytes);
    return path;
}

TEST_F(SoundTest, TooLittleSpaceForTheWorkingCopyGives35) {
    // 8-bit mono at 1000 Hz: 45 days of sound, 258 GB at 64000 Hz.
    ASSERT_EQ(trvSetBaseWorkFreq(64000), 0);
    // 0xF0000000 bytes at 1000 Hz scaled by 64 for the work rate gives the copy size that the disk
    // cannot hold, so registration is refused with 35.
    auto path = sparse_wav(files_ / "huge.wav", fixtures::format(1, 1000, 8), 0xF0000000);
    std::uint32_t sound = 0xFFFF;
    EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), 35);
    expect_nothing_left(path);
}

// A header that claims a tiny rate would make a copy of gigabytes out of a
// small file: refused before any copy is written.
TEST_F(SoundTest, ImplausibleRatesAndCopiesOutOfProportionGive6) {
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t work;
        std::int32_t expected;
    };
    // Cases: 1 Hz and 999 Hz sources are refused. A 1000 Hz source is refused at a 96000 Hz work
    // rate (96 times) and accepted at 64000 Hz (64 times).
    const Case cases[] = {
        {"1 Hz", fixtures::wav(fixtures::format(2, 1, 16), Bytes(176400)), 44100, 6},
        {"999 Hz", fixtures::wav(fixtures::format(2, 999, 16), fixtures::numbered_frames(999, 4)), 44100, 6},
        {"AIFF at 1 Hz", fixtures::aiff(2, 1, 16, Bytes(400)), 44100, 6},
        {"96 times the source",
         fixtures::wav(fixtures::format(2, 1000, 16), fixtures::numbered_frames(1000, 4)), 96000, 6},
        {"64 times the source",
         fixtures::wav(fixtures::format(2, 1000, 16), fixtures::numbered_frames(1000, 4)), 64000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(trvSetBaseWorkFreq(static_cast<std::int32_t>(c.work)), 0);
        auto path = put("rate.wav", c.file);
        std::uint32_t sound = 0xFFFF;
        EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), c.expected);
        if (c.expected != 0) {
            expect_nothing_left(path);
            continue;
        }
        // 1000 frames times 64 gives 64000 frames of 4 bytes.
        EXPECT_EQ(sound_data(sound).size(), 64000u * 4) << "written in many blocks";
        trvClear();
    }
    // 2.4 GB at 22050 Hz would need a copy beyond what a WAV file can hold.
    ASSERT_EQ(trvSetBaseWorkFreq(44100), 0);
    // 0x90000000 bytes at 22050 Hz doubles at 44100 Hz to 0x120000000, which is more than a 32-bit
    // WAV size field can hold. A null id pointer is accepted for this call.
    auto path = sparse_wav(files_ / "long.wav", fixtures::format(2, 22050, 16), 0x90000000);
    EXPECT_EQ(trvRegisterWave(path.c_str(), nullptr), 6);
    expect_nothing_left(path);
}

TEST_F(SoundTest, AFullTableOrNoMemoryLeavesNothingBehind) {
    auto path = put("slow.wav", fixtures::wav(fixtures::format(2, 22050, 16), fixtures::numbered_frames(2205, 4)));
    // With no allocation allowed, registration gives 4 and id 0, and leaves no working copy or
    // atom.
    platform::memory::fail_after(0);
    std::uint32_t sound = 0xFFFF;
    EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), 4);
    platform::memory::fail_after(-1);
    EXPECT_EQ(sound, 0u);
    expect_nothing_left(path);

    // Every slot is filled with an allocated record and the count is set to 256. The next
    // registration is then refused with 3, before any working copy or atom is made.
    for (std::uint32_t& slot : engine().model.sounds) slot = platform::memory::alloc(sizeof(TrvSoundRecord));
    engine().model.sound_count = 256;
    EXPECT_EQ(trvRegisterWave(path.c_str(), &sound), 3);
    EXPECT_TRUE(temp_files().empty());
    EXPECT_EQ(platform::atoms::find(path.native()), 0);
}

}  // namespace
