// kvmix new: a mix file laid out from the command line, each sound file on a
// track from a time: by default on a track of its own from 0 ms, else where
// the --track and --at given before it say.

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "converted_sounds.h"
#include "mix_building.h"
#include "session.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

// One FILE, and the placement that the options just before it give it.
struct Placement {
    std::string file;
    std::optional<std::uint32_t> at;  // ms; 0 when not given
    std::optional<std::uint16_t> track;
};

constexpr std::array<OptionSpec, 2> new_options{{{"--at", true, true}, {"--track", true, true}}};
constexpr std::string_view words_needed = "MIX.KVM and a sound FILE";

// Each option applies to the file that follows it.
void apply_option(const GivenOption& given, Placement& placement) {
    const bool at = given.name == "--at";
    // A second --at or --track before the same file is refused rather than overriding the first.
    if (at ? placement.at.has_value() : placement.track.has_value())
        refuse(given.name, "given twice for " + placement.file);
    // Tracks are limited to 0 through TrackSettings::count - 1.
    if (at)
        placement.at = time_value(given.name, given.value);
    else
        placement.track = static_cast<std::uint16_t>(number_value(given.name, given.value, 0, TrackSettings::count - 1));
}

// A file without --track goes on the lowest track that no --track names and
// no file before it took.
void assign_free_tracks(std::vector<Placement>& placements) {
    std::set<std::uint16_t> taken;
    // Explicit tracks are collected first, so a file without --track never takes a track that a
    // later file names. With "a.wav --track 0 b.wav c.wav", b gets 0, a gets 1 and c gets 2.
    for (const Placement& p : placements)
        if (p.track) taken.insert(*p.track);
    for (Placement& p : placements) {
        if (p.track) continue;
        std::uint16_t track = 0;
        while (taken.contains(track)) ++track;
        // Reached when every lower number is already taken.
        if (track >= TrackSettings::count) throw BadCommandLine(p.file + ": no free track left; place it with --track");
        p.track = track;
        taken.insert(track);
    }
}

std::vector<Placement> read_placements(const CommandLine& line) {
    // At least MIX.KVM and one FILE are required; the first word is the mix, and the rest are the
    // files, in order.
    const auto& words = line.positional(2, SIZE_MAX, words_needed);
    std::vector<Placement> placements;
    for (auto file = words.begin() + 1; file != words.end(); ++file) placements.push_back({*file, {}, {}});
    for (const GivenOption& given : line.options()) {
        // positional_before counts the positional words before the option. A count of 0 puts the
        // option before MIX.KVM, and words.size() puts it after the last FILE. Any other count
        // places file positional_before - 1: "m.kvm --at 1.5 a.wav" gives 1 and places a.wav.
        if (given.positional_before == 0) refuse(given.name, "give it after MIX.KVM, before the FILE it places");
        if (given.positional_before == words.size()) refuse(given.name, "no FILE after it to place");
        apply_option(given, placements[given.positional_before - 1]);
    }
    assign_free_tracks(placements);
    return placements;
}

std::size_t tracks_used(const std::vector<Placement>& placements) {
    std::set<std::uint16_t> tracks;
    // Every placement has a track once read_placements has run.
    for (const Placement& p : placements) tracks.insert(*p.track);
    return tracks.size();
}

}  // namespace

int new_mix(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, new_options);
    const Console console(line.verbosity());
    const std::string mix = line.positional(2, SIZE_MAX, words_needed)[0];
    const std::vector<Placement> placements = read_placements(line);
    const std::span files(line.positional().begin() + 1, line.positional().end());
    // Checked before the engine starts, so this refusal writes nothing.
    if (output_is_an_input(mix, files)) {
        std::fprintf(stderr, "kvmix: %s: the mix would overwrite one of its sound files\n", mix.c_str());
        return 2;
    }

    catch_interruptions();
    InstalledBridge bridge(std::make_shared<CommandBridge>(console.live()));
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    ConvertedSounds converted(std::filesystem::absolute(mix).parent_path(), console);
    for (const Placement& p : placements) {
        std::uint32_t sound = 0;
        std::int32_t code = register_sound(p.file, sound);
        // A file the engine reports as being of the wrong format goes in through the PCM copy that
        // ConvertedSounds registers instead.
        if (code == trv::err_wave_format) code = converted.register_copy_of(p.file, sound);
        // Checked after each file, so Ctrl-C stops before that file's element is added and before
        // the mix is saved.
        if (int signal = caught_signal()) return interrupted_status(signal);
        if (code) return report_error(p.file, code);
        if (std::int32_t added = trvAddElemDirect(element_of(sound, *p.track, p.at.value_or(0))))
            return report_error(p.file, added);
        console.detail("%s: track %u from %u ms\n", p.file.c_str(), unsigned{*p.track}, p.at.value_or(0));
    }
    if (std::int32_t code = save_mix(mix)) return report_error(mix, code);
    // Reached only after the mix is saved; every earlier return skips it.
    converted.keep();
    console.confirm("%s: %zu files on %zu tracks, %u..%u ms\n", mix.c_str(), placements.size(), tracks_used(placements),
                    trvBegOfTrackPos(), trvEndOfTrackPos());
    return 0;
}

}  // namespace kvmix
