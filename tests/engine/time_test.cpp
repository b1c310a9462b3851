/*
 * Checks the engine's time arithmetic: direct conversions among milliseconds, samples, bytes,
 * SMPTE, clock and MIDI positions, and the SMPTE rate and tempo settings those conversions read.
 * It also checks conversions that take rate and frame size from a sound handle, the text forms and
 * the millisecond helpers. The fixture builds sound records in blocks it allocates itself and
 * frees them after each test.
 */
#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "time_units.h"

namespace {

using namespace trv;

// Packs hours into the low byte, then minutes and seconds, with the frame or hundredths part in
// the top byte; hms(0, 1, 30, 1) is 0x011E0100.
constexpr std::uint32_t hms(std::uint32_t h, std::uint32_t m, std::uint32_t s, std::uint32_t part) {
    return h | m << 8 | s << 16 | part << 24;
}
// Packs bars into the upper 16 bits, beats into bits 8 to 15 and ticks into the low byte; bbt(1,
// 1, 1) is 0x10101.
constexpr std::uint32_t bbt(std::uint32_t bars, std::uint32_t beats, std::uint32_t ticks) {
    return bars << 16 | beats << 8 | ticks;
}

class TimeTest : public EngineTest {
protected:
    void TearDown() override {
        for (platform::Handle h : blocks_) platform::memory::free(h);
        EngineTest::TearDown();
    }

    // Only the rate, block align and data length are written; the rest of the record is whatever
    // the allocation holds.
    platform::Handle sound(std::uint32_t rate, std::uint16_t block_align, std::uint32_t data_length) {
        platform::Handle h = block(sizeof(TrvSoundRecord));
        platform::memory::Locked record{h};
        record.as<TrvSoundRecord>()->format.samples_per_second = rate;
        record.as<TrvSoundRecord>()->format.block_align = block_align;
        record.as<TrvSoundRecord>()->data_length = data_length;
        return h;
    }
    // Keeps the handle so TearDown frees it.
    platform::Handle block(std::size_t size) { return blocks_.emplace_back(platform::memory::alloc(size)); }

