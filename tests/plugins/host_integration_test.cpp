// The effects host with the ten real plug-ins from the build's bin folder.

#include <algorithm>
#include <array>
#include <memory>

#include "effect_buffers.h"
#include "framework_fixture.h"
#include "host_fixture.h"
#include "platform/files.h"
#include "trvfx32.h"

namespace fxtest {
namespace {

// SetUp points the FXPATH entry of the TRVFX section at the build's bin folder, with a trailing
// slash, before trvFXInit runs, and requires init to return 1. TearDown frees the host after every
// test.
struct RealPluginsTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(platform::profile::write_string(platform::profile::win_ini(), "TRVFX", "FXPATH",
                                                    std::string(TRV_BIN_DIR) + "/"));
        ASSERT_EQ(trvFXInit(0, parent_window, frame_routine, button_routine, text_routine, notify_message, 'E'), 1);
    }
    void TearDown() override { trvFXFree(); }

    // Scans slots 0 to trvFXGetNumber() - 1 by name. An unknown name records a failure but returns
    // slot 0, so the test goes on running rather than aborting.
    static std::uint32_t slot_of(std::string_view name) {
        for (std::int32_t slot = 0; slot < trvFXGetNumber(); ++slot)
            if (name_of(static_cast<std::uint32_t>(slot)) == name) return static_cast<std::uint32_t>(slot);
        ADD_FAILURE() << name << " is not loaded";
        return 0;
    }

    ConfigFolder config;
};

// The loaded names must match this exact order. Each mark is read as 16 bytes and compared as a
// 16-character string, so definition->mark must be exactly 16 characters long, padding included.
TEST_F(RealPluginsTest, AllTenAreLoadedWithTheirNamesAndMarks) {
    EXPECT_EQ(loaded_names(), (std::vector<std::string>{"Band Pass Filter", "Compressor", "Stereo Chorus", "Equalizer",
                                                        "Noise Gate", "Auto Pan", "Reverberator", "Stereo Delay",
                                                        "Multi Echo", "Vibrato"}));
    for (const fx::PluginDefinition* definition : all_plugins) {
        std::array<std::uint8_t, 16> mark{};
        trvFXGetMark(slot_of(definition->name), mark.data());
        EXPECT_EQ(std::string(mark.begin(), mark.end()), definition->mark);
    }
}

// Each of 16 tracks gets the instance numbered like the track. Track 16 gets no_instance and
// trvFXGetSet reports 255 for it. Disconnecting track 5 frees instance 5, which track 16 then
// receives.
TEST_F(RealPluginsTest, TheSeventeenthTrackFindsNoFreeInstance) {
    const std::uint32_t gate = slot_of("Noise Gate");
    for (std::uint32_t track = 0; track < 16; ++track) EXPECT_EQ(trvFXConnect(track, gate), std::int32_t(track));
    EXPECT_EQ(trvFXConnect(16, gate), no_instance);
    EXPECT_EQ(trvFXGetSet(16, gate), 255);
    trvFXDisconnect(5, gate);
    EXPECT_EQ(trvFXConnect(16, gate), 5);
}

// The effects' own classes, started as the plug-ins start them.
std::vector<std::unique_ptr<fx::Effect>> started_directly(std::span<const fx::PluginDefinition* const> chain) {
    std::vector<std::unique_ptr<fx::Effect>> effects;
    for (const fx::PluginDefinition* definition : chain) {
        effects.push_back(definition->create_effect());
        EXPECT_TRUE(effects.back()->start(definition->load_values(), 44100));
    }
    return effects;
}

