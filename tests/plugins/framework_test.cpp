// The plug-in object behind the entry points: the info block at init, the
// instance reservations, processing, the sample rate, the instance lock, and
// the ten plug-ins' tables.

#include <atomic>
#include <cstring>
#include <thread>

#include "effect_buffers.h"
#include "framework_fixture.h"
#include "fx_settings_files.h"

namespace fxtest {
namespace {

struct PluginTable {
    const fx::PluginDefinition* definition;
    const char* name;
    const char* mark;
    // Value expected in info.tail after init. Rows with 7 leave the host's value alone.
    std::uint32_t tail_after_init;  // the host sets 7 before
    std::size_t parameters;
    std::size_t block_length;
};

TEST(PluginInit, FillsTheInfoBlockAndMatchesTheTables) {
    const PluginTable table[] = {
        {&fx::reverb_plugin, "Reverberator", "REVERBERATOR    ", 1, 8, 276},
        {&fx::equalizer_plugin, "Equalizer", "EQ NEW          ", 7, 11, 372},
        {&fx::bandpass_plugin, "Band Pass Filter", "BAND FILTER     ", 7, 3, 116},
        {&fx::compressor_plugin, "Compressor", "COMPRESSOR      ", 7, 4, 148},
        {&fx::vibrato_plugin, "Vibrato", "VIBRATO         ", 0, 3, 116},
        {&fx::ensemble_plugin, "Stereo Chorus", "STEREO CHORUS   ", 7, 6, 212},
        {&fx::noisegate_plugin, "Noise Gate", "NOISE GATE      ", 7, 3, 116},
        {&fx::tapeecho_plugin, "Multi Echo", "TAPEECHO        ", 1, 23, 756},
        {&fx::stereodelay_plugin, "Stereo Delay", "STEREO DELAY    ", 1, 5, 180},
        {&fx::panmover_plugin, "Auto Pan", "AUTOPAN         ", 0, 4, 148},
    };
    for (const PluginTable& row : table) {
        SCOPED_TRACE(row.name);
        TrvFxInfo info{};
        // Filling the name with 'x' and setting tail to 7 shows which fields init writes and
        // whether the name ends with a terminator.
        std::memset(info.name, 'x', sizeof info.name);
        info.tail = 7;
        info.sample_rate = 44100;
        fx::Plugin plugin(*row.definition, {});
        EXPECT_EQ(plugin.init(&info), 1);
        EXPECT_STREQ(info.name, row.name);
        // The mark is a fixed 16 characters and is compared by size, not as a C string.
        EXPECT_EQ(std::string(info.mark, sizeof info.mark), row.mark);
        EXPECT_EQ(std::uint32_t{info.tail}, row.tail_after_init);
        EXPECT_EQ(row.definition->parameters.size(), row.parameters);
        EXPECT_EQ(fx::settings_block_length(*row.definition), row.block_length);
        EXPECT_EQ(plugin.instance(15)->name, "No Name");
        EXPECT_EQ(plugin.instance(3)->values(), row.definition->load_values());
    }
}

TEST(PluginInit, OnlyReverberatorAndMultiEchoTakeTheirDefaultsAgain) {
    for (const fx::PluginDefinition* definition : all_plugins) {
        SCOPED_TRACE(definition->name);
        LoadedPlugin p(*definition);
        fx::ParamSet changed = definition->load_values();
        // Moves parameter 0 to whichever end of its range differs from its load value, so the
        // change is always visible.
        changed[0] = definition->parameters[0].maximum == changed[0] ? definition->parameters[0].minimum
                                                                      : definition->parameters[0].maximum;
        p.instance(4).set_values(changed);
        p.instance(4).name = "Kept?";
        p.plugin.init(&p.info);
        // defaults_at_init decides whether a second init restores the load values; the name goes
        // back to "No Name" either way.
        EXPECT_EQ(p.instance(4).values(), definition->defaults_at_init ? definition->load_values() : changed);
        EXPECT_EQ(p.instance(4).name, "No Name");
    }
}

TEST(PluginLock, ReservesTheLowestFreeInstanceUntilAllSixteenAreTaken) {
    LoadedPlugin p(fx::compressor_plugin);
    for (std::uint16_t expected = 0; expected < 16; ++expected) {
        p.plugin.lock();
        EXPECT_EQ(p.info.locked_instance, expected);
    }
    p.plugin.lock();
    // With all sixteen reserved, lock reports 0xFFFF.
    EXPECT_EQ(p.info.locked_instance, 0xFFFF);

    p.plugin.reset(9);
    p.plugin.reset(4);
    p.plugin.lock();
    // After 9 and 4 are freed, lock hands out 4 before 9, lowest first.
    EXPECT_EQ(p.info.locked_instance, 4);
    p.plugin.lock();
    EXPECT_EQ(p.info.locked_instance, 9);
}

TEST(PluginReset, StopsTheInstanceAndKeepsItsValues) {
    LoadedPlugin p(fx::vibrato_plugin);
    p.plugin.lock();
    p.instance(0).set_values(std::vector<std::int16_t>{20, 90, 1});
    ASSERT_EQ(p.plugin.start(0), 1);
    p.plugin.reset(0);
    EXPECT_FALSE(p.instance(0).started());
    EXPECT_FALSE(p.plugin.reserved(0));
    // Reset ends the reservation and stops processing but keeps the instance's values.
    EXPECT_EQ(p.instance(0).values(), (fx::ParamSet{20, 90, 1}));
}

TEST(PluginStart, ReverberatorAndAutoPanStartOnlyAReservedInstance) {
    struct Case {
        const fx::PluginDefinition* definition;
        bool starts_unreserved;
    };
    const Case cases[] = {
        {&fx::reverb_plugin, false},   {&fx::panmover_plugin, false}, {&fx::equalizer_plugin, true},
        {&fx::bandpass_plugin, true},  {&fx::compressor_plugin, true}, {&fx::vibrato_plugin, true},
        {&fx::ensemble_plugin, true},  {&fx::noisegate_plugin, true}, {&fx::tapeecho_plugin, true},
        {&fx::stereodelay_plugin, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition->name);
        LoadedPlugin p(*c.definition);
        p.plugin.lock();  // instance 0
        EXPECT_EQ(p.plugin.start(0), 1);
        // Instance 1 was never reserved, so only plug-ins that start unreserved instances succeed
        // here.
        EXPECT_EQ(p.plugin.start(1), c.starts_unreserved ? 1 : 0);
        EXPECT_EQ(p.instance(1).started(), c.starts_unreserved);
        p.plugin.reset(0);
        EXPECT_EQ(p.plugin.start(0), c.starts_unreserved ? 1 : 0) << "after the reservation was given up";
    }
}

TEST(PluginProcess, RunsOnlyWhileStartedAndNotBypassed) {
    struct Case {
        const char* what;
        bool start;
        bool bypass;
        bool changes_buffer;
    };
    const Case cases[] = {
        {"never started", false, false, false},
        {"started", true, false, true},
        {"started and bypassed", true, true, false},
    };
    const Samples input = tone(4410, 440, 44100, 12000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedPlugin p(fx::vibrato_plugin);
        if (c.start) {
            ASSERT_EQ(p.plugin.start(2), 1);
        }
        p.instance(2).set_bypass(c.bypass);
        Samples buffer = input;
        // The length argument is in bytes, two per 16-bit sample.
        p.plugin.fx(2, buffer.data(), static_cast<std::uint32_t>(buffer.size() * 2));
        EXPECT_EQ(buffer != input, c.changes_buffer);
        if (c.start && !c.bypass) {
            fx::Vibrato direct;
            direct.start(fx::vibrato_plugin.load_values(), 44100);
            // Matches a directly driven Vibrato on load values at 44100 Hz, so the plugin adds
            // nothing of its own.
            EXPECT_EQ(buffer, run(direct, input, frame_count(input)));
        }
    }
}

TEST(PluginProcess, IgnoresBadInstancesBuffersAndHalfFrames) {
    LoadedPlugin p(fx::vibrato_plugin);
    ASSERT_EQ(p.plugin.start(0), 1);
    EXPECT_EQ(p.plugin.start(16), 0);
    EXPECT_EQ(p.plugin.start(-1), 0);
    Samples buffer = constant(8, 1000, 1000);
    const Samples original = buffer;
    // Instance 16 is out of range, the buffer is null, and 3 bytes is less than one 4-byte stereo
    // frame; none of these may touch the buffer.
    p.plugin.fx(16, buffer.data(), 32);
    p.plugin.fx(0, nullptr, 32);
    p.plugin.fx(0, buffer.data(), 3);  // less than one frame
    EXPECT_EQ(buffer, original);
}

TEST(PluginFrequency, ANewRateStopsEveryInstanceUntilStartedAgain) {
    struct Case {
        std::uint16_t rate;
        bool still_processing;
    };
    // Reporting the rate already in use keeps instances running; a new rate stops them all.
    for (const Case& c : {Case{44100, true}, Case{48000, false}}) {
        SCOPED_TRACE(c.rate);
        LoadedPlugin p(fx::vibrato_plugin);
        ASSERT_EQ(p.plugin.start(1), 1);
        ASSERT_EQ(p.plugin.start(7), 1);
        p.info.sample_rate = c.rate;
        p.plugin.frequency_changed();
        EXPECT_EQ(p.instance(1).started(), c.still_processing);
        EXPECT_EQ(p.instance(7).started(), c.still_processing);
        EXPECT_EQ(p.plugin.sample_rate(), c.rate);

        const Samples input = tone(2205, 440, 44100, 12000);
        Samples buffer = input;
        p.plugin.fx(7, buffer.data(), static_cast<std::uint32_t>(buffer.size() * 2));
        EXPECT_EQ(buffer != input, c.still_processing);
        // A fresh start at the new rate makes instance 7 process again.
        ASSERT_EQ(p.plugin.start(7), 1);
        p.plugin.fx(7, buffer.data(), static_cast<std::uint32_t>(buffer.size() * 2));
        EXPECT_NE(buffer, input);
    }
}

// The engine processes while the user keeps releasing a knob: every release
// restarts the instance, which replaces its delay lines. Under the address
// sanitizer a buffer processed on freed lines fails here.
TEST(PluginLocking, RestartsNeverPullTheDelayLinesFromARunningBuffer) {
    LoadedPlugin p(fx::stereodelay_plugin);
    ASSERT_EQ(p.plugin.start(0), 1);
    std::atomic<bool> done = false;
    // An engine thread processes instance 0 nonstop while this thread changes the mode and
    // restarts the instance 200 times, with a full stop and start every 50th time.
    std::thread engine([&] {
        Samples buffer = varied(2205, 4);
        while (!done) p.plugin.fx(0, buffer.data(), static_cast<std::uint32_t>(buffer.size() * 2));
    });
    for (int i = 0; i < 200; ++i) {
        p.instance(0).change_value(fx::StereoDelay::mode, i % 3);
        p.plugin.restart(p.instance(0));
        if (i % 50 == 0) p.plugin.stop(0), p.plugin.start(0);
    }
    // The engine thread stops only after every restart has run.
    done = true;
    engine.join();
    EXPECT_TRUE(p.instance(0).started());
}

TEST(DisplayText, FollowsTheKindWithoutOuterBlanks) {
    struct Case {
        const fx::PluginDefinition* definition;
        std::size_t index;
        int value;
        const char* text;
    };
    // Pan values 0 and 128 are shown as the ends, 64 as the centre, and the values between as
    // signed distances from 64; the compressor's ratio is shown in tenths.
    const Case cases[] = {
        {&fx::compressor_plugin, 0, -96, "-96 DB"},
        {&fx::compressor_plugin, 1, 5, "005 MS"},
        {&fx::compressor_plugin, 3, 10, "1.0:1"},
        {&fx::compressor_plugin, 3, 100, "10.0:1"},
        {&fx::stereodelay_plugin, 1, 50, "050 %"},
        {&fx::stereodelay_plugin, 2, 2, "<PAN>"},
        {&fx::tapeecho_plugin, 0, 3, "D 4"},
        {&fx::tapeecho_plugin, 4, 0, "-L-"},
        {&fx::tapeecho_plugin, 4, 1, "-63"},
        {&fx::tapeecho_plugin, 4, 63, "-01"},
        {&fx::tapeecho_plugin, 4, 64, "<|>"},
        {&fx::tapeecho_plugin, 19, 65, "+01"},
        {&fx::tapeecho_plugin, 19, 127, "+63"},
        {&fx::tapeecho_plugin, 19, 128, "-R-"},
        {&fx::bandpass_plugin, 0, 20, "20   HZ"},
        {&fx::equalizer_plugin, 1, -5, "-5 DB"},
        {&fx::equalizer_plugin, 3, 300, "00300HZ"},
        {&fx::equalizer_plugin, 8, 7, "0.3"},
        {&fx::reverb_plugin, 6, 6, "X 06"},
        {&fx::vibrato_plugin, 0, 10, "10 HZ"},
        {&fx::panmover_plugin, 1, 0, "L<->R"},
        {&fx::ensemble_plugin, 2, -9, "-9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx::display_text(c.definition->parameters[c.index], c.value), c.text)
            << c.definition->name << " parameter " << c.index << " value " << c.value;
}

TEST(Definitions, ClampLoadedValuesIntoTheirRanges) {
    const fx::ParamSet loaded{-200, 32767, -5, 5};
    EXPECT_EQ(fx::compressor_plugin.clamped(loaded), (fx::ParamSet{-96, 100, 0, 10}));
    // A set shorter than the definition keeps -3 for the first value, and the missing three come
    // out as 5, 5 and 10.
    EXPECT_EQ(fx::compressor_plugin.clamped(fx::ParamSet{-3}), (fx::ParamSet{-3, 5, 5, 10}));
}

}  // namespace
}  // namespace fxtest
