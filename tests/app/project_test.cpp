// The project applied to the program, the engine and the effects host, and
// captured back for saving: the real engine with the real effect plug-ins.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <variant>

#include "app_fixture.h"
#include "core/byte_io.h"
#include "core/effect_chains.h"
#include "core/project.h"
#include "platform/profile.h"
#include "platform/windows.h"
#include "trvfx32.h"
#include "trvmix32.h"

namespace {

using core::EffectChain;
using core::ProjectFile;

// Each test runs against the real engine. The config directory is set to the test folder, FXPATH
// is set to the built plug-ins, and trvOpen is given a window whose procedure only returns 0. At
// least two effects are required, and the chains captured right after opening stand for a new
// project.
class ProjectTest : public app_test::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        ::setenv("MOVANE_CONFIG_DIR", folder.c_str(), 1);
        // FXPATH holds the binary folder followed by a trailing slash.
        ASSERT_TRUE(platform::profile::write_string(platform::profile::win_ini(), "TRVFX", "FXPATH",
                                                    std::string(TRV_BIN_DIR) + "/"));
        window_ = platform::windows::create([](auto, auto, auto, auto) { return platform::windows::LParam{0}; });
        TrvOpenRecord record{};
        record.language = 'E';
        ASSERT_EQ(trvOpen(window_, &record, 1, 4), 0);
        ASSERT_GE(trvFXGetNumber(), 2);
        defaults_ = core::capture_effect_chains();
    }
    void TearDown() override {
        // The engine is closed before its window is destroyed, and then the rest of the setup is
        // undone in reverse order.
        trvClose();
        platform::windows::destroy(window_);
        ::unsetenv("MOVANE_CONFIG_DIR");
        FolderTest::TearDown();
    }

    // A missing effect fails the test, but the lookup returns slot 0 so the caller can carry on.
    std::uint32_t slot(std::string_view name) const {
        auto found = core::effect_slot(name);
        EXPECT_TRUE(found) << name;
        return found.value_or(0);
    }

    // Reverberator then Stereo Delay on track 3, after the fader, with the
    // reverberator's first setting of its first instance changed.
    void build_chain() {
        const std::uint32_t reverb = slot("Reverberator");
        const std::uint32_t delay = slot("Stereo Delay");
        // Starts from the defaults, so only the one changed setting differs from them.
        std::vector<EffectChain> chains = defaults_;
        std::vector<std::byte>& settings = chains[reverb].settings;
        constexpr std::size_t first_value = 2 + 16 + 4;
        // The settings must hold at least 24 bytes for the byte at offset 22 to be changed.
        ASSERT_GT(settings.size(), first_value + 1);
        // XOR with 1 changes the byte whatever it held; for example, 0x40 becomes 0x41.
        settings[first_value] = static_cast<std::byte>(std::to_integer<int>(settings[first_value]) ^ 1);
        // The changed settings are applied to the host before the two effects are connected to
        // track 3.
        core::apply_effect_chains(chains);
        ASSERT_GE(trvFXConnect(3, reverb), 0);
        ASSERT_GE(trvFXConnect(3, delay), 0);
        // 255 marks a slot outside the chain, so track 3 runs the reverb first and the delay
        // second.
        std::array<std::uint8_t, 16> order{};
        order.fill(255);
        order[reverb] = 0;
        order[delay] = 1;
        trvFXSetTrackOrder(3, order.data());
        trvFXSetTrackStatus(reverb, 3, 1);
        trvFXSetTrackStatus(delay, 3, 1);
    }

    core::Project project_;
    core::TrackSettings tracks_ = core::TrackSettings::defaults();
    core::MixerLayout mixer_;
    std::vector<EffectChain> defaults_;
    platform::windows::Hwnd window_ = 0;
};

// Only one.KVM is created; the second mix lies in a folder named gone that is never made. The
// markers are added out of position order.
core::Project two_mixes(const std::filesystem::path& folder) {
    core::Project p;
    std::ofstream(folder / "one.KVM") << "mix";
    p.mixes = {{(folder / "one.KVM").string(), "the first", {{0, 128, 3, 1}, {2000, 40, 3, 2}}},
               {(folder / "gone" / "two.KVM").string(), "on a disk not there", {{500, 64, 0, 1}}}};
    p.add_marker({"bridge", 2, 61000, "after the solo"});
    p.add_marker({"intro", 1, 0, ""});
    p.comment = "session";
    p.musical = core::MusicalSettings{96, 3, 8, 2, 1, 3600000, 6};
    p.kept = {{0x58465841, {std::byte{1}, std::byte{2}}}};
    return p;
}

