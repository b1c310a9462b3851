/*
 * Checks the mixing kernel from the bottom up: the sample arithmetic (multiply, add, ramp and
 * 24-bit expansion), then per-element gains and envelopes, then speed change by repeating or
 * dropping frames. On top of these, PlayBufferTest fills whole play buffers through
 * kernel::fill_play_buffer into a RecordingDriver. It compares what the driver receives with
 * MixTest's render of the same span, including edits between buffers, equaliser and send changes,
 * loops and their gaps, underruns, port sync and meters.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "kernel.h"
#include "mix_arithmetic.h"
#include "mix_fixture.h"
#include "ports.h"
#include "trv_errors.h"

namespace {

using trv::StereoGains;
namespace mixing = trv::mixing;
namespace kernel = trv::kernel;

// Callers must ask for at least two samples, since the first two are overwritten with the
// extremes.
std::vector<std::int16_t> random_samples(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::vector<std::int16_t> samples(count);
    for (auto& s : samples) s = static_cast<std::int16_t>(any(random));
    // The extremes, where saturation decides.
    samples[0] = -32768;
    samples[1] = 32767;
    return samples;
}

TEST(MixArithmetic, VectorRoutinesGiveThePlainBytes) {
    const auto& plain = mixing::plain_routines();
    const auto& vector = mixing::routines_for(true);
    // Odd lengths leave a tail for the plain loop of the vector routine.
    for (std::size_t count : {882u, 886u, 14u, 2u}) {
        const auto source = random_samples(count, static_cast<unsigned>(count));
        // The gains include out-of-range and negative values, so both paths must saturate and wrap
        // in exactly the same way.
        for (StereoGains gains : {StereoGains{128, 128}, StereoGains{94, 37}, StereoGains{-110, 509},
                                  StereoGains{32767, -32768}, StereoGains{0, 1}, StereoGains{70000, -5}}) {
            auto a = source;
            auto b = source;
            plain.multiply(a, gains);
            vector.multiply(b, gains);
            ASSERT_EQ(a, b) << count << " samples, gains " << gains.left << "/" << gains.right;

            // One pass of multiply-and-add equals a multiply then an add.
            const auto sum = random_samples(count, 7);
            auto separate = sum;
            // At this point a holds the plain multiply of source, so separate is the sum plus the
            // gained source, added in two saturating steps.
            plain.add(separate, a);
            auto fused_plain = sum;
            auto fused_vector = sum;
            plain.multiply_add(fused_plain, source, gains);
            vector.multiply_add(fused_vector, source, gains);
            ASSERT_EQ(fused_plain, separate) << count << " samples, gains " << gains.left << "/" << gains.right;
            ASSERT_EQ(fused_vector, separate) << count << " samples, gains " << gains.left << "/" << gains.right;
        }
        const auto other = random_samples(count, 99);
        auto a = source;
        auto b = source;
        plain.add(a, other);
        vector.add(b, other);
        ASSERT_EQ(a, b) << count << " samples";
    }
}

TEST(MixArithmetic, MultiplyAndAddSaturate) {
    std::vector<std::int16_t> frames{32767, -32768, 1000, -1000};
    // A gain of 128 is unity, so 256 doubles each sample. Full-scale samples stay at the limits
    // instead of wrapping.
    mixing::plain_routines().multiply(frames, {256, 256});
    EXPECT_EQ(frames, (std::vector<std::int16_t>{32767, -32768, 2000, -2000}));
    std::vector<std::int16_t> sum{30000, -30000};
    mixing::plain_routines().add(sum, std::vector<std::int16_t>{10000, -10000});
    EXPECT_EQ(sum, (std::vector<std::int16_t>{32767, -32768}));
}

TEST(MixArithmetic, RampStepsFromTheOldGainsTowardsTheNew) {
    std::vector<std::int16_t> frames(8, 1280);  // four frames
    // Frame 1 has left gain 128·1/4 = 32, so 1280·32/128 = 320, and right gain 128 − 32 = 96,
    // giving 960.
    mixing::ramp(frames, {0, 128}, {128, 0});
    // g = (b - a) x i / 4 + a for frames 0..3.
    EXPECT_EQ(frames, (std::vector<std::int16_t>{0, 1280, 320, 960, 640, 640, 960, 320}));
}

TEST(MixArithmetic, TwentyFourBitExpansion) {
    struct Case {
        std::int16_t sample;
        std::array<std::uint8_t, 3> bytes;
    };
    const Case cases[] = {{0, {0, 0, 0}},          {32767, {0xFF, 0xFF, 0x7F}}, {-32768, {0, 0, 0x80}},
                          {-1, {0, 0xFF, 0xFF}},   {1, {0, 1, 0}},              {256, {2, 0, 1}}};
    std::vector<std::byte> bytes(std::size(cases) * 3);
    // The 16-bit samples are packed at a 2-byte stride at the front of a buffer sized for three
    // bytes each, so the expansion works in place.
    for (std::size_t i = 0; i < std::size(cases); ++i) std::memcpy(bytes.data() + 2 * i, &cases[i].sample, 2);
    mixing::expand_to_24_bits(bytes, std::size(cases));
    // In these cases 32767 becomes 0x7FFFFF and −32768 becomes 0x800000. Each sample fills the top
    // two bytes, and only positive samples put anything in the low byte.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(std::to_integer<int>(bytes[3 * i + b]), cases[i].bytes[b]) << cases[i].sample << " byte " << b;
}

TEST(KernelGains, BalancesFollowThePanTable) {
    struct Case {
        int element_balance;
        unsigned track_balance;
        StereoGains expected;
    };
    const Case cases[] = {
        {64, 64, {94, 94}},    {65, 65, {94, 94}},  // both centre entries are 110/110
        {0, 0, {128, 0}},      {1, 1, {128, 0}},    // both full left
        {128, 128, {0, 128}},  {64, 0, {110, 0}},
        {200, 300, {0, 128}},  // out-of-range values stay inside the table
    };
    // The cases fit gains equal to the element's table entry times the track's entry, shifted
    // right by 7. Centre and centre gives 110·110 >> 7 = 94, and centre with full left gives
    // 110·128 >> 7 = 110 on the left.
    for (const Case& c : cases)
        EXPECT_EQ(kernel::element_gains(128, c.element_balance, c.track_balance, 128, 256), c.expected)
            << c.element_balance << "/" << c.track_balance;
}

TEST(KernelGains, VolumeClampAndTrim) {
    // Level below 128 scales; above 127 after panning becomes 128; the trim
    // then multiplies by gain / 256.
    EXPECT_EQ(kernel::element_gains(128, 0, 0, 64, 256), (StereoGains{64, 0}));
    EXPECT_EQ(kernel::element_gains(255, 0, 0, 128, 256), (StereoGains{128, 0}));
    EXPECT_EQ(kernel::element_gains(128, 0, 0, 128, 511), (StereoGains{255, 0}));
    // A negative element level gives silence on both sides.
    EXPECT_EQ(kernel::element_gains(-5, 64, 64, 128, 256), (StereoGains{0, 0}));
}

TEST(KernelEnvelope, FourPointEnvelope) {
    const std::array<std::uint32_t, 4> times{100, 200, 300, 400};
    const std::array<std::uint8_t, 4> levels{0, 128, 128, 28};
    struct Case {
        std::uint32_t time;
        std::int32_t expected;
    };
    // Values follow straight lines between points and truncate. At 199 the value is 128·99/100 =
    // 126.7, so 126. At 350 it is 128 − 100·50/100 = 78. Before the first point the first slope
    // carries on, so 50 gives −64.
    for (const Case& c : {Case{100, 0}, Case{150, 64}, Case{199, 126}, Case{200, 128}, Case{250, 128},
                          Case{350, 78}, Case{400, 28}, Case{50, -64}})
        EXPECT_EQ(kernel::envelope_value(times, levels, c.time), c.expected) << c.time;
    // Points on top of each other give no slope to divide by.
    EXPECT_EQ(kernel::envelope_value({100, 100, 100, 100}, {10, 20, 30, 40}, 150), 40);
}

// Frames of any size (work frames, or a stored file's 8-bit mono or 24-bit
// frames) are copied whole.
TEST(KernelSpeed, FramesAreRepeatedOrDropped) {
    struct Case {
        std::uint32_t a, b;
        std::vector<std::uint8_t> expected;  // source frame of each output frame
    };
    // Output frame count is input·b/a. With 2/1 every other frame is dropped, with 1/2 every frame
    // is doubled, and 3/2 keeps frames 0, 1, 3 and 4 of six.
    const Case cases[] = {{2, 1, {0, 2, 4}}, {1, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}}, {3, 2, {0, 1, 3, 4}}};
    for (const std::size_t frame_bytes : {4u, 1u, 3u}) {
        for (const Case& c : cases) {
            kernel::SpeedChange speed;
            ASSERT_TRUE(speed.set(true, c.a, c.b));
            std::vector<std::byte> buffer(64);
            // Each byte holds its frame's index, so the output shows which source frame every
            // output frame came from.
            for (std::size_t i = 0; i < 6 * frame_bytes; ++i) buffer[i] = std::byte(i / frame_bytes);
            std::vector<std::byte> scratch(64);
            ASSERT_EQ(speed.output_frames(6), c.expected.size());
            ASSERT_EQ(speed.apply(buffer, static_cast<std::uint32_t>(6 * frame_bytes), frame_bytes, scratch),
                      c.expected.size() * frame_bytes);
            for (std::size_t i = 0; i < c.expected.size() * frame_bytes; ++i)
                ASSERT_EQ(buffer[i], std::byte(c.expected[i / frame_bytes])) << c.a << "/" << c.b << " byte " << i;
        }
    }
    kernel::SpeedChange speed;
    // A ratio of 1/32 and a zero a are both refused, and set() reports that by returning false.
    EXPECT_FALSE(speed.set(true, 1, 32));
    EXPECT_FALSE(speed.set(true, 0, 1));
}

// A device that takes every buffer and keeps copies of what it was given.
class RecordingDriver : public kernel::PlaybackDriver {
public:
    // The number of buffers the device claims to hold. Lowering it below the default of 10 makes
    // the fill call underrun().
    std::uint32_t queued(std::size_t) const override { return queued_; }
    void underrun() override { ++underruns; }
    bool write(std::size_t port, trv::PlayBuffer& buffer) override {
        auto* data = reinterpret_cast<const std::int16_t*>(buffer.header.data);
        // The header length is in bytes, so it is halved to count 16-bit samples. The loop count
        // is kept for the loop tests.
        written.push_back({port, std::vector<std::int16_t>(data, data + buffer.header.length / 2), buffer.header.loops});
        return true;
    }
    struct Written {
        std::size_t port;
        std::vector<std::int16_t> samples;
        std::uint32_t loops;
    };
    std::vector<Written> written;
    std::uint32_t queued_ = 10;
    int underruns = 0;
};

class PlayBufferTest : public MixTest {
protected:
    void SetUp() override {
        MixTest::SetUp();
        // The kernel is prepared, and a ring of play buffers is made for port 0, before any port
        // is started.
        ASSERT_TRUE(kernel::prepare(engine()));
        auto buffers = trv::make_play_buffers(engine(), 0);
        ASSERT_TRUE(buffers);
        buffers_ = std::move(*buffers);
    }
    void TearDown() override {
        // Voices are closed and the playback state is reset while the buffers still exist. Only
        // then are the buffers released.
        kernel::close_voices(*engine().model.published.latest());
        engine().kernel.playback = {};
        buffers_.clear();
        MixTest::TearDown();
    }
    // Opens a port at from_ms and plays to to_ms, counted in whole 10 ms blocks. For example, 0 to
    // 500 ms gives 50 blocks.
    kernel::PortPlay& start_port(std::size_t port, std::uint32_t from_ms, std::uint32_t to_ms) {
        kernel::PortPlay& p = engine().kernel.playback.ports[port];
        p.open = true;
        p.position = from_ms;
        p.bytes_to_play = (to_ms - from_ms) / 10 * engine().work.block_bytes;
        p.last_gain = 128;
        return p;
    }
    // Fills the ring's buffers in turn. A round only adds samples if the driver received a write
    // on that round, since an underrun writes nothing.
    std::vector<std::int16_t> play_through(RecordingDriver& driver, std::size_t buffers) {
        std::vector<std::int16_t> all;
        for (std::size_t i = 0; i < buffers; ++i) {
            kernel::fill_play_buffer(engine(), driver, 0, *buffers_[i % buffers_.size()]);
            if (driver.written.size() > i) all.insert(all.end(), driver.written[i].samples.begin(), driver.written[i].samples.end());
        }
        return all;
    }
    trv::PlayBuffers buffers_;
};

TEST_F(PlayBufferTest, PlayingGivesTheRenderedBytes) {
    const Frames a = frames_of(44100 / 2, [](std::size_t i, int c) { return static_cast<std::int16_t>((i * 31 + c * 7) % 20000 - 10000); });
    ASSERT_EQ(place(add_sound("a.wav", a), 0, 0), 0);
    ASSERT_EQ(place(add_sound("b.wav", constant(4410 * 2, -7000)), 1, 130), 0);
    const Frames expected = render(0, 500);
    RecordingDriver driver;
    start_port(0, 0, 500);
    // Ten buffers cover 0 to 500 ms, so each buffer holds 50 ms, which is 2205 frames at 44100 Hz.
    EXPECT_EQ(play_through(driver, 10), expected);
}

// Edits between buffers: each buffer plays the mix as it stands when it is
// filled, so the output is the render of the mix before each edit up to the
// edit's buffer, and of the edited mix after it.
TEST_F(PlayBufferTest, EditsWhilePlayingGiveTheRenderOfTheEditedMix) {
    const Frames a = frames_of(44100, [](std::size_t i, int c) { return static_cast<std::int16_t>((i * 31 + c * 7) % 20000 - 10000); });
    const Frames b = frames_of(44100, [](std::size_t i, int c) { return static_cast<std::int16_t>((i * 13 + c * 5) % 9000 - 4500); });
    const std::uint32_t sound_a = add_sound("a.wav", a);
    const std::uint32_t sound_b = add_sound("b.wav", b);
    ASSERT_EQ(place(sound_a, 0, 0), 0);
    ASSERT_EQ(place(sound_b, 1, 30), 0);
    ASSERT_EQ(place(sound_b, 2, 200), 0);
    const std::uint8_t quieter[3] = {128, 90, 128};
    const std::uint8_t track_2_off[3] = {1, 1, 0};
    const std::uint8_t all_on[3] = {1, 1, 1};
    const std::uint8_t automated = 0x04;
    // The automation list lives in a movable memory block: it is filled through a lock and freed
    // once all buffers are filled.
    platform::Handle list = platform::memory::alloc(16);
    {
        platform::memory::Locked events{list};
        const std::uint8_t bytes[16] = {0, 0, 0, 0, 40, 0, 2, 1, 0x58, 0x02, 0, 0, 128, 0, 2, 1};  // track 2: 40, at 600 ms 128
        std::memcpy(events.data(), bytes, sizeof bytes);
    }
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Edit> edits{
        {"move the element of track 1", [&] {
             TrvElemRecord el{};
             trvGetElemInfo(&el, 1);
             el.start += 70;
             el.end += 70;
             trvCalcRealEnd(&el);
             ASSERT_EQ(trvUpdateElemDirect(el, 1, 1), 0);
         }},
        {"switch track 2 off", [&] { trvSetTrackEna(track_2_off, 3); }},
        {"turn track 1 down", [&] { trvSetTrackVol(quieter, 3); }},
        {"switch track 2 on and select its element", [&] {
             trvSetTrackEna(all_on, 3);
             ASSERT_EQ(trvSetElemFlags(trv_flag_real_time | trv_flag_selected, 2), 0);
         }},
        {"automate track 2", [&] { trvSetAuto(nullptr, 1, list, 2, &automated, 1); }},
        {"delete the first element", [&] { ASSERT_EQ(trvDelElem(0), 0); }},
        {"add it again later", [&] { ASSERT_EQ(place(sound_a, 0, 520), 0); }},
    };
    constexpr std::size_t buffers = 20, frames_per_buffer = 2205;
    Frames expected;
    RecordingDriver driver;
    start_port(0, 0, 1000);
    for (std::size_t buffer = 0; buffer < buffers; ++buffer) {
        // Edits land before buffers 2, 4 and so on through 14, one per even buffer, so each edit
        // is followed by two buffers played from it.
        if (buffer >= 2 && buffer % 2 == 0 && buffer / 2 - 1 < edits.size()) {
            SCOPED_TRACE(edits[buffer / 2 - 1].what);
            edits[buffer / 2 - 1].apply();
        }
        const auto from = static_cast<std::uint32_t>(buffer * 50);
        // Each 50 ms span is rendered right after any edit and right before its buffer is filled,
        // so the expectation sees the mix the fill sees.
        const Frames now = render(from, from + 50);
        expected.insert(expected.end(), now.begin(), now.end());
        kernel::fill_play_buffer(engine(), driver, 0, *buffers_[buffer % buffers_.size()]);
    }
    platform::memory::free(list);
    std::vector<std::int16_t> played;
    for (const auto& written : driver.written) played.insert(played.end(), written.samples.begin(), written.samples.end());
    ASSERT_EQ(played.size(), buffers * frames_per_buffer * 2);
    for (std::size_t buffer = 0; buffer < buffers; ++buffer) {
        const auto first = static_cast<std::ptrdiff_t>(buffer * frames_per_buffer * 2);
        EXPECT_TRUE(std::equal(played.begin() + first, played.begin() + first + frames_per_buffer * 2,
                               expected.begin() + first))
            << "buffer " << buffer;
    }
}

// Equaliser and send edits between buffers, with renders of the edited mix
// in between as the application may run them. A render starts every filter
// afresh, and so does an edit of a track's equaliser in playback: each edit
// below sets the equaliser of both equalised tracks again, so that the play
// from an edit on is the render of the edited mix from there.
TEST_F(PlayBufferTest, EqualiserAndSendEditsWhilePlayingGiveTheRenderOfTheEditedMix) {
    const Frames a = frames_of(44100, [](std::size_t i, int c) { return static_cast<std::int16_t>((i * 31 + c * 7) % 20000 - 10000); });
    const Frames b = frames_of(44100, [](std::size_t i, int c) { return static_cast<std::int16_t>((i * 13 + c * 5) % 9000 - 4500); });
    ASSERT_EQ(place(add_sound("a.wav", a), 0, 0), 0);
    ASSERT_EQ(place(add_sound("b.wav", b), 1, 30), 0);
    const TrvEqSet bright{{{100, 0, 0}, {3000, 9, 2}, {12000, 6, 0}}};
    const TrvEqSet dull{{{150, 12, 4}, {3000, 0, 0}, {10000, -15, 1}}};
    const TrvEqSet mid{{{300, -6, 7}, {1000, 12, 3}, {16000, 3, 0}}};
    auto equalise = [](const TrvEqSet& zero, const TrvEqSet& one) {
        ASSERT_EQ(trvEq_SetParamSet(0, &zero), 1);
        ASSERT_EQ(trvEq_SetParamSet(1, &one), 1);
    };
    auto send = [](std::uint32_t track, std::uint32_t bus, std::uint8_t level, std::uint8_t pan, std::uint8_t mode) {
        const std::uint8_t fields[3] = {level, pan, mode};
        trvSetAuxAllPars(track, bus, fields);
    };
    struct Edit {
        std::uint32_t at;  // ms, at a buffer's start
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Edit> edits{
        {0, "equalise both tracks; track 0 after its fader to bus 0, track 1 before it to bus 1", [&] {
             equalise(bright, dull);
             ASSERT_EQ(trvSetAuxInfo(1, 100, 2), 0);
             send(0, 0, 100, 20, 1);
             send(1, 1, 128, 64, 0);
         }},
        {200, "new sets; track 1 follows its element's volume; bus 0 at half volume", [&] {
             equalise(mid, bright);
             send(1, 1, 90, 100, 2);
             trvSetAuxVol(0, 64, 256);
         }},
        {450, "track 0 bypassed; bus 1 soloed", [&] {
             trvEq_SetBypass(0, 1);
             equalise(mid, dull);
             trvSetAuxSolo(1);
         }},
        {700, "track 0 equalised again; track 1 silent but sending before its fader; one bus", [&] {
             trvEq_SetBypass(0, 0);
             equalise(dull, mid);
             trvSetAuxSolo(0xFFFF);
             const std::uint8_t volumes[2] = {128, 0};
             trvSetTrackVol(volumes, 2);
             send(1, 0, 128, 0, 0);
             ASSERT_EQ(trvSetAuxInfo(1, 100, 1), 0);
         }},
    };
    constexpr std::uint32_t end = 1000;
    Frames expected;
    RecordingDriver driver;
    start_port(0, 0, end);
    // One track-processing run covers every fill, as in playback. Each render in between starts
    // its own filters afresh.
    kernel::begin_track_processing(engine(), engine().kernel.mixer, *engine().model.published.latest());
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(edits[i].what);
        edits[i].apply();
        // Each edit holds until the next edit's time, or until the end for the last one. The fills
        // for that span follow, one per 50 ms buffer.
        const std::uint32_t to = i + 1 < edits.size() ? edits[i + 1].at : end;
        const Frames now = render(edits[i].at, to);
        expected.insert(expected.end(), now.begin(), now.end());
        for (std::uint32_t ms = edits[i].at; ms < to; ms += 50)
            kernel::fill_play_buffer(engine(), driver, 0, *buffers_[ms / 50 % buffers_.size()]);
    }
    kernel::end_track_processing(engine(), engine().kernel.mixer);
    std::vector<std::int16_t> played;
    for (const auto& written : driver.written) played.insert(played.end(), written.samples.begin(), written.samples.end());
    ASSERT_EQ(played.size(), expected.size());
    constexpr std::size_t buffer_samples = 2205 * 2;
    for (std::size_t first = 0; first < played.size(); first += buffer_samples)
        EXPECT_TRUE(std::equal(played.begin() + static_cast<std::ptrdiff_t>(first),
                               played.begin() + static_cast<std::ptrdiff_t>(first + buffer_samples),
                               expected.begin() + static_cast<std::ptrdiff_t>(first)))
            << "buffer " << first / buffer_samples;
}

TEST_F(PlayBufferTest, LoopEndInsideABufferShortensItAndAddsTheGap) {
    ASSERT_EQ(place(add_sound("a.wav", constant(44100, 1000)), 0, 0), 0);
    RecordingDriver driver;
    start_port(0, 0, 70);
    kernel::Loop& loop = engine().kernel.playback.loop;
    loop.enabled = true;
    loop.start = 0;
    // The loop covers 70 ms. The first buffer plays 5 blocks of 882 samples, and the second plays
    // the remaining 2 blocks before the loop restarts and its loop count becomes 1.
    loop.bytes = 7 * engine().work.block_bytes;
    loop.gap = 0;
    play_through(driver, 2);
    ASSERT_EQ(driver.written.size(), 2u);
    EXPECT_EQ(driver.written[0].samples.size(), 5u * 882);
    EXPECT_EQ(driver.written[0].loops, 0u);
    EXPECT_EQ(driver.written[1].samples.size(), 2u * 882);  // 20 ms, then the loop restarts
    EXPECT_EQ(driver.written[1].loops, 1u);

    // A 400-byte gap is 100 stereo frames, so 200 silent samples follow the 30 ms played from 40
    // ms.
    loop.gap = 100 * 4;
    driver.written.clear();
    start_port(0, 40, 70);
    play_through(driver, 1);
    ASSERT_EQ(driver.written.size(), 1u);
    const auto& samples = driver.written[0].samples;
    ASSERT_EQ(samples.size(), 3u * 882 + 200);
    EXPECT_TRUE(std::all_of(samples.end() - 200, samples.end(), [](std::int16_t s) { return s == 0; }));
    EXPECT_NE(samples.front(), 0);
}

// Each repeat of a loop plays its elements afresh, stretched ones too: the
// voices keep their files and stretch states and start them over.
TEST_F(PlayBufferTest, EveryLoopRepeatIsTheRenderOfTheLoop) {
    const Frames a = frames_of(22050, [](std::size_t i, int c) { return static_cast<std::int16_t>((i * 37 + c * 11) % 16000 - 8000); });
    ASSERT_EQ(place(add_sound("a.wav", a), 0, 0, [](TrvElemRecord& el) { el.stretch_ratio = 1400; }), 0);
    ASSERT_EQ(place(add_sound("b.wav", a), 1, 60, [](TrvElemRecord& el) { el.stretch_ratio = 700; }), 0);
    ASSERT_EQ(place(add_sound("c.wav", a), 2, 120), 0);
    const Frames once = render(0, 200);
    RecordingDriver driver;
    start_port(0, 0, 200);
    // The loop is 20 blocks, or 200 ms. Twelve 50 ms buffers therefore play it exactly three
    // times.
    engine().kernel.playback.loop = {true, 0, 20u * engine().work.block_bytes, 0};
    const std::vector<std::int16_t> played = play_through(driver, 12);
    ASSERT_EQ(played.size(), 3 * once.size());
    for (std::size_t repeat = 0; repeat < 3; ++repeat)
        EXPECT_TRUE(std::equal(once.begin(), once.end(), played.begin() + static_cast<std::ptrdiff_t>(repeat * once.size())))
            << "repeat " << repeat;
}

// A gap longer than the rest of the loop's last buffer goes on in the next
// buffers: all of it is heard before the loop plays again.
TEST_F(PlayBufferTest, ALongLoopGapIsPlayedWhole) {
    ASSERT_EQ(place(add_sound("a.wav", constant(44100, 1000)), 0, 0), 0);
    RecordingDriver driver;
    start_port(0, 0, 70);
    kernel::Loop& loop = engine().kernel.playback.loop;
    constexpr std::size_t gap_frames = 4410 * 3 / 2;  // 150 ms
    loop = {true, 0, 7u * engine().work.block_bytes, gap_frames * 4};
    std::vector<std::int16_t> played;
    for (std::size_t i = 0; i < 8; ++i) {
        kernel::fill_play_buffer(engine(), driver, 0, *buffers_[i % buffers_.size()]);
        played.insert(played.end(), driver.written[i].samples.begin(), driver.written[i].samples.end());
    }
    const auto first_silent = std::find(played.begin(), played.end(), std::int16_t{0});
    // Seven 10 ms blocks of sound play first. The sound is 1000·94 >> 7 = 734, which is never
    // zero, so the first zero marks the start of the gap.
    ASSERT_EQ(first_silent - played.begin(), 7 * 441 * 2);
    const auto sound_again = std::find_if(first_silent, played.end(), [](std::int16_t s) { return s != 0; });
    ASSERT_NE(sound_again, played.end());
    EXPECT_EQ(static_cast<std::size_t>(sound_again - first_silent), gap_frames * 2);
}

TEST_F(PlayBufferTest, UnderrunStopsInsteadOfFilling) {
    ASSERT_EQ(place(add_sound("a.wav", constant(4410, 1000)), 0, 0), 0);
    RecordingDriver driver;
    // With only two buffers queued, the fill reports an underrun and writes nothing. Once
    // prefilling is set, the same queue level fills normally.
    driver.queued_ = 2;
    start_port(0, 0, 100);
    play_through(driver, 1);
    EXPECT_EQ(driver.underruns, 1);
    EXPECT_TRUE(driver.written.empty());
    engine().kernel.playback.prefilling = true;
    play_through(driver, 1);
    EXPECT_EQ(driver.underruns, 1);
    EXPECT_EQ(driver.written.size(), 1u);
}

TEST_F(PlayBufferTest, AudioPortSyncWaitsForEveryOpenPort) {
    ASSERT_EQ(place(add_sound("a.wav", constant(4410, 1000)), 0, 0), 0);
    ASSERT_EQ(place(add_sound("b.wav", constant(4410, 2000)), 1, 0), 0);
    std::array<std::uint8_t, 2> map{0, 1};
    trvSetTrackMap(map.data(), 2);
    // With sync on, port 0's buffers are held back until port 1 has filled too. Then both are
    // written in port order.
    trvSetAudioPortSync(1);
    auto second = trv::make_play_buffers(engine(), 1);
    ASSERT_TRUE(second);
    RecordingDriver driver;
    start_port(0, 0, 100);
    start_port(1, 0, 100);
    kernel::fill_play_buffer(engine(), driver, 0, *buffers_[0]);
    kernel::fill_play_buffer(engine(), driver, 0, *buffers_[1]);
    EXPECT_TRUE(driver.written.empty());
    kernel::fill_play_buffer(engine(), driver, 1, *(*second)[0]);
    ASSERT_EQ(driver.written.size(), 2u);
    EXPECT_EQ(driver.written[0].port, 0u);
    EXPECT_EQ(driver.written[1].port, 1u);
    // Each track plays through the centre pan gain of 94, so its first sample is the constant
    // times 94, shifted right by 7.
    EXPECT_EQ(driver.written[0].samples[0], 1000 * 94 >> 7);
    EXPECT_EQ(driver.written[1].samples[0], 2000 * 94 >> 7);
}

TEST_F(PlayBufferTest, MetersListTheTracksThatSounded) {
    ASSERT_EQ(place(add_sound("a.wav", constant(4410, 1000)), 3, 0), 0);
    ASSERT_EQ(place(add_sound("b.wav", constant(4410, -3000)), 7, 0), 0);
    // Track 7 is placed in group 2, so its peak also shows up in that group's meters.
    trvSetTrackGroup(7, 2);
    RecordingDriver driver;
    start_port(0, 0, 100);
    trv::PlayBuffer& buffer = *buffers_[0];
    kernel::fill_play_buffer(engine(), driver, 0, buffer);
    const TrvBufferLevels& levels = buffer.levels;
    ASSERT_EQ(+levels.track_count, 2);
    EXPECT_EQ(+levels.track_number[0], 3);
    EXPECT_EQ(+levels.track_number[1], 7);
    // −3000·94 >> 7 floors to −2204, and the meters hold the magnitude. Track 3 adds 734, so the
    // left mix peak is |734 − 2204| = 1470.
    EXPECT_EQ(+levels.track_peak[1], 2204);
    EXPECT_EQ(+levels.group_peaks[2][0], 2204);
    EXPECT_EQ(+levels.peak_left, 1470);  // 734 - 2204
    // The next round hands these meters over to the port.
    kernel::fill_play_buffer(engine(), driver, 0, buffer);
    const TrvCurLevels& current = engine().kernel.playback.ports[0].current_levels;
    EXPECT_EQ(+current.peak, 1470);
    EXPECT_EQ(+current.track_count, 2);
}

}  // namespace
