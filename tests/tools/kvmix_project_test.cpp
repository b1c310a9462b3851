// kvmix and a project the program saved: its listing, and its render with
// the project's tracks, effect chains and automation, sample for sample the
// program's render of the same mix.

#include <functional>

#include "core/effect_chains.h"
#include "core/mix_files.h"
#include "core/project.h"
#include "kvmix_fixture.h"
#include "platform/windows.h"
#include "trvfx32.h"
#include "trvmix32.h"

namespace kvmix_test {
namespace {

// The engine with its effects, opened in the test's process as the program
// opens it.
class ProgramEngine {
public:
    // Opens the engine on a new window whose procedure answers 0 to every message. opened_ is true
    // only when trvOpen returned 0, and operator bool reports it so that callers can assert on it.
    ProgramEngine() : window_(platform::windows::create([](auto, auto, auto, auto) { return platform::windows::LParam{0}; })) {
        TrvOpenRecord record{};
        record.language = 'E';
        opened_ = trvOpen(window_, &record, 1, 4) == 0;
    }
    ~ProgramEngine() {
        // The engine is closed only if it opened, but the window is destroyed either way.
        if (opened_) trvClose();
        platform::windows::destroy(window_);
    }
    explicit operator bool() const { return opened_; }

private:
    platform::windows::Hwnd window_;
    bool opened_ = false;
};

// Builds on the KvmixMix fixture. The project saved here names that fixture's mix.KVM as its first
// mix, so render and program_render play the same sounds.
class KvmixProject : public KvmixMix {
protected:
    // The project as the program saves it: a chain on track 0, track 1
    // quieter and to the left, level automation on track 0, a second mix
    // whose file is gone, two markers.
    void save_project() {
        // The engine stays open until write_project. capture_project is given no chain of its own,
        // and the chains connected below are what kvmix info later lists on track 0.
        ProgramEngine engine;
        ASSERT_TRUE(engine);
        const auto reverb = core::effect_slot("Reverberator");
        const auto delay = core::effect_slot("Stereo Delay");
        ASSERT_TRUE(reverb && delay);
        ASSERT_GE(trvFXConnect(0, *reverb), 0);
        ASSERT_GE(trvFXConnect(0, *delay), 0);
        // One entry per effect slot: Reverberator takes place 0 and Stereo Delay place 1 on track
        // 0, the order the listing shows. Every other slot stays 255.
        std::array<std::uint8_t, 16> order{};
        order.fill(255);
        order[*reverb] = 0;
        order[*delay] = 1;
        trvFXSetTrackOrder(0, order.data());
        // Only track 1 differs from the defaults, so the listing shows "Voice" and "70" and leaves
        // default tracks such as Track 003 out.
        core::TrackSettings tracks = core::TrackSettings::defaults();
        tracks.names[1] = "Voice";
        tracks.volume[1] = 70;
        tracks.balance[1] = 20;
        core::Project project;
        // The first mix carries three automation events, the count the JSON listing reports.
        // gone.KVM is never written, so it is listed as missing, and rendering it fails naming the
        // file.
        project.mixes = {{path("mix.KVM").string(), "first take", {{0, 128, 0, 1}, {150, 30, 0, 1}, {200, 100, 1, 2}}},
                         {path("gone.KVM").string(), "", {}}};
        // The chorus marker's 250 is the position_ms the JSON listing shows.
        project.add_marker({"chorus", 2, 250, "louder"});
        project.add_marker({"intro", 0, 0, ""});
        ASSERT_TRUE(core::write_project(path("song.KVP"), core::capture_project(project, tracks, {}), false));
    }

