/*
 * Checks the three-band equaliser both through the engine's public calls and through its design
 * and filter routines directly. The fixture mirrors one kernel run: begin() builds running filters
 * from the newest settings, filtered() runs one track's block through them, and end() closes them;
 * outside that window a track passes unchanged. The tests compare the single-precision design with
 * a double-precision copy, and each specialised routine with the reference filter. They also check
 * how sets are clamped, packed and shown as text, and which edits during a run restart a track's
 * delay words and which keep them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "equaliser.h"

namespace {

using trv::eq::BandFilter;

// Returns interleaved stereo frames, two samples per frame, of seeded uniform noise; with mono the
// right sample copies the left. The first quarter of the samples is then overwritten with a
// full-scale square wave that switches every 40 samples. For 441 frames that is samples 0 to 219.
// Because 40 is even, both samples of a frame fall in the same half-period, so mono frames stay
// equal.
std::vector<std::int16_t> noise_frames(std::size_t frames, unsigned seed, bool mono) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<std::int16_t> out(frames * 2);
    for (std::size_t i = 0; i < out.size(); i += 2) {
        out[i] = static_cast<std::int16_t>(sample(random));
        out[i + 1] = mono ? out[i] : static_cast<std::int16_t>(sample(random));
    }
    // Full-scale steps drive the filters into saturation.
    for (std::size_t i = 0; i < out.size() / 4; ++i) out[i] = (i / 40) % 2 ? 32767 : -32768;
    return out;
}

// Every test starts with all tracks at the default set. Opening the engine loads no effects, so
// only the equaliser touches the samples.
class EqualiserTest : public EngineTest {
protected:
    // The track's designed coefficients and chosen routines are read straight from the engine's
    // model, so the tests can see a redesign as soon as an edit returns.
    const trv::eq::TrackSettings& track(std::size_t t) { return engine().model.equaliser->tracks[t]; }

    // The running filters of one run of the kernel, which reads the newest settings.
    void begin() { trv::eq::begin_processing(filters_, *engine().model.equaliser); }
    void end() { trv::eq::end_processing(filters_); }
    // Takes the frames by value and returns the filtered copy, so the caller's input stays
    // available for comparison.
    std::vector<std::int16_t> filtered(std::size_t t, std::vector<std::int16_t> frames, bool mono = false) {
        trv::eq::process(filters_, *engine().model.equaliser, t, frames, mono);
        return frames;
    }

    // Delay state of the current run, shared by begin(), filtered() and end() within one test.
    trv::eq::Filters filters_;
};

TEST_F(EqualiserTest, AllZeroGainsLeaveTheTrackUnfiltered) {
    // Band 1 of track 2 gets a 6 dB gain. Every other band of every track stays at zero gain.
    ASSERT_EQ(trvEq_SetParam(2, 1, trv::eq::gain_kind, 6), 1);
    begin();

    // A track whose gains are all zero gets no routines, and process leaves its block untouched.
    EXPECT_EQ(track(0).routines, nullptr);
    auto input = noise_frames(441, 1, false);
    EXPECT_EQ(filtered(0, input), input);

    // Only band 1 has a gain, so the routine set is the one for mask 2, where each bit stands for
    // a band with a nonzero gain.
    EXPECT_EQ(track(2).routines, trv::eq::routines_for(2u));
    EXPECT_NE(filtered(2, input), input);

    trvEq_SetBypass(2, 1);
    EXPECT_EQ(trvEq_GetBypass(2), 1u);
    EXPECT_EQ(filtered(2, input), input) << "a bypassed track is not equalised";

    end();
    trvEq_SetBypass(2, 0);
    // Bypass is off again, yet nothing is filtered, because end() has closed the running filters.
    EXPECT_EQ(filtered(2, input), input) << "not filtered outside playback and render";
}

TEST_F(EqualiserTest, FrequencyAboveHalfTheWorkFrequencyIsTreatedAsHalf) {
    const std::uint32_t work = 22050;
    // At a 22050 Hz work frequency half is 11025 Hz. So 16000 Hz must design exactly like 11025
    // Hz, while 10000 Hz stays below the limit and gives different coefficients.
    BandFilter above = trv::eq::design_band({16000, 9, 2}, work);
    BandFilter half = trv::eq::design_band({11025, 9, 2}, work);
    BandFilter below = trv::eq::design_band({10000, 9, 2}, work);
    EXPECT_EQ(std::tie(above.a1, above.a2, above.b0, above.b2), std::tie(half.a1, half.a2, half.b0, half.b2));
    EXPECT_NE(above.b0, below.b0);
}

// The coefficient steps computed in double precision.
BandFilter design_in_double(TrvEqBand band, double f) {
    // The width field indexes this table directly, so it must be 0 to 7. The same eight factors
    // appear as the width texts " 1.0" to " 0.3".
    const double widths[] = {1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3};
    // As in the engine's design, the centre frequency is clamped to half the work frequency.
    double centre = std::min<double>(band.frequency, f / 2);
    double g = band.gain / 6.6;
    double tau = 1 / (2 * M_PI * centre);
    double k = tau * (tau / std::tan(tau / (2 * f)));
    double kw = k * widths[band.width];
    double k2 = k * k;
    double p = (3 + g) * kw;
    double m = (3 - g) * kw;
    // n scales the coefficients so that the normalising term 1 + k² + m becomes 16384. Each result
    // is then truncated toward zero by the cast.
    double n = 16384 / (1 + k2 + m);
    return {static_cast<std::int32_t>((1 - k2) * 2 * n), static_cast<std::int32_t>((1 - m + k2) * n),
            static_cast<std::int32_t>((1 + p + k2) * n), static_cast<std::int32_t>((1 - p + k2) * n), {}};
}

TEST_F(EqualiserTest, CoefficientsFollowTheDesignComputedInDoublePrecision) {
    struct Case {
        TrvEqBand band;
        std::uint32_t work;
    };
    // The cases cover widths 0 to 7, gains of ±15 dB, work frequencies from 22050 to 48000, and
    // one centre above the clamp (16000 Hz at 22050).
    const Case cases[] = {
        {{100, 6, 0}, 44100},    {{80, -15, 7}, 48000},  {{300, 15, 3}, 32000},  {{3000, -3, 1}, 44100},
        {{8000, 12, 5}, 48000},  {{10000, 1, 0}, 44100}, {{16000, -9, 7}, 32000}, {{16000, 15, 0}, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.band.frequency) + " Hz, " + std::to_string(c.band.gain) + " dB at " +
                     std::to_string(c.work));
        BandFilter single = trv::eq::design_band(c.band, c.work);
        BandFilter exact = design_in_double(c.band, c.work);
        // Single precision may drift by up to two units of the 16384 scale from the double result.
        EXPECT_NEAR(single.a1, exact.a1, 2);
        EXPECT_NEAR(single.a2, exact.a2, 2);
        EXPECT_NEAR(single.b0, exact.b0, 2);
        EXPECT_NEAR(single.b2, exact.b2, 2);
        // b0 − b2 is 2·p·n, and p stays nonzero for any gain in range, since 3 + gain/6.6 stays
        // positive at −15 dB.
        EXPECT_NE(single.b0, single.b2);
    }
    // A zero gain designs an all-zero band, which the engine treats as switched off. The double
    // version does not model that case, so it is checked on its own.
    BandFilter off = trv::eq::design_band({3000, 0, 0}, 44100);
    EXPECT_EQ(std::tie(off.a1, off.a2, off.b0, off.b2), std::make_tuple(0, 0, 0, 0));
}

TEST_F(EqualiserTest, EverySpecialisedRoutineGivesTheReferenceBytes) {
    // Each band is at an extreme of its ranges, so the delay words reach saturation quickly.
    const TrvEqSet strong{{{80, 15, 7}, {3000, -15, 0}, {16000, 12, 4}}};
    for (std::uint32_t work : {44100u, 96000u}) {
        trv::eq::Bands designed{};
        for (std::size_t b = 0; b < 3; ++b) designed[b] = trv::eq::design_band(strong.band[b], work);
        // Masks 1 to 7 are every combination of active bands. Each one is checked in stereo and
        // mono at both work frequencies.
        for (unsigned mask = 1; mask <= 7; ++mask) {
            for (bool mono : {false, true}) {
                SCOPED_TRACE("mask " + std::to_string(mask) + (mono ? " mono" : " stereo") + " at " +
                             std::to_string(work));
                const trv::eq::Routines* routines = trv::eq::routines_for(mask);
                ASSERT_NE(routines, nullptr);
                // Each side filters its own copy of the designed bands, since both write their
                // delay words into the Bands they are given.
                trv::eq::Bands reference_state = designed;
                trv::eq::Bands specialised_state = designed;
                for (unsigned block = 0; block < 3; ++block) {  // the delay words carry over
                    auto reference = noise_frames(441, mask * 10 + block, mono);
                    auto specialised = reference;
                    trv::eq::reference_filter(reference_state, mask, mono, reference);
                    (mono ? routines->mono : routines->stereo)(specialised_state, specialised);
                    ASSERT_EQ(specialised, reference);
                }
            }
        }
    }
    // Mask 0 has no routine set, which matches a track with all gains zero getting null routines.
    EXPECT_EQ(trv::eq::routines_for(0), nullptr);
}

TEST_F(EqualiserTest, MonoSourceIsFilteredOnTheLeftAndCopiedToBoth) {
    trv::eq::Bands bands{};
    bands[0] = trv::eq::design_band({100, 12, 0}, 44100);
    std::vector<std::int16_t> frames = {1000, -5000, 2000, 7000, -3000, 0};
    // Mask 1 enables only band 0.
    trv::eq::reference_filter(bands, 1, true, frames);
    for (std::size_t i = 0; i < frames.size(); i += 2) EXPECT_EQ(frames[i], frames[i + 1]);
    EXPECT_EQ(bands[0].delay[1].s1, 0) << "the right channel's delay words stay unused";
}

TEST_F(EqualiserTest, SetsStartAtTheDefaultAndKeepFieldsInRange) {
    TrvEqSet set{};
    // trvEq_InitSet fills a set with the defaults: 100, 3000 and 10000 Hz, gain 0, width 0.
    trvEq_InitSet(&set);
    const TrvEqSet defaults{{{100, 0, 0}, {3000, 0, 0}, {10000, 0, 0}}};
    EXPECT_EQ(std::memcmp(&set, &defaults, sizeof set), 0);
    // Track 127 is the highest track accepted, and at open it holds the default set.
    ASSERT_EQ(trvEq_GetParamSet(127, &set), 1);
    EXPECT_EQ(std::memcmp(&set, &defaults, sizeof set), 0);

    const TrvEqSet wild{{{5, 40, 99}, {9000, -20, 3}, {20000, 7, 1}}};
    // Each field is clamped to its band's range on storing. For example, 5 Hz becomes 80, a 40 dB
    // gain becomes 15, width 99 becomes 7, 9000 Hz in band 1 becomes 8000, and 20000 Hz in band 2
    // becomes 16000.
    ASSERT_EQ(trvEq_SetParamSet(4, &wild), 1);
    ASSERT_EQ(trvEq_GetParamSet(4, &set), 1);
    const TrvEqSet kept{{{80, 15, 7}, {8000, -15, 3}, {16000, 7, 1}}};
    EXPECT_EQ(std::memcmp(&set, &kept, sizeof set), 0);

    // The kind selects the field: 0 is the frequency, 1 the width, and 2 or any other value the
    // gain.
    EXPECT_EQ(trvEq_SetParam(4, 1, 1, 5), 1);
    EXPECT_EQ(trvEq_GetParam(4, 1, 1), 5);
    EXPECT_EQ(trvEq_SetParam(4, 1, 9, -4), 1) << "any other kind is the gain";
    EXPECT_EQ(trvEq_GetParam(4, 1, 2), -4);

    // Calls that fail return 0. Here that is for track 128, band 3, and a null set.
    EXPECT_EQ(trvEq_SetParamSet(128, &wild), 0);
    EXPECT_EQ(trvEq_SetParam(0, 3, 0, 100), 0);
    EXPECT_EQ(trvEq_GetParamSet(0, nullptr), 0);
}

TEST_F(EqualiserTest, RangesArePackedMaximumOverMinimum) {
    // Each range holds its maximum in the high 16 bits and its minimum in the low 16 bits. The
    // frequency ranges of the three bands meet at 300 and 8000 Hz.
    EXPECT_EQ(trvEq_GetParamRange(0, 0, 0), (300u << 16) | 80u);
    EXPECT_EQ(trvEq_GetParamRange(0, 1, 0), (8000u << 16) | 300u);
    EXPECT_EQ(trvEq_GetParamRange(0, 2, 0), (16000u << 16) | 8000u);
    EXPECT_EQ(trvEq_GetParamRange(0, 2, 1), 7u << 16);
    // The gain minimum of −15 occupies the low half as the 16-bit two's complement 0xFFF1.
    EXPECT_EQ(trvEq_GetParamRange(0, 0, 2), (15u << 16) | 0xFFF1u);
    // Kind 3 names no parameter, so its range is 0.
    EXPECT_EQ(trvEq_GetParamRange(0, 0, 3), 0u);
}

TEST_F(EqualiserTest, Texts) {
    struct Case {
        std::uint32_t kind;
        std::int32_t value;
        bool long_form;
        const char* text;
        std::int32_t result;
    };
    // Gains carry a sign, except 0. Width indexes 0 to 7 map to factors, and 8 fails. Long
    // frequencies read in Hz below 1000 and otherwise in kHz, with one decimal for whole kHz and
    // three otherwise. Short frequencies read plain below 1000 and otherwise with three
    // significant digits and a K.
    const Case cases[] = {
        {2, 6, false, "+6db", 1},         {2, -3, false, "-3db", 1},         {2, 0, true, "0db", 1},
        {1, 0, false, " 1.0", 1},         {1, 7, true, " 0.3", 1},           {1, 8, false, "", 0},
        {0, 100, true, "100 Hz", 1},      {0, 3000, true, "3.0 kHz", 1},     {0, 3050, true, "3.050 kHz", 1},
        {0, 12500, true, "12.500 kHz", 1}, {0, 999, false, "999", 1},        {0, 3000, false, "3.0K", 1},
        {0, 3050, false, "3.05K", 1},     {0, 3500, false, "3.50K", 1},      {0, 12345, false, "12.3K", 1},
        {0, 16000, false, "16.0K", 1},    {3, 1, false, "", 0},
    };
    for (const Case& c : cases) {
        // The buffer starts with text in it, so the failing cases also show that the output is
        // cleared to an empty string.
        char text[16] = "junk";
        EXPECT_EQ(trvEq_GetParamTextDirect(0, 0, c.kind, c.value, c.long_form, text), c.result);
        EXPECT_STREQ(text, c.text) << "kind " << c.kind << " value " << c.value;
    }

    char text[16] = {};
    trvEq_SetParam(9, 0, 2, 6);
    ASSERT_EQ(trvEq_GetParamText(9, 0, 2, text), 1);
    EXPECT_STREQ(text, "+6db");
    trvEq_SetParam(9, 1, 0, 3050);
    ASSERT_EQ(trvEq_GetParamText(9, 1, 0, text), 1);
    // The stored 3050 Hz is shown in its short form.
    EXPECT_STREQ(text, "3.05K") << "the stored value's text is the short form";
}

TEST_F(EqualiserTest, ChangesWhileRunningTakeEffectAtTheNextBlock) {
    const auto input = noise_frames(441, 2, false);
    begin();
    // Track 3 still has all gains at zero, so the running filter passes the block unchanged.
    EXPECT_EQ(filtered(3, input), input);

    trvEq_SetParam(3, 2, 2, -6);
    // The edit is designed at once, at the current 44100 Hz work frequency, while the run is still
    // open.
    EXPECT_EQ(track(3).designed[2].b0, trv::eq::design_band({10000, -6, 0}, 44100).b0);
    EXPECT_NE(filtered(3, input), input);

    // Returns 0 on success, and every track is then redesigned for 32000 Hz.
    ASSERT_EQ(trvSetBaseWorkFreq(32000), 0);
    EXPECT_EQ(track(3).designed[2].b0, trv::eq::design_band({10000, -6, 0}, 32000).b0)
        << "a new work frequency designs the filters again";

    trvEq_SetParam(3, 2, 2, 0);
    // Setting the only nonzero gain back to zero drops the routines again, so the rest of the run
    // passes the track unchanged.
    EXPECT_EQ(track(3).routines, nullptr);
    EXPECT_EQ(filtered(3, input), input);
    end();
}

// An edit of a track's set restarts its running filter (delay words zero),
// even when the value stays; other tracks and a bypass keep theirs.
TEST_F(EqualiserTest, AnEditRestartsTheFilterOfItsTrackOnly) {
    // Tracks 1 to 3 get the same set, so their outputs can be compared directly.
    for (std::uint32_t t : {1u, 2u, 3u}) ASSERT_EQ(trvEq_SetParam(t, 0, trv::eq::gain_kind, 9), 1);
    const auto first = noise_frames(441, 3, false);
    const auto second = noise_frames(441, 4, false);
    begin();
    // After one block, every one of the three filters holds nonzero delay words.
    for (std::size_t t : {1u, 2u, 3u}) filtered(t, first);
    // The same value is stored again, and this still counts as an edit of track 2.
    ASSERT_EQ(trvEq_SetParam(2, 0, trv::eq::gain_kind, 9), 1);
    trvEq_SetBypass(3, 1);
    trvEq_SetBypass(3, 0);

    // A second, fresh set of running filters gives the output from rest for the same settings.
    trv::eq::Filters fresh;
    trv::eq::begin_processing(fresh, *engine().model.equaliser);
    auto from_rest = second;
    trv::eq::process(fresh, *engine().model.equaliser, 2, from_rest, false);
    EXPECT_EQ(filtered(2, second), from_rest);
    const auto going_on = filtered(1, second);
    EXPECT_NE(going_on, from_rest) << "track 1 keeps its delay words";
    // Track 3 has the same set and the same history as track 1, so after the bypass toggle it
    // matches track 1's output and not the output from rest.
    EXPECT_EQ(filtered(3, second), going_on) << "a bypass is no new design";
    end();
}

// The application's thread edits while a fill holds the refill lock.
TEST_F(EqualiserTest, ChangesWhileRunningDoNotWaitForTheRefill) {
    begin();
    // The test thread holds the refill lock as a fill would, while another thread edits the
    // equaliser and the sends.
    std::unique_lock refill(engine().refill_mutex);
    auto edits = std::async(std::launch::async, [] {
        trvEq_SetParam(5, 0, 2, 9);
        trvEq_SetBypass(6, 1);
        trvSetAuxInfo(1, 100, 2);
        trvSetAuxPar(5, 0, 0, 100);
    });
    // The edits must finish within five seconds while the lock is still held.
    EXPECT_EQ(edits.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The lock is released before get(), so that if the edits did block, they can still finish and
    // the test does not hang.
    refill.unlock();
    edits.get();
    EXPECT_NE(track(5).routines, nullptr);
    EXPECT_EQ(trvGetAuxPar(5, 0, 0), 100);
    end();
}

}  // namespace
