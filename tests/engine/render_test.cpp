/*
 * Tests the engine's mixdown end to end: renders are compared sample by sample with a
 * hand-computed model, with twin sources, and with fresh full renders after edits, alongside
 * saturation, resolution, stage masks, stretching, errors, cancellation, notifications, tracking
 * and effect plug-ins. Each test builds a mix through the MixTest fixture's helpers (add_sound,
 * place, render, rendered, samples_of) and the trv* calls, then reads back what the engine wrote.
 * trvRemix writes the working render that rendered() describes. The incremental tests rely on a
 * first trvRemix followed by an edit and a second trvRemix. IncrementalRenderTest adds a way to
 * rebuild the current mix from scratch so the two results can be compared byte for byte.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "aux_sends.h"
#include "mix_fixture.h"
#include "trv_errors.h"
#include "trvfx32.h"

namespace {

using Frames = MixTest::Frames;

// Frames in one 10 ms block at 44100 Hz (44100 / 100 = 441); the model and the index arithmetic
// below assume that rate.
constexpr std::size_t frames_per_10ms = 441;

// Saturates a wide intermediate to the 16-bit range, e.g. 40000 becomes 32767 and -40000 becomes
// -32768.
std::int16_t clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// A sample pattern that differs from frame to frame and channel to channel.
std::int16_t pattern(std::size_t i, int channel, int seed) {
    // Values lie in [-12000, 11999], so one copy never clips. For seed 0, frame 1, channel 1: (37
    // + 5003) % 24000 - 12000 = -6960.
    return static_cast<std::int16_t>(static_cast<int>((i * (37 + 11 * seed) + channel * 5003) % 24000) - 12000);
}

// The mix as a person would compute it from the element and track values:
// for every 10 ms step each sounding element contributes its frames scaled
// by the gains its envelopes, balances, level and trim give at the step's
// start.
struct ModelElement {
    // Not owned: the caller keeps the frames alive for the whole model_mix call.
    const Frames* sound;
    // Milliseconds on the mix timeline.
    std::uint32_t start;
    std::uint32_t length;  // ms
    // Envelope breakpoints in ms relative to the element start; times[3] only closes the last
    // segment.
    std::array<std::uint32_t, 4> times;
    // Envelope levels at the four breakpoints, 128 being full level.
    std::array<int, 4> levels;
    // Index into trv::pan_law for the track's balance.
    int track_balance;
    int volume;  // after group and law
    int gain;  // 1/256
    // Negates both channel gains, modelling a phase-inverted track.
    bool inverted;
};

// Picks the segment by comparing t with times[1] and times[2], then interpolates linearly with
// integer division. Example: times {0,100,200,300}, levels {128,40,128,0}, t = 50 gives i = 0 and
// 128 + 50 * (40 - 128) / 100 = 84.
int envelope(const ModelElement& m, std::uint32_t t) {
    int i = t >= m.times[2] ? 2 : t >= m.times[1] ? 1 : 0;
    // A flat segment, or t on the breakpoint itself, returns the level directly without dividing.
    if (m.levels[i + 1] == m.levels[i] || t == m.times[i]) return m.levels[i];
    return m.levels[i] + static_cast<int>((static_cast<std::int64_t>(t) - m.times[i]) * (m.levels[i + 1] - m.levels[i]) /
                                          (static_cast<std::int64_t>(m.times[i + 1]) - m.times[i]));
}

// Interleaved stereo of end / 10 blocks. Each block uses gains fixed at its start, so any ramp
// inside a block is not modelled.
Frames model_mix(const std::vector<ModelElement>& elements, std::uint32_t end) {
    // end is cut down to a whole 10 ms step, e.g. 505 gives 50 blocks.
    Frames out(2 * frames_per_10ms * (end / 10), 0);
    for (std::uint32_t step = 0; step < end / 10; ++step) {
        const std::uint32_t at = step * 10;
        for (const ModelElement& m : elements) {
            // An element sounds only in [start, start + length).
            if (at < m.start || at >= m.start + m.length) continue;
            // The envelope runs on time since the element's start, not mix time.
            const int level = envelope(m, at - m.start);
            int gains[2];
            for (int c = 0; c < 2; ++c) {
                // Picks the left or right pan_law entry for this channel.
                const auto pan_of = [c](int balance) { return c == 0 ? trv::pan_law[balance].left : trv::pan_law[balance].right; };
                // The element's own level goes through the centre pan (64) and then the track
                // balance, with a >> 7 after each so 128 stays unity.
                int g = ((level * pan_of(64) >> 7) * pan_of(m.track_balance)) >> 7;
                // Volumes of 128 and up leave the gain alone; lower ones scale it by volume / 128.
                if (m.volume < 128) g = g * m.volume >> 7;
                // The gain is capped at 128 before the trim, where 256 is unity and 128 halves (-6
                // dB).
                g = std::min(g, 128) * m.gain >> 8;
                gains[c] = m.inverted ? -g : g;
            }
            for (std::size_t j = 0; j < frames_per_10ms; ++j) {
                // Position in the sound counts from the element's start on the same 10 ms grid.
                const std::size_t from = (at - m.start) / 10 * frames_per_10ms + j;
                for (int c = 0; c < 2; ++c) {
                    // Reading past the end of the sound adds silence.
                    const std::int16_t s = 2 * from + c < m.sound->size() ? (*m.sound)[2 * from + c] : 0;
                    std::int16_t& o = out[2 * (step * frames_per_10ms + j) + c];
                    // Each contribution is clamped, then the running sum is clamped again.
                    // Clipping therefore happens per element and on the total.
                    o = clamp16(o + clamp16((std::int64_t{s} * gains[c]) >> 7));
                }
            }
        }
    }
    return out;
}

// Two overlapping elements on different tracks exercise envelope, balance, group volume, trim and
// phase together.
TEST_F(MixTest, RenderMatchesTheMixComputedByHand) {
    const Frames a = frames_of(44100 / 2, [](std::size_t i, int c) { return pattern(i, c, 0); });
    const Frames b = frames_of(44100 * 3 / 10, [](std::size_t i, int c) { return pattern(i, c, 1); });
    const std::uint32_t sound_a = add_sound("a.wav", a);
    const std::uint32_t sound_b = add_sound("b.wav", b);
    // Track 0: a falling and rising envelope, balance 30, group 2 at 100,
    // -6 dB. Track 1: level 90, balance 100, phase inverted.
    ASSERT_EQ(place(sound_a, 0, 0, [](TrvElemRecord& el) {
                  el.volume_level[0] = 128, el.volume_level[1] = 40, el.volume_level[2] = 128, el.volume_level[3] = 0;
              }), 0);
    // Track 1, starting at 120 ms, so b overlaps a from 120 ms to 420 ms.
    ASSERT_EQ(place(sound_b, 1, 120), 0);
    std::array<std::uint8_t, 2> balances{30, 100}, volumes{128, 90};
    trvSetTrackPan(balances.data(), 2);
    trvSetTrackVol(volumes.data(), 2);
    trvSetTrackGroup(0, 2);
    // Group 2 at 100 is why the model gets volume 100 for track 0.
    trvSetTrackGroupVol(2, 100);
    // -6 dB is modelled as gain 128 (half of 256).
    trvSetOneTrackGain(0, -6);
    trvSetOneTrackPhase(1, 1);

    // Read back so the model uses the start, end and envelope times the engine itself stored.
    TrvElemRecord first{}, second{};
    ASSERT_EQ(trvGetElemInfo(&first, 0), 0);
    ASSERT_EQ(trvGetElemInfo(&second, 1), 0);
    const auto model_of = [](const TrvElemRecord& el, const Frames& sound, int balance, int volume, int gain,
                             bool inverted) {
        return ModelElement{&sound, el.start, el.end - el.start,
                            {el.begin_in_sound, el.volume_time[0], el.volume_time[1], el.end_in_sound},
                            {el.volume_level[0], el.volume_level[1], el.volume_level[2], el.volume_level[3]},
                            balance, volume, gain, inverted};
    };
    const std::uint32_t end = 500;
    // Track 0: balance 30, volume 100, gain 128. Track 1: balance 100, volume 90, unity gain 256,
    // inverted.
    const Frames expected = model_mix(
        {model_of(first, a, 30, 100, 128, false), model_of(second, b, 100, 90, 256, true)}, end);
    const Frames rendered = render(0, end);
    ASSERT_EQ(rendered.size(), expected.size());
    // ASSERT stops at the first differing sample and names its index.
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(rendered[i], expected[i]) << "sample " << i;
}

// A float file and a 24-bit file holding the same values must render identically.
TEST_F(MixTest, AFloatSoundRendersLikeItsTwentyFourBitTwin) {
    std::vector<float> floats;
    fixtures::Bytes pcm24;
    for (std::size_t i = 0; i < 2 * 4410; ++i) {
        // The 16-bit pattern shifted into 24 bits, plus low bits 0x5A below 16-bit resolution, so
        // both paths must reduce those bits the same way.
        const auto value = static_cast<std::int32_t>(pattern(i / 2, static_cast<int>(i % 2), 0)) * 256 + 0x5A;
        // 8388608 is 2^23, the 24-bit full scale, so the float equals value / 2^23.
        floats.push_back(static_cast<float>(value) / 8388608.0f);
        // Appends the value as three little-endian bytes.
        pcm24 = fixtures::operator+(pcm24, fixtures::little_endian(static_cast<std::uint32_t>(value), 3));
    }
    const auto render_alone = [&](const std::string& name, const fixtures::Bytes& file) {
        std::uint32_t sound = 0;
        EXPECT_EQ(trvRegisterWave(put(name, file).c_str(), &sound), 0);
        EXPECT_EQ(place(sound, 0, 0), 0);
        Frames rendered = render(0, 100);
        // Empties the engine so the second sound renders alone.
        trvClear();
        return rendered;
    };
    const Frames from_float = render_alone("float.wav", fixtures::float_wav(2, 44100, floats));
    const Frames from_pcm = render_alone("pcm.wav", fixtures::wav(fixtures::format(2, 44100, 24), pcm24));
    // 4410 frames is 100 ms of stereo.
    ASSERT_EQ(from_float.size(), 2u * 4410);
    EXPECT_EQ(from_float, from_pcm);
}

// Two full-scale copies sum past the 16-bit range; both polarities must stick at the limit.
TEST_F(MixTest, FullScaleOnTwoTracksSaturates) {
    for (std::int16_t level : {std::int16_t{32767}, std::int16_t{-32768}}) {
        trvClear();
        // trvClear at the top of each round leaves only this polarity's two elements.
        const std::uint32_t sound = add_sound("full.wav", constant(4410, level));
        ASSERT_EQ(place(sound, 0, 0), 0);
        ASSERT_EQ(place(sound, 1, 0), 0);
        const Frames out = render(0, 100);
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](std::int16_t s) { return s == (level > 0 ? 32767 : -32768); }))
            << "level " << level;
    }
}

// Automation holds the track at level 0 for the first 100 ms: nothing is
// heard, yet the element goes on through its sound, so it resumes in place.
TEST_F(MixTest, SilentElementKeepsItsPlaceInTheSound) {
    // 250 ms of sound, longer than the 200 ms rendered.
    const Frames sound = frames_of(44100 / 4, [](std::size_t i, int c) { return pattern(i, c, 2); });
    ASSERT_EQ(place(add_sound("s.wav", sound), 0, 0, [](TrvElemRecord& el) {
                  // All element pan levels at 0, together with track pan 0 below, give full left.
                  std::fill(std::begin(el.pan_level), std::end(el.pan_level), 0);
              }), 0);
    std::array<std::uint8_t, 1> full_left{0};
    trvSetTrackPan(full_left.data(), 1);
    // Automation event record laid out as the engine reads it from the handle's memory.
    struct Event {
        std::uint32_t time;
        std::uint16_t value;
        std::uint8_t track;
        std::uint8_t kind;
    };
    // Guards the 8-byte layout; any padding change would shift every event.
    static_assert(sizeof(Event) == 8);
    platform::Handle list = platform::memory::alloc(2 * sizeof(Event));
    {
        platform::memory::Locked events{list};
        // At 0 ms, value 0 on track 0. The second event raises it to 128 at 100 ms.
        events.as<Event>()[0] = {0, 0, 0, 1};
        events.as<Event>()[1] = {100, 128, 0, 1};
    }
    TrvLock* lock = trvCreateLock();
    const std::uint8_t bits = 1;
    trvSetAuto(lock, 1, list, 2, &bits, 1);
    // The engine plays its own copy: the application may free or change the list.
    platform::memory::free(list);
    const Frames out = render(0, 200);
    // Automation is switched off before the lock it was given is freed.
    trvSetAuto(nullptr, 0, 0, 0, nullptr, 0);
    trvFreeLock(lock);

    // 100 ms is 10 blocks of 441 frames, times 2 channels: 8820 samples.
    const std::size_t resume = 2 * 10 * frames_per_10ms;
    ASSERT_EQ(out.size(), 2 * 20 * frames_per_10ms);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + resume, [](std::int16_t s) { return s == 0; }));
    // Full left at level 128: the left channel passes unchanged.
    for (std::size_t i = resume; i < out.size(); i += 2) ASSERT_EQ(out[i], sound[i]) << "frame " << i / 2;
}

// A remix with nothing changed reports err_nothing_to_mix and leaves the working file as it was.
TEST_F(MixTest, SecondRemixWithoutChangesKeepsTheRender) {
    ASSERT_EQ(place(add_sound("s.wav", constant(4410, 1000)), 0, 0), 0);
    ASSERT_EQ(trvRemix(0), 0);
    const TrvSoundRecord first = rendered();
    ASSERT_NE(first.data_length, 0u);
    // Bytes captured so the third check can prove the file was not rewritten.
    const fixtures::Bytes bytes = fixtures::read_file(first.working_path);
    EXPECT_EQ(trvRemix(0), trv::err_nothing_to_mix);
    EXPECT_STREQ(rendered().working_path, first.working_path);
    EXPECT_EQ(fixtures::read_file(first.working_path), bytes);
}

// A level change inside the mix's extent renders only the changed range
// again, into the same file, and gives what a full render gives.
TEST_F(MixTest, ChangeInsideTheExtentRendersOnlyTheChangedRange) {
    // 1 s pad on track 0, plus a 200 ms element on track 1 at 300 ms.
    const Frames pad = frames_of(44100, [](std::size_t i, int c) { return pattern(i, c, 3); });
    ASSERT_EQ(place(add_sound("pad.wav", pad), 0, 0), 0);
    const std::uint32_t short_sound = add_sound("short.wav", constant(4410 * 2, 3000));
    ASSERT_EQ(place(short_sound, 1, 300), 0);
    ASSERT_EQ(trvRemix(0), 0);
    const TrvSoundRecord before = rendered();
    const Frames old_samples = samples_of(before.working_path);

    TrvElemRecord changed{};
    ASSERT_EQ(trvGetElemInfo(&changed, 1), 0);
    std::fill(std::begin(changed.volume_level), std::end(changed.volume_level), 50);
    // Changing element 1 only touches 300 ms to 500 ms, inside the 1 s extent.
    ASSERT_EQ(trvUpdateElemDirect(changed, 1, 1), 0);
    ASSERT_EQ(trvRemix(0), 0);
    EXPECT_STREQ(rendered().working_path, before.working_path);
    const Frames updated = samples_of(before.working_path);
    // A full render of the same mix is the reference for the updated file.
    const Frames full = render(0, 1000);
    ASSERT_EQ(updated.size(), full.size());
    EXPECT_EQ(updated, full);
    // 30 blocks before 300 ms: 2 * 30 * 441 = 26460 samples that must be unchanged.
    const std::size_t changed_from = 2 * 30 * frames_per_10ms;
    EXPECT_TRUE(std::equal(old_samples.begin(), old_samples.begin() + changed_from, updated.begin()));
    // Guards against the update being a no-op.
    EXPECT_NE(old_samples, updated);
}

// Adding a 100 ms element at 450 ms stretches the mix from 500 ms to 550 ms. The result must equal
// a full render of 0 to 550 ms.
TEST_F(MixTest, MovedExtentCopiesTheUnchangedPartOfTheOldRender) {
    const Frames pad = frames_of(44100 / 2, [](std::size_t i, int c) { return pattern(i, c, 4); });
    ASSERT_EQ(place(add_sound("pad.wav", pad), 0, 0), 0);
    ASSERT_EQ(trvRemix(0), 0);
    ASSERT_EQ(place(add_sound("tail.wav", constant(4410, 2000)), 1, 450), 0);
    ASSERT_EQ(trvRemix(0), 0);
    EXPECT_EQ(samples_of(rendered().working_path), render(0, 550));
}

::testing::AssertionResult same_bytes(const fixtures::Bytes& got, const fixtures::Bytes& expected) {
    if (got == expected) return ::testing::AssertionSuccess();
    const std::size_t common = std::min(got.size(), expected.size());
    const auto differs = std::mismatch(got.begin(), got.begin() + common, expected.begin());
    return ::testing::AssertionFailure() << got.size() << " bytes against " << expected.size()
                                         << ", first difference at byte " << (differs.first - got.begin());
}

// After any edit, the rendered mix brought up to date must hold the bytes a
// full render of the edited mix gives from a fresh start. The mix starts off
// the 10 ms grid and its first element ends before the others; at 22050 Hz
// a 10 ms block is not a whole number of frames.
class IncrementalRenderTest : public MixTest {
protected:
    // A named mutation of the mix; the name goes into SCOPED_TRACE.
    struct Edit {
        const char* name;
        std::function<void()> apply;
    };

    // Resets the rate and the track, master and port settings so that one edit's changes do not
    // carry into the next round. It then places the three elements. first spans 23 to 223 ms with
    // a falling and rising envelope, last spans 141 to 641 ms, and inner spans 377 to 577 ms,
    // inside last.
    void start_mix(std::uint32_t rate) {
        ASSERT_EQ(trvSetBaseWorkFreq(static_cast<std::int32_t>(rate)), 0);
        // Set before sound() below, which sizes frames by rate_.
        rate_ = rate;
        // Handles from the previous round no longer apply after fresh_render's trvClear.
        sources_.clear();
        std::array<std::uint8_t, 4> volumes{128, 128, 128, 128}, flags{};
        const std::array<std::int8_t, 4> gains{};
        const std::uint8_t port_volume = 128;
        trvSetTrackVol(volumes.data(), 4);
        trvSetAllTrackPhase(flags.data(), 4);
        trvSetAllTrackGain(gains.data(), 4);
        trvSetMasterVol(128);
        trvSetPortVol(&port_volume, 1);
        ASSERT_EQ(place(sound("first.wav", 200, 5), 0, 23, [](TrvElemRecord& el) {
                      const std::uint8_t levels[4]{128, 60, 110, 20};
                      std::copy(std::begin(levels), std::end(levels), el.volume_level);
                  }), 0);
        ASSERT_EQ(place(sound("last.wav", 500, 6), 1, 141), 0);
        ASSERT_EQ(place(sound("inner.wav", 200, 7), 2, 377), 0);
    }

    std::uint32_t sound(const std::string& name, std::uint32_t ms, int seed) {
        // Frame count for the rate, e.g. 22050 * 200 / 1000 = 4410.
        const Frames frames =
            frames_of(std::size_t{rate_} * ms / 1000, [seed](std::size_t i, int c) { return pattern(i, c, seed); });
        const std::uint32_t handle = add_sound(name, frames, rate_);
        // Kept so fresh_render can register the same file again under a new handle.
        sources_[handle] = files_ / name;
        return handle;
    }

    // Shifts element 0 by ms on both ends, moving the mix start to 23 + ms.
    static void move_first(std::uint32_t ms) {
        TrvElemRecord el{};
        ASSERT_EQ(trvGetElemInfo(&el, 0), 0);
        el.start += ms;
        el.end += ms;
        // Recomputes the element's derived end after the move, before the update is stored.
        trvCalcRealEnd(&el);
        ASSERT_EQ(trvUpdateElemDirect(el, 0, 1), 0);
    }

    // The mix as it stands, rendered whole by an engine that starts afresh
    // from the same sound files, elements and settings.
    fixtures::Bytes fresh_render() {
        std::vector<TrvElemRecord> elements(static_cast<std::size_t>(trvGetElemNumb()));
        for (std::size_t i = 0; i < elements.size(); ++i)
            EXPECT_EQ(trvGetElemInfo(&elements[i], static_cast<std::int32_t>(i)), 0);
        trvClear();
        std::map<std::uint32_t, std::uint32_t> registered_again;
        for (TrvElemRecord& el : elements) {
            const std::uint32_t old_sound = el.sound;  // a packed field: copied before use
            // try_emplace keeps one new handle per old one, so a sound shared by several elements
            // is registered only once.
            auto [again, first_use] = registered_again.try_emplace(old_sound, 0);
            if (first_use) {
                EXPECT_EQ(trvRegisterWave(sources_.at(old_sound).c_str(), &again->second), 0);
            }
            el.sound = again->second;
            // file and stretch_state are zeroed so the element is added as a new one.
            el.file = 0;
            el.stretch_state = 0;
            EXPECT_EQ(trvAddElemDirect(el), 0);
        }
        EXPECT_EQ(trvRemix(0), 0);
        return fixtures::wav_data(rendered().working_path);
    }

    // Used until start_mix sets the round's rate.
    std::uint32_t rate_ = 44100;
    // Old sound handle to the file it came from.
    std::map<std::uint32_t, std::filesystem::path> sources_;
};

TEST_F(IncrementalRenderTest, EqualsAFreshFullRenderAfterEveryEdit) {
    const std::vector<Edit> edits{
        {"mix start moved by 7 ms", [] { move_first(7); }},
        {"mix start moved by 10 ms", [] { move_first(10); }},
        {"mix start moved by 13 ms", [] { move_first(13); }},
        {"element added after the end", [this] { ASSERT_EQ(place(sound("added.wav", 100, 8), 3, 600), 0); }},
        {"first element deleted", [] { ASSERT_EQ(trvDelElem(0), 0); }},
        {"inner element deleted", [] { ASSERT_EQ(trvDelElem(2), 0); }},
        {"element level changed", [] {
             TrvElemRecord el{};
             ASSERT_EQ(trvGetElemInfo(&el, 2), 0);
             std::fill(std::begin(el.volume_level), std::end(el.volume_level), 50);
             ASSERT_EQ(trvUpdateElemDirect(el, 2, 1), 0);
         }},
        {"track volume", [] {
             const std::array<std::uint8_t, 2> volumes{128, 90};
             trvSetTrackVol(volumes.data(), 2);
         }},
        {"master volume", [] { trvSetMasterVol(90); }},
        {"port volume", [] {
             const std::uint8_t volume = 70;
             trvSetPortVol(&volume, 1);
         }},
        {"one track's gain", [] { trvSetOneTrackGain(1, -6); }},
        {"one track's phase", [] { trvSetOneTrackPhase(2, 1); }},
    };
    // At 22050 Hz a 10 ms block is 220.5 frames, so block edges fall between frames.
    for (std::uint32_t rate : {44100u, 22050u}) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.name) + " at " + std::to_string(rate) + " Hz");
            // fresh_render at the end of the previous round left its own mix in the engine;
            // start_mix builds this round's mix and resets its settings.
            start_mix(rate);
            ASSERT_EQ(trvRemix(0), 0);
            const fixtures::Bytes before = fixtures::wav_data(rendered().working_path);
            edit.apply();
            EXPECT_EQ(trvRemix(0), 0);
            const fixtures::Bytes incremental = fixtures::wav_data(rendered().working_path);
            // Each edit must change the rendered bytes, so an incremental remix that skipped the
            // change would fail here.
            EXPECT_NE(incremental, before) << "the render is brought up to date";
            EXPECT_TRUE(same_bytes(incremental, fresh_render()));
        }
    }
}

// The rendered mix is stored in the output resolution: a change of it makes
// the next render write the whole mix again in the new one.
TEST_F(MixTest, OutputResolutionChangeRendersTheMixAgain) {
    // Same mix as the incremental test above. It is rendered once at the default resolution before
    // switching.
    const Frames pad = frames_of(44100, [](std::size_t i, int c) { return pattern(i, c, 3); });
    ASSERT_EQ(place(add_sound("pad.wav", pad), 0, 0), 0);
    ASSERT_EQ(place(add_sound("short.wav", constant(4410 * 2, 3000)), 1, 300), 0);
    ASSERT_EQ(trvRemix(0), 0);
    const std::filesystem::path whole = files_ / "whole.wav";
    for (std::uint32_t bits : {24u, 16u}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(trvSetOutputRes(bits), 0);
        // At 24 bits an element also changes. At 16 bits only the resolution changes, and that
        // alone must force a full render.
        if (bits == 24) {
            TrvElemRecord changed{};
            ASSERT_EQ(trvGetElemInfo(&changed, 1), 0);
            std::fill(std::begin(changed.volume_level), std::end(changed.volume_level), 50);
            ASSERT_EQ(trvUpdateElemDirect(changed, 1, 1), 0);
        }
        ASSERT_EQ(trvRemix(0), 0);
        const TrvSoundRecord r = rendered();
        TrvPcmFormat stored{};
        // trvWaveFileFormat returns the data length and fills in the format stored in the file.
        EXPECT_EQ(trvWaveFileFormat(r.working_path, &stored), r.data_length);
        EXPECT_EQ(stored.bits_per_sample, bits);
        EXPECT_EQ(r.format.bits_per_sample, bits);
        // A full render of 0 to 1000 ms with every stage is the reference.
        ASSERT_EQ(trvRemixSelBetweenPos(whole.c_str(), 0, 1000, 0xFFFF), 0);
        EXPECT_TRUE(same_bytes(fixtures::wav_data(r.working_path), fixtures::wav_data(whole)));
    }
}

// A +12 dB trim on full scale drives the mono sum past the limit; the 8-bit output must sit at its
// maximum.
TEST_F(MixTest, MonoRenderSumsWithoutHalvingAndClamps) {
    ASSERT_EQ(place(add_sound("loud.wav", constant(4410, 32767)), 0, 0, [](TrvElemRecord& el) {
                  el.volume_level[0] = el.volume_level[1] = el.volume_level[2] = el.volume_level[3] = 128;
              }), 0);
    trvSetOneTrackGain(0, 12);
    ASSERT_EQ(trvRemix(1), 0);
    const TrvSoundRecord mono = rendered(1);
    EXPECT_EQ(mono.format.channels, 1);
    EXPECT_EQ(mono.format.bits_per_sample, 8);
    const fixtures::Bytes data = fixtures::wav_data(mono.working_path);
    // 100 ms mono 8-bit: 4410 frames of one byte each.
    ASSERT_EQ(data.size(), 4410u);
    // 0xFF is the top of unsigned 8-bit, so every sample is clamped at full scale.
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](std::byte b) { return b == std::byte{0xFF}; }));
}

// 24-bit output must clamp to 0x7FFFFF, written little endian as FF FF 7F.
TEST_F(MixTest, TwentyFourBitRenderKeepsFullScale) {
    ASSERT_EQ(trvSetOutputRes(24), 0);
    ASSERT_EQ(place(add_sound("loud.wav", constant(4410, 32767)), 0, 0), 0);
    trvSetOneTrackGain(0, 12);
    ASSERT_EQ(trvRemix(0), 0);
    const TrvSoundRecord r = rendered();
    EXPECT_EQ(r.format.bits_per_sample, 24);
    const fixtures::Bytes data = fixtures::wav_data(r.working_path);
    // 4410 frames * 2 channels * 3 bytes.
    ASSERT_EQ(data.size(), 4410u * 6);
    for (std::size_t i = 0; i < data.size(); i += 3)
        ASSERT_TRUE(data[i] == std::byte{0xFF} && data[i + 1] == std::byte{0xFF} && data[i + 2] == std::byte{0x7F})
            << "byte " << i;
}

// The stage mask decides whether the port and master volumes apply. With 64 each, one stage halves
// the output and both quarter it.
TEST_F(MixTest, StageMaskChoosesPortAndMasterVolumes) {
    ASSERT_EQ(place(add_sound("s.wav", constant(4410, 8000)), 0, 0), 0);
    const std::uint8_t port_volume = 64;
    trvSetPortVol(&port_volume, 1);
    trvSetMasterVol(64);
    // Mask 0 leaves both stages out.
    const std::int16_t unscaled = render(0, 10, 0)[0];
    // The default track path gives 94/128: 8000 * 94 >> 7 = 5875.
    EXPECT_EQ(unscaled, 8000 * 94 >> 7);
    struct Case {
        std::uint16_t stages;
        std::int16_t expected;
    };
    // One stage: 5875 * 64 >> 7 = 2937. Both: 5875 * 32 >> 7 = 1468.
    for (const Case& c : {Case{0x8000, static_cast<std::int16_t>(unscaled * 64 >> 7)},
                          Case{0x4000, static_cast<std::int16_t>(unscaled * 64 >> 7)},
                          Case{0xC000, static_cast<std::int16_t>(unscaled * 32 >> 7)}})
        EXPECT_EQ(render(0, 10, c.stages)[0], c.expected) << std::hex << c.stages;
}

// A 100 ms tone with stretch_ratio 2000 must still sound after 100 ms and be silent from 210 ms
// on.
TEST_F(MixTest, StretchedElementSoundsForItsRealLength) {
    ASSERT_EQ(place(add_sound("tone.wav", frames_of(4410, [](std::size_t i, int) {
                                    return static_cast<std::int16_t>(10000 * std::sin(i * 2 * M_PI * 440 / 44100));
                                })),
                    0, 0, [](TrvElemRecord& el) { el.stretch_ratio = 2000; }),
              0);
    const Frames out = render(0, 300);
    const auto loud = [&](std::uint32_t from_ms, std::uint32_t to_ms) {
        // 2 * ms * 441 / 10 turns milliseconds into an interleaved sample index, e.g. 100 ms gives
        // 8820.
        return std::any_of(out.begin() + 2 * from_ms * 441 / 10, out.begin() + 2 * to_ms * 441 / 10,
                           [](std::int16_t s) { return std::abs(s) > 1000; });
    };
    EXPECT_TRUE(loud(100, 150));  // past the sound's own length
    EXPECT_FALSE(loud(210, 300));
}

TEST_F(MixTest, RenderErrors) {
    // An empty mix fails both whole and selection renders with err_nothing_to_mix.
    EXPECT_EQ(trvRemix(0), trv::err_nothing_to_mix);
    EXPECT_EQ(trvRemixSelBetweenPos((files_ / "x.wav").c_str(), 0, 100, 0xFFFF), trv::err_nothing_to_mix);
    const std::filesystem::path source = put("gone.wav", fixtures::cd_audio(100));
    std::uint32_t sound = 0;
    ASSERT_EQ(trvRegisterWave(source.c_str(), &sound), 0);
    ASSERT_EQ(place(sound, 0, 0), 0);
    // An empty range (100 to 100) is nothing to mix even with an element placed.
    EXPECT_EQ(trvRemixSelBetweenPos((files_ / "x.wav").c_str(), 100, 100, 0xFFFF), trv::err_nothing_to_mix);
    const fixtures::Bytes source_bytes = fixtures::read_file(source);
    // Writing over a registered source is refused, and the source keeps its bytes.
    EXPECT_EQ(trvRemixSelBetweenPos(source.c_str(), 0, 100, 0xFFFF), trv::err_sound_in_use);
    EXPECT_EQ(fixtures::read_file(source), source_bytes);
    std::filesystem::remove(source);
    const std::filesystem::path target = files_ / "keep.wav";
    fixtures::write_file(target, fixtures::cd_audio(10));
    const fixtures::Bytes kept = fixtures::read_file(target);
    // With the source deleted the render fails to open it and the existing target is left
    // untouched.
    EXPECT_EQ(trvRemixSelBetweenPos(target.c_str(), 0, 100, 0xFFFF), trv::err_source_open);
    EXPECT_EQ(fixtures::read_file(target), kept);
    EXPECT_EQ(trvRemix(0), trv::err_source_open);
    EXPECT_EQ(rendered().data_length, 0u);
    // A failed render leaves no temporary files behind.
    EXPECT_TRUE(temp_files().empty());
}

// A window of the rendering thread stops the render while it runs.
TEST_F(MixTest, StopRemixDuringTheRenderCancelsIt) {
    // 1 s of audio gives the render time to receive the posted message.
    ASSERT_EQ(place(add_sound("s.wav", constant(44100, 1000)), 0, 0), 0);
    ASSERT_EQ(trvRemix(0), 0);
    const TrvSoundRecord before = rendered();
    const std::int8_t quieter = -6;
    // The gain change gives the second remix something to render.
    trvSetAllTrackGain(&quieter, 1);
    platform::windows::Hwnd stopper = platform::windows::create(
        [](platform::windows::Hwnd, std::uint32_t, platform::windows::WParam, platform::windows::LParam) {
            trvStopRemix();
            return platform::windows::LParam{0};
        });
    // Posted before trvRemix; the test expects it to be handled while the render runs, stopping
    // it.
    platform::windows::post(stopper, 0x1234);
    EXPECT_EQ(trvRemix(0), trv::err_cancelled);
    platform::windows::destroy(stopper);
    // The cancelled render leaves the previous working file and its length in place.
    EXPECT_STREQ(rendered().working_path, before.working_path);
    EXPECT_EQ(rendered().data_length, before.data_length);
}

// While a render or a save of the rendered mix runs, the application's pump
// is called after every 50 ms of audio; one that calls trvStopRemix stops
// the run with 26, and no file is left of it.
TEST_F(MixTest, RenderPumpRunsAndCanStopEveryRender) {
    ASSERT_EQ(place(add_sound("s.wav", constant(44100, 1000)), 0, 0,
                    [](TrvElemRecord& el) { el.flags |= trv_flag_selected; }),
              0);
    ASSERT_EQ(trvRemix(0), 0);
    const TrvSoundRecord before = rendered();
    struct Pump {
        int calls = 0;
        bool stop = false;
    } pump;
    trvSetRenderPump(
        [](void* context) {
            Pump& p = *static_cast<Pump*>(context);
            ++p.calls;
            if (p.stop) trvStopRemix();
        },
        &pump);
    const std::filesystem::path target = files_ / "out.wav";
    TrvPcmFormat format = fixtures::format(2, 44100, 8);
    struct Case {
        const char* name;
        std::function<std::int32_t()> run;
    };
    const Case cases[] = {
        {"trvRemix", [] { trvSetOneTrackGain(0, -3); return trvRemix(0); }},
        {"trvRemixSel", [&] { return trvRemixSel(target.c_str(), 0xFFFF); }},
        {"trvRemixSelBetweenPos", [&] { return trvRemixSelBetweenPos(target.c_str(), 0, 1000, 0xFFFF); }},
        {"trvMixSave", [&] { return trvMixSave(target.c_str(), 1, &format); }},
        {"trvMixSaveADPCM", [&] { return trvMixSaveADPCM(target.c_str()); }},
    };
    for (const Case& c : cases) {
        // The pump asks to stop on its first call.
        pump = {0, true};
        EXPECT_EQ(c.run(), trv::err_cancelled) << c.name;
        // The run stops at the first pump call.
        EXPECT_EQ(pump.calls, 1) << c.name;
        EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
    }
    // Cancelled runs left the earlier working render unchanged.
    EXPECT_STREQ(rendered().working_path, before.working_path);
    EXPECT_EQ(fixtures::wav_data(rendered().working_path), fixtures::wav_data(before.working_path));

    pump = {0, false};
    ASSERT_EQ(trvRemixSel(target.c_str(), 0xFFFF), 0);
    // 1 s of audio at one call per 50 ms gives 20 calls.
    EXPECT_EQ(pump.calls, 20);
    // Unregistered because pump is a local that goes out of scope.
    trvSetRenderPump(nullptr, nullptr);
}

TEST_F(MixTest, RenderTellsTheApplication) {
    ASSERT_EQ(place(add_sound("s.wav", constant(4410, 1000)), 0, 0), 0);
    received_.clear();
    ASSERT_EQ(trvRemix(0), 0);
    // Notifications are posted; dispatch_pending delivers them into received_.
    platform::windows::dispatch_pending();
    std::vector<std::uint32_t> messages;
    for (const auto& m : received_) messages.push_back(m.message);
    ASSERT_FALSE(messages.empty());
    // The test checks the order of the first message and the counts of two others.
    EXPECT_EQ(messages.front(), 0x407u);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), 0x400u), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), 0x408u), 1);
}

// Tracking renders the mix and replaces all elements by one element playing that render.
TEST_F(MixTest, TrackingReplacesTheMixByItsRender) {
    ASSERT_EQ(place(add_sound("a.wav", constant(4410, 1000)), 0, 200), 0);
    ASSERT_EQ(place(add_sound("b.wav", constant(4410, 2000)), 1, 250), 0);
    // Elements at 200 and 250 ms, 100 ms each, give the mix extent 200 to 350 ms.
    const Frames expected = render(200, 350);
    const std::filesystem::path target = files_ / "tracked.wav";
    ASSERT_EQ(trvRemix(0), 0);
    // The inode identifies the working file, so it can be matched with the target later.
    struct stat rendered_file {};
    ASSERT_EQ(::stat(rendered().working_path, &rendered_file), 0);
    ASSERT_EQ(trvTracking(target.c_str(), 0), 0);
    ASSERT_EQ(trvGetElemNumb(), 1);
    TrvElemRecord only{};
    ASSERT_EQ(trvGetElemInfo(&only, 0), 0);
    EXPECT_EQ(only.start, 200u);
    // The single element sits at the mix start on track 0.
    EXPECT_EQ(only.track, 0);
    EXPECT_EQ(samples_of(target), expected);
    struct stat tracked {};
    ASSERT_EQ(::stat(target.c_str(), &tracked), 0);
    // The same inode means the working file was moved to the target, not copied.
    EXPECT_EQ(tracked.st_ino, rendered_file.st_ino) << "the rendered file itself became the target";
    // The target is now a registered sound in use, so tracking onto it again is refused.
    EXPECT_EQ(trvTracking(target.c_str(), 0), trv::err_sound_in_use);
}

}  // namespace

namespace {

// The host's test plug-ins: slot 0 halves samples and appends its digit 1 to
// the first sample of each block it gets; slot 1 fills silent blocks with
// 1000 (a tail).
class EffectsMixTest : public MixTest {
protected:
    // The record's language is set before the base SetUp runs.
    void SetUp() override {
        record_.language = 'E';
        MixTest::SetUp();
    }
    std::filesystem::path effects_folder() const override {
        // Folder from which the engine loads the test plug-ins.
        return std::filesystem::path(TRV_TESTPLUGIN_DIR) / "mixed";
    }
    static constexpr std::uint32_t gain_slot = 0, tail_slot = 1;

    // Puts one plug-in first in the track's chain.
    static void chain(std::uint32_t track, std::uint32_t slot) {
        // A result of 0xFFFF or more counts as failure here.
        ASSERT_LT(trvFXConnect(track, slot), 0xFFFF);
        std::array<std::uint8_t, 16> order{};
        // 255 in every slot, then 0 for the chosen slot, makes that plug-in first and the only one
        // ordered.
        order.fill(255);
        order[slot] = 0;
        trvFXSetTrackOrder(track, order.data());
    }
};

TEST_F(EffectsMixTest, OverlappingElementsRunThroughTheEffectsOneByOne) {
    // Three plug-ins are expected in the folder.
    ASSERT_EQ(trvFXGetNumber(), 3);
    // Full left everywhere: the left channel passes the fader unchanged.
    const auto full_left = [](TrvElemRecord& el) { std::fill(std::begin(el.pan_level), std::end(el.pan_level), 0); };
    const std::uint32_t sound = add_sound("s.wav", constant(4410, 100));
    ASSERT_EQ(place(sound, 0, 0, full_left), 0);
    // Two identical elements at the same time on the same track must each pass through the
    // plug-in.
    ASSERT_EQ(place(sound, 0, 0, full_left), 0);
    const std::uint8_t left = 0;
    trvSetTrackPan(&left, 1);
    chain(0, gain_slot);
    const Frames out = render(0, 20);
    // Each element's block: 100 * 10 + 1 first, the rest halved; then summed.
    EXPECT_EQ(out[0], 2002);
    // The rest of each block is halved: 50 + 50 = 100.
    EXPECT_EQ(out[2], 100);
    // Index 882 starts the second 10 ms block, which gets the digit again.
    EXPECT_EQ(out[2 * 441], 2002);
}

TEST_F(EffectsMixTest, TailRingsOnAfterTheElementEnds) {
    ASSERT_EQ(place(add_sound("s.wav", constant(4410, 500)), 0, 0), 0);
    chain(0, tail_slot);
    const Frames out = render(0, 300);
    // 150 ms: 2 * 150 * 441 / 10 = 13230, past the element's 100 ms end.
    const std::size_t after_end = 2 * 150 * 441 / 10;
    // The tail, through the track's gains of 94/128.
    EXPECT_EQ(out[after_end + 3], 1000 * 94 >> 7);
    // The tail still sounds at the last sample of the 300 ms render.
    EXPECT_EQ(out[out.size() - 1], 1000 * 94 >> 7);
    // While the element sounds its block is not silent, so the tail plug-in leaves it: 500 * 94 >>
    // 7 = 367.
    EXPECT_EQ(out[3], 500 * 94 >> 7);  // the element's own sound, left alone
}

}  // namespace