    // The program's render of the project's first mix: the project read and
    // applied, the mix opened and its automation handed to the engine.
    Wave program_render() {
        ProgramEngine engine;
        // EXPECT is used rather than ASSERT throughout, because gtest's ASSERT macros return from
        // the function, which only compiles in functions returning void.
        EXPECT_TRUE(engine);
        auto read = core::read_project(path("song.KVP"));
        EXPECT_TRUE(std::holds_alternative<core::ProjectFile>(read));
        // std::get throws if the read gave anything but a ProjectFile, so a failed read ends the
        // test here.
        const auto& file = std::get<core::ProjectFile>(read);
        core::Project project;
        core::TrackSettings tracks = core::TrackSettings::defaults();
        core::MixerLayout mixer;
        // apply_project answers nullopt when it succeeds, filling project, tracks and mixer from
        // the file.
        EXPECT_EQ(core::apply_project(file, {project, tracks, mixer}), std::nullopt);
        EXPECT_EQ(core::load_mix(project.mixes[0].path, 128, [](const std::string&) { return std::nullopt; }), 0);
        core::install_automation(nullptr, project.mixes[0].events, true);
        const fs::path out = path("program.wav");
        // Renders from position 0 to the end of the track into program.wav.
        EXPECT_EQ(trvRemixSelBetweenPos(out.c_str(), 0, trvEndOfTrackPos(), 0xFFFF), 0);
        // A failed read yields an empty Wave, which the test's non-empty check then catches.
        return read_wave(out).value_or(Wave{});
    }
};

// save_project must come first, because both program_render and kvmix read song.KVP. Being equal
// to the program's render and unlike the dry one shows that the project's chains, levels and
// automation were applied.
TEST_F(KvmixProject, RendersTheMixAsTheProgramDoes) {
    save_project();
    const Wave dry = render({});
    const Wave program = program_render();
    Outcome run = kvmix({"render", "song.KVP", "-o", "project.wav"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto rendered = read_wave(path("project.wav"));
    ASSERT_TRUE(rendered);
    EXPECT_FALSE(program.data.empty());
    EXPECT_EQ(rendered->data, program.data);
    EXPECT_NE(rendered->data, dry.data);
}

TEST_F(KvmixProject, InfoListsMixesTracksChainsAndMarkers) {
    save_project();
    Outcome text = kvmix({"info", "song.KVP"});
    ASSERT_EQ(text.status, 0) << describe(text);
    for (const std::string line : {"2 mixes, 2 markers", "first take", "missing", "Voice", "70",
                                   "track 0: Reverberator, Stereo Delay", "chorus", "louder"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    EXPECT_EQ(text.out.find("Track 003"), std::string::npos) << "a track at its defaults is left out";

    // The JSON form carries the same facts, giving the missing file and the event count as fields.
    Outcome json = kvmix({"info", "song.KVP", "--json"});
    ASSERT_EQ(json.status, 0) << describe(json);
    for (const std::string part : {"\"missing\":true", "\"automation_events\":3", "\"name\":\"Voice\"",
                                   "\"effects\":[\"Reverberator\",\"Stereo Delay\"]", "\"position_ms\":250"})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
}

// bad.KVP is plain text, so reading it fails. A mix number past the end or a mix whose file is
// gone gives status 1. --mix on a .KVM file or --effect with a project are command-line errors
// with status 2.
TEST_F(KvmixProject, WrongMixesAndDamagedFilesAreRefused) {
    save_project();
    std::ofstream(path("bad.KVP")) << "not a project at all";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{"render", "song.KVP", "--mix", "3", "-o", "o.wav"}, 1, "the project has no mix 3 (it lists 2)"},
             {{"render", "song.KVP", "--mix", "2", "-o", "o.wav"}, 1, "gone.KVM"},
             {{"render", "mix.KVM", "--mix", "1", "-o", "o.wav"}, 2, "--mix: only with a project file"},
             {{"render", "song.KVP", "--effect", "Vibrato", "-o", "o.wav"}, 2, "--effect: not with a project"},
             {{"info", "bad.KVP"}, 1, "bad.KVP: "},
         }) {
        Outcome run = kvmix(c.arguments);
        EXPECT_EQ(run.status, c.status) << describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << describe(run);
    }
}

}  // namespace
}  // namespace kvmix_test