TEST_F(RealPluginsTest, AChainOfThreeRunsInItsOrder) {
    using Chain = std::array<const fx::PluginDefinition*, 3>;
    const Chain orders[] = {
        {&fx::vibrato_plugin, &fx::stereodelay_plugin, &fx::reverb_plugin},
        {&fx::reverb_plugin, &fx::stereodelay_plugin, &fx::vibrato_plugin},
    };
    const Samples input = varied(20 * host_buffer_frames, 21);
    std::vector<Samples> outputs;
    for (std::uint32_t track = 0; track < 2; ++track) {
        const Chain& chain = orders[track];
        // Indexed by slot: 255 marks a slot not on the track, and every other entry holds that
        // effect's position in the chain.
        std::array<std::uint8_t, 16> positions;
        positions.fill(255);
        for (std::uint8_t position = 0; position < chain.size(); ++position) {
            const std::uint32_t slot = slot_of(chain[position]->name);
            ASSERT_NE(trvFXConnect(track, slot), no_instance);
            positions[slot] = position;
        }
        trvFXSetTrackOrder(track, positions.data());
        ASSERT_EQ(trvFXBegProcess(track), 1);

        Samples through_host = input;
        auto effects = started_directly(chain);
        Samples direct = input;
        // Each step covers host_buffer_frames interleaved stereo frames. The host gets the
        // buffer's byte size, while the direct effects process the same span one after another,
        // carrying their state across steps.
        for (std::size_t at = 0; at < input.size(); at += 2 * host_buffer_frames) {
            const auto buffer = std::span(through_host).subspan(at, 2 * host_buffer_frames);
            EXPECT_EQ(trvFXProcessBuf(track, buffer.data(), static_cast<std::uint32_t>(buffer.size_bytes()), 0, 0), 1);
            for (auto& effect : effects) effect->process(std::span(direct).subspan(at, 2 * host_buffer_frames));
        }
        trvFXEndProcess(track);
        EXPECT_EQ(through_host, direct) << "order " << track;
        outputs.push_back(through_host);
    }
    EXPECT_NE(outputs[0], outputs[1]);
}

// The first call shows the vibrato alters the tone. After trvFXChangeRate(48000), the same input
// comes back unchanged, so the instance begun on track 3 is stopped, not restarted at the new
// rate.
TEST_F(RealPluginsTest, ARateChangeStopsTheInstancesTheHostStarted) {
    const std::uint32_t vibrato = slot_of("Vibrato");
    ASSERT_EQ(trvFXConnect(3, vibrato), 0);
    std::array<std::uint8_t, 16> positions;
    positions.fill(255);
    positions[vibrato] = 0;
    trvFXSetTrackOrder(3, positions.data());
    trvFXBegProcess(3);

    const Samples input = tone(host_buffer_frames, 440, 44100, 12000);
    Samples buffer = input;
    trvFXProcessBuf(3, buffer.data(), static_cast<std::uint32_t>(buffer.size() * 2), 0, 0);
    EXPECT_NE(buffer, input);
    trvFXChangeRate(48000);
    buffer = input;
    trvFXProcessBuf(3, buffer.data(), static_cast<std::uint32_t>(buffer.size() * 2), 0, 0);
    EXPECT_EQ(buffer, input);
    trvFXEndProcess(3);
}

// Save writes the compressor's settings at the file position. After "NEXT" is appended and the
// file rewound, Load must read exactly those bytes and stop, so the next four bytes read are
// "NEXT". The size confirms that the file holds only the 2 + 148 bytes Save wrote plus the
// appended four.
TEST_F(RealPluginsTest, SettingsTravelThroughTheHostsFileHandles) {
    TempFolder folder;
    const platform::Handle file = platform::files::create(folder / "mix");
    ASSERT_NE(file, 0u);
    trvFXSave(slot_of("Compressor"), "mix", file);
    trvFXLoad(slot_of("Stereo Delay"), "mix", file);  // at the end: nothing to read
    platform::files::write(file, std::as_bytes(std::span("NEXT", 4)));
    platform::files::seek(file, 0, platform::files::Origin::Begin);
    trvFXLoad(slot_of("Stereo Delay"), "mix", file);
    std::array<char, 4> next{};
    platform::files::read(file, std::as_writable_bytes(std::span(next)));
    EXPECT_EQ(std::string(next.begin(), next.end()), "NEXT");
    EXPECT_EQ(platform::files::size(file), 2 + 148 + 4);
    platform::files::close(file);
}

}  // namespace
}  // namespace fxtest