TEST_F(ProjectTest, AppliedProjectIsCapturedAsItWas) {
    build_chain();
    core::TrackSettings tracks = core::TrackSettings::defaults();
    tracks.names[3] = "Voice";
    tracks.volume[3] = 90;
    tracks.balance[3] = 20;
    tracks.port[4] = 1;
    tracks.enabled[5] = 0;
    core::MixerLayout mixer;
    mixer.strip_tracks = {3, 0};
    mixer.groups[1][3] = core::MixerLayout::member;
    const ProjectFile saved = core::capture_project(two_mixes(folder), tracks, mixer);
    // The flipped setting byte makes the saved chains differ from the defaults.
    EXPECT_NE(saved.effect_chains, core::format_effect_chains(defaults_));

    // Back to a new project, then the saved one applied.
    core::apply_effect_chains(defaults_);
    // Disconnects every effect from track 3, so any connection seen afterwards can only come from
    // the applied project.
    for (std::uint32_t fx = 0; fx < static_cast<std::uint32_t>(trvFXGetNumber()); ++fx) trvFXSetTrackStatus(fx, 3, 0);
    // apply_project returns no error when it succeeds.
    ASSERT_EQ(core::apply_project(saved, {project_, tracks_, mixer_}), std::nullopt);

    // Capturing again must give back exactly what was saved.
    EXPECT_EQ(core::capture_project(project_, tracks_, mixer_), saved);
    EXPECT_EQ(tracks_, tracks);
    EXPECT_EQ(mixer_, mixer);
    EXPECT_EQ(trvFXIsTrackConnected(3, slot("Reverberator")), 1);
    EXPECT_EQ(trvFXIsTrackConnected(3, slot("Stereo Delay")), 1);
    ASSERT_EQ(project_.markers.size(), 2u);
    EXPECT_EQ(project_.markers[0].name, "intro");
    // The mix whose file is not there stays listed, with its automation.
    EXPECT_EQ(core::missing_mixes(project_.mixes), std::vector<std::size_t>{1});
    EXPECT_EQ(project_.mixes[1].events.size(), 1u);
}

TEST_F(ProjectTest, DamagedEffectChainsChangeNothing) {
    build_chain();
    const ProjectFile good = core::capture_project(two_mixes(folder), core::TrackSettings::defaults(), {});
    const auto chains_before = core::capture_effect_chains();

    struct Case {
        const char* what;
        std::function<void(std::vector<std::byte>&)> damage;
    };
    // Byte 0 holds the effect count, the name length is read from byte 2, and the name starts at
    // byte 4; the track count follows the name.
    const std::vector<Case> cases{
        {"more effects than slots", [](auto& b) { b[0] = std::byte{17}; }},
        {"a name of no length", [](auto& b) { b[2] = std::byte{0}; b[3] = std::byte{0}; }},
        {"a name longer than the host's", [](auto& b) { b[2] = std::byte{40}; }},
        {"a name with a zero inside", [](auto& b) { b[5] = std::byte{0}; }},
        {"more than 128 tracks",
         [](auto& b) {
             // The byte just after the first name, at 4 plus the name's length, is set to 129.
             const std::size_t at = 4 + std::to_integer<std::size_t>(b[2]);
             b[at] = std::byte{129};
         }},
        {"cut short", [](auto& b) { b.resize(b.size() - 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFile damaged = good;
        c.damage(*damaged.effect_chains);
        core::Project project;
        core::TrackSettings tracks = core::TrackSettings::defaults();
        core::MixerLayout mixer;
        // The track volume in the file is changed as well, to show that tracks are not applied
        // when the chains are refused.
        damaged.tracks->volume[0] = 3;
        EXPECT_NE(core::apply_project(damaged, {project, tracks, mixer}), std::nullopt);
        // Nothing from the damaged file is applied: the project, the tracks and the host's chains
        // all stay as they were.
        EXPECT_EQ(project, core::Project{});
        EXPECT_EQ(tracks, core::TrackSettings::defaults());
        EXPECT_EQ(core::capture_effect_chains(), chains_before);
    }
}

TEST_F(ProjectTest, MarkersAreKeptInOrderAndRefusedAtSixtyFour) {
    core::Project p;
    for (std::uint32_t i = 0; i < ProjectFile::max_markers; ++i)
        ASSERT_TRUE(p.add_marker({"m", 0, (i * 37) % 64 * 1000, ""}));
    // The 65th marker is refused even though its position comes before most of the others.
    EXPECT_FALSE(p.add_marker({"late", 0, 5, ""}));
    EXPECT_EQ(p.markers.size(), ProjectFile::max_markers);
    EXPECT_TRUE(std::ranges::is_sorted(p.markers, {}, &core::Marker::position));
}

}  // namespace