    std::vector<platform::Handle> blocks_;
};

struct Conversion {
    const char* what;
    std::uint32_t from, to, value, rate;
    std::uint16_t block_align, grid;
    std::uint32_t expected;
};

// Default time code: 25 frames per second; 120 beats per minute, 4 beats per
// bar, 2 ticks per beat, so a tick lasts 250 ms.
TEST_F(TimeTest, ConvertsBetweenEveryFormat) {
    // At 44100 Hz, 1234 ms are 54419.4 samples and the fraction drops; 54419 samples are 1233.99
    // ms, which the grid of 10 lifts to 1240. A 25 fps frame is 40 ms, so 90061 ms keep 1 frame
    // and come back as 90040. bbt(1, 1, 1) is 2000 + 500 + 250 = 2750 ms. 3971790 samples are
    // 90063.3 ms, which the grid makes 90070: 1 frame, or 7 hundredths.
    const Conversion cases[] = {
        {"ms to samples", time_ms, time_samples, 1234, 44100, 4, 10, 54419},
        {"samples to ms, up to the grid", time_samples, time_ms, 54419, 44100, 4, 10, 1240},
        {"grid multiple stays", time_samples, time_ms, 20, 1000, 4, 10, 20},
        {"above a grid multiple", time_samples, time_ms, 21, 1000, 4, 10, 30},
        {"grid 1 keeps whole ms", time_samples, time_ms, 21, 1000, 4, 1, 21},
        {"same format: no grid", time_ms, time_ms, 1234, 44100, 4, 10, 1234},
        {"same unknown format", 3, 3, 77, 44100, 4, 10, 77},
        {"ms to bytes", time_ms, time_bytes, 1234, 44100, 4, 10, 54419 * 4},
        {"bytes to ms drops a partial frame", time_bytes, time_ms, 4003, 1000, 4, 1, 1000},
        {"samples to bytes", time_samples, time_bytes, 100, 44100, 6, 10, 600},
        {"bytes to samples", time_bytes, time_samples, 605, 44100, 6, 10, 100},
        {"ms to SMPTE", time_ms, time_smpte, 90061, 44100, 4, 10, hms(0, 1, 30, 1)},
        {"SMPTE hours", time_ms, time_smpte, 3723450, 44100, 4, 10, hms(1, 2, 3, 11)},
        {"SMPTE to ms", time_smpte, time_ms, hms(0, 1, 30, 1), 44100, 4, 1, 90040},
        {"ms to clock", time_ms, time_clock, 3723450, 44100, 4, 10, hms(1, 2, 3, 45)},
        {"clock to ms", time_clock, time_ms, hms(1, 2, 3, 45), 44100, 4, 10, 3723450},
        {"ms to MIDI", time_ms, time_midi, 2750, 44100, 4, 10, bbt(1, 1, 1)},
        {"ms to MIDI drops part of a tick", time_ms, time_midi, 2999, 44100, 4, 10, bbt(1, 1, 1)},
        {"MIDI to ms", time_midi, time_ms, bbt(1, 1, 1), 44100, 4, 10, 2750},
        {"MIDI to ms, coarse grid", time_midi, time_ms, bbt(1, 1, 1), 44100, 4, 1000, 3000},
        // Pairs that pass through whole milliseconds, grid-rounded.
        {"samples to SMPTE", time_samples, time_smpte, 3971790, 44100, 4, 10, hms(0, 1, 30, 1)},
        {"SMPTE to samples", time_smpte, time_samples, hms(0, 1, 30, 1), 44100, 4, 10, 3970764},
        {"bytes to clock", time_bytes, time_clock, 4 * 3971790, 44100, 4, 10, hms(0, 1, 30, 7)},
        {"MIDI to clock", time_midi, time_clock, bbt(1, 1, 1), 44100, 4, 10, hms(0, 0, 2, 75)},
        {"clock to MIDI", time_clock, time_midi, hms(0, 0, 2, 75), 44100, 4, 10, bbt(1, 1, 1)},
        {"MIDI to bytes", time_midi, time_bytes, bbt(0, 0, 1), 1000, 4, 10, 1000},
        {"SMPTE to MIDI", time_smpte, time_midi, hms(0, 0, 4, 0), 44100, 4, 10, bbt(2, 0, 0)},
        // Products beyond 32 bits.
        {"ms to samples, 64-bit", time_ms, time_samples, 50000000, 48000, 4, 10, 2400000000u},
        {"samples to ms, 64-bit", time_samples, time_ms, 2400000000u, 48000, 4, 10, 50000000},
        // Damaged parameters and unknown codes.
        {"rate 0 to ms", time_samples, time_ms, 100, 0, 4, 10, 0},
        {"rate 0 from ms", time_ms, time_samples, 100, 0, 4, 10, 0},
        {"block align 0 to ms", time_bytes, time_ms, 100, 44100, 0, 10, 0},
        {"block align 0 to samples", time_bytes, time_samples, 100, 44100, 0, 10, 0},
        {"grid 0 does not round", time_samples, time_ms, 21, 1000, 4, 0, 21},
        {"unknown source", 3, time_ms, 100, 44100, 4, 10, 0},
        {"unknown target", time_ms, 512, 100, 44100, 4, 10, 0},
    };
    // Rate or block align 0 gives 0 instead of a division, and grid 0 leaves the value unrounded.
    // An unknown code gives 0 unless both codes are the same.
    for (const Conversion& c : cases)
        EXPECT_EQ(trvGetTimeDirect(c.from, c.to, c.value, c.rate, c.block_align, c.grid), c.expected) << c.what;
}

// Each accepted rate sets smpte_rate_code (24 to 0, 25 to 1, 29 to 2, 30 to 3); a refused rate
// returns err_time_code_format and leaves the code from the call before.
TEST_F(TimeTest, SmpteRateAndTempoSettingsDriveTheConversions) {
    struct Rate {
        std::uint8_t fps;
        std::int32_t result;
        std::uint8_t code;
    } rates[] = {{24, 0, 0}, {29, 0, 2}, {30, 0, 3}, {25, 0, 1}, {23, err_time_code_format, 1},
                 {0, err_time_code_format, 1}};
    for (const Rate& r : rates) {
        EXPECT_EQ(trvSetSmpte(r.fps), r.result) << +r.fps;
        EXPECT_EQ(engine().time_code.smpte_rate_code, r.code) << +r.fps;
    }
    ASSERT_EQ(trvSetSmpte(29), 0);
    // At 29 fps a frame is 34.48 ms, so the last 999 ms hold 28.97 frames and keep 28; back, 1000
    // + 28 × 1000 / 29 gives 1965.
    EXPECT_EQ(trvGetTimeDirect(time_ms, time_smpte, 1999, 0, 0, 10), hms(0, 0, 1, 28)) << "29 whole frames a second";
    EXPECT_EQ(trvGetTimeDirect(time_smpte, time_ms, hms(0, 0, 1, 28), 0, 0, 1), 1965u);

    // A zero tempo, zero beats per bar or zero ticks per beat is refused, and the tempo stays 120.
    EXPECT_EQ(trvSetMidi(0, 4, 2), err_time_code_format);
    EXPECT_EQ(trvSetMidi(120, 0, 2), err_time_code_format);
    EXPECT_EQ(trvSetMidi(120, 4, 0), err_time_code_format);
    EXPECT_EQ(engine().time_code.tempo, 120);
    ASSERT_EQ(trvSetMidi(90, 3, 4), 0);  // a tick lasts 166666 us
    EXPECT_EQ(engine().time_code.midi_clock_period_us, 27777u);
    // With 3 beats of 666 ms, a bar is 2000 ms; 1000 ms are one beat plus two ticks.
    EXPECT_EQ(trvGetTimeDirect(time_ms, time_midi, 2000, 0, 0, 10), bbt(1, 0, 0));
    EXPECT_EQ(trvGetTimeDirect(time_ms, time_midi, 1000, 0, 0, 10), bbt(0, 1, 2));
    EXPECT_EQ(trvGetTimeDirect(time_midi, time_ms, bbt(0, 1, 2), 0, 0, 1), 1000u);

    // A tick shorter than a microsecond must not divide by zero.
    ASSERT_EQ(trvSetMidi(60000, 4, 1001), 0);
    // 1001 ticks in a 1000 us beat make a tick shorter than a microsecond, and the conversion then
    // gives 0.
    EXPECT_EQ(trvGetTimeDirect(time_ms, time_midi, 1000, 0, 0, 10), 0u);

    // Opening again restores the defaults.
    trvClose();
    // Opening anew restores 25 fps and 120 beats per minute, so 2750 ms is again bbt(1, 1, 1).
    ASSERT_EQ(trvOpen(app_window_, &record_, 0, 4), 0);
    EXPECT_EQ(engine().time_code.smpte_rate, 25);
    EXPECT_EQ(engine().time_code.tempo, 120);
    EXPECT_EQ(trvGetTimeDirect(time_ms, time_midi, 2750, 0, 0, 10), bbt(1, 1, 1));
}

TEST_F(TimeTest, SoundHandlesGiveRateAndLength) {
    platform::Handle mono = sound(22050, 2, 88244);  // 44122 frames: 2000.9 ms
    // 1000 ms at 22050 Hz are 22050 frames of 2 bytes, so 44100 bytes; handle 0 takes the work
    // format, whose rate trvSetBaseWorkFreq changes.
    EXPECT_EQ(trvGetTime(mono, time_ms, time_bytes, 1000, 10), 44100u);
    EXPECT_EQ(trvGetTime(0, time_ms, time_bytes, 1000, 10), 176400u) << "work format: 44100 Hz, 4 bytes a frame";
    ASSERT_EQ(trvSetBaseWorkFreq(48000), 0);
    EXPECT_EQ(trvGetTime(0, time_ms, time_bytes, 1000, 10), 192000u);

    struct Length {
        std::uint32_t format, expected;
    } lengths[] = {{time_bytes, 88244}, {time_samples, 44122}, {time_ms, 2000}, {time_clock, hms(0, 0, 2, 0)}};
    // 88244 bytes are 44122 frames of 2 bytes, or 2000.9 ms. The length in ms drops the fraction
    // with no grid, so the clock form shows 0 hundredths.
    for (const Length& l : lengths) {
        std::uint32_t result = 0;
        EXPECT_EQ(trvTimeOfWave(mono, l.format, &result), 0);
        EXPECT_EQ(result, l.expected) << l.format;
    }

    platform::Handle freed = sound(44100, 4, 0);
    platform::memory::free(freed);
    platform::Handle too_small = block(100);
    platform::Handle damaged = sound(0, 0, 4000);
    // A freed block, a block too small for a record and an arbitrary value are all turned away:
    // trvTimeOfWave returns err_sound_not_registered and leaves result at 7, while a same-format
    // conversion still passes the value through.
    for (platform::Handle bad : {freed, too_small, platform::Handle{0x12345}}) {
        EXPECT_EQ(trvGetTime(bad, time_ms, time_bytes, 1000, 10), 5u);
        EXPECT_EQ(trvGetTime(bad, time_ms, time_ms, 1000, 10), 1000u) << "same format needs no sound";
        std::uint32_t result = 7;
        EXPECT_EQ(trvTimeOfWave(bad, time_ms, &result), err_sound_not_registered);
        EXPECT_EQ(result, 7u);
    }
    EXPECT_EQ(trvTimeOfWave(0, time_ms, nullptr), err_sound_not_registered);
    EXPECT_EQ(trvTimeOfWave(mono, time_ms, nullptr), 0);
    std::uint32_t result = 7;
    // A record with rate and block align 0 yields lengths of 0 rather than an error.
    EXPECT_EQ(trvTimeOfWave(damaged, time_ms, &result), 0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(trvGetTime(damaged, time_samples, time_ms, 1000, 10), 0u);
}

// Bars and beats print one past their stored value unless zero_based is set, while ticks print as
// stored in three digits; so 0xFFFFFFFF gives 65536:256:255.
TEST_F(TimeTest, TextForms) {
    struct Text {
        std::uint32_t format, value;
        std::int32_t zero_based;
        std::string expected;
    } texts[] = {
        {time_ms, 4294967295u, 0, "4294967295"},
        {time_samples, 54419, 0, "54419"},
        {time_bytes, 0, 0, "0"},
        {time_smpte, hms(0, 1, 30, 1), 0, "00:01:30:01"},
        {time_clock, trvGetTimeDirect(time_ms, time_clock, 3723450, 0, 0, 10), 0, "01:02:03:45"},
        {time_midi, trvGetTimeDirect(time_ms, time_midi, 2750, 0, 0, 10), 0, "02:02:001"},
        {time_midi, bbt(1, 1, 1), 1, "01:01:001"},
        {time_midi, 0xFFFFFFFF, 0, "65536:256:255"},
        {time_clock, 0xFFFFFFFF, 0, "255:255:255:255"},
    };
    for (const Text& t : texts) {
        char text[16];
        std::memset(text, '#', sizeof text);
        // The return is the text's length, and the text must end in a null for std::string to stop
        // before the '#' fill.
        EXPECT_EQ(trvGetTimeText(t.format, t.value, text, t.zero_based), static_cast<std::int32_t>(t.expected.size()));
        EXPECT_EQ(std::string(text), t.expected);
    }
    char untouched[16] = "keep";
    EXPECT_EQ(trvGetTimeText(3, 5, untouched, 0), 0);
    EXPECT_STREQ(untouched, "keep");
    EXPECT_EQ(trvGetTimeText(time_ms, 5, nullptr, 0), 0);
}

TEST(TimeUnits, MillisecondHelpers) {
    TrvPcmFormat format = trv::pcm_format(2, 48000, 24);  // 6 bytes a frame
    EXPECT_EQ(ms_to_samples(10, 44100), 441u);
    EXPECT_EQ(samples_to_ms(441, 44100), 10u);
    // 1001 ms at 48000 Hz are 48048 frames; on the way back, the extra 5 bytes, less than one
    // 6-byte frame, drop.
    EXPECT_EQ(ms_to_bytes(1001, format), 48048u * 6);
    EXPECT_EQ(bytes_to_ms(48048u * 6 + 5, format), 1001u);
    // Frames are whole before the block align multiplies them; the 64-bit
    // forms keep lengths past 4 GB that the 32-bit ms_to_bytes wraps.
    EXPECT_EQ(frame_bytes_in_ms(1, 44100, 4), 44u * 4);
    EXPECT_EQ(work_bytes_in_ms(1, 44100), 44u * 4);
    // 4000000000 ms at 48000 Hz are 192000000000 frames, or 1152000000000 bytes; the 32-bit form
    // keeps only the low 32 bits of that.
    EXPECT_EQ(frame_bytes_in_ms(4000000000u, format), 192000000000ull * 6);
    EXPECT_EQ(ms_to_bytes(4000000000u, format), static_cast<std::uint32_t>(192000000000ull * 6));
    EXPECT_EQ(round_up_to_grid(0, 10), 0u);
    EXPECT_EQ(round_up_to_grid(1, 10), 10u);
    EXPECT_EQ(round_up_to_grid(4294967290u, 10), 4294967290u);
}

}  // namespace
