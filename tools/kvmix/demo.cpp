// kvmix demo: four synthesised instruments, a mix of them over four tracks
// with envelopes, balances, a time-stretched element and effect chains,
// saved as demo.KVM and rendered into demo.wav.

#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "console.h"
#include "demo_synth.h"
#include "mix_building.h"
#include "session.h"
#include "trvmix32.h"
#include "wave_file.h"

namespace kvmix {
namespace {

namespace fs = std::filesystem;

// Every instrument file is written as two-channel 16-bit PCM at synth::rate.
constexpr std::uint16_t stereo = 2;
// to_pcm16 scales each loop so its loudest sample reaches 0.45 of full scale.
constexpr double instrument_peak = 0.45;

// One synthesised loop: the file it is written to, the function that makes it, and its track's
// volume and balance.
struct Instrument {
    std::string_view file;
    synth::Buffer (*make)();
    std::uint8_t volume;
    std::uint8_t balance;
    std::vector<std::string_view> effects;  // the track's chain, in order
};

// Instrument i plays on track i.
const std::array<Instrument, 4> instruments{{
    {"drums.wav", synth::drums, 120, 64, {}},
    {"bass.wav", synth::bass, 112, 54, {}},
    {"pad.wav", synth::pad, 96, 40, {"Reverberator"}},
    {"lead.wav", synth::lead, 104, 88, {"Stereo Delay", "Reverberator"}},
}};
// The values match the order of instruments, so a Track indexes both instruments and the sounds
// array.
enum Track : std::uint16_t { drums_track, bass_track, pad_track, lead_track };

// Element start times in ms: the second loop starts at 8000 and the outro chord at 16000, after
// both loops.
constexpr std::uint32_t second_loop = synth::loop_ms;
constexpr std::uint32_t outro = 2 * synth::loop_ms;
constexpr std::uint32_t outro_bar_ms = 2000;
constexpr std::uint16_t outro_stretch = 1500;  // the first bar's chord, held half as long again

// Writes the four loops into the folder and stops at the first one that cannot be written.
bool write_instruments(const fs::path& folder, const Console& console) {
    for (const Instrument& instrument : instruments) {
        const fs::path file = folder / instrument.file;
        if (!write_wave(file, synth::rate, stereo, synth::to_pcm16(instrument.make(), instrument_peak))) {
            std::fprintf(stderr, "kvmix: %s: cannot be written\n", file.c_str());
            return false;
        }
        console.confirm("%s  %u ms\n", file.c_str(), synth::loop_ms);
    }
    return true;
}

void apply_track_settings() {
    TrackSettings tracks = TrackSettings::defaults();
    // Only the first four tracks are changed; the rest keep what TrackSettings::defaults gave.
    for (std::size_t track = 0; track < instruments.size(); ++track) {
        tracks.volume[track] = instruments[track].volume;
        tracks.balance[track] = instruments[track].balance;
    }
    tracks.apply();
}

// Copies the four values into an element's level array, e.g. {0, 96, 128, 128} for the pad's
// fade-in.
void set_levels(std::uint8_t (&levels)[4], std::array<std::uint8_t, 4> values) {
    std::copy(values.begin(), values.end(), levels);
}

// The song: drums and bass twice, the pad fading in and ending on a held,
// stretched chord, the lead over the second loop moving from left to right.
std::vector<TrvElemRecord> arrangement(const std::array<std::uint32_t, 4>& sounds) {
    std::vector<TrvElemRecord> elements;
    // Drums and bass each get two elements, at 0 and at 8000 ms.
    for (Track track : {drums_track, bass_track})
        for (std::uint32_t start : {0u, second_loop}) elements.push_back(element_of(sounds[track], track, start));

    TrvElemRecord pad_fading_in = element_of(sounds[pad_track], pad_track, 0);
    set_levels(pad_fading_in.volume_level, {0, 96, 128, 128});
    elements.push_back(pad_fading_in);
    elements.push_back(element_of(sounds[pad_track], pad_track, second_loop));

    // The outro element uses the pad's first outro_bar_ms (2000 ms), and stretch_ratio 1500 holds
    // it half as long again while its volume falls from 128 to 0.
    TrvElemRecord held_chord = element_of(sounds[pad_track], pad_track, outro);
    use_stretch_of_sound(held_chord, 0, outro_bar_ms);
    held_chord.stretch_ratio = outro_stretch;
    set_levels(held_chord.volume_level, {128, 112, 64, 0});
    elements.push_back(held_chord);

    TrvElemRecord lead = element_of(sounds[lead_track], lead_track, second_loop);
    // Pan levels rise from 24 to 104, carrying the lead from left toward right.
    set_levels(lead.pan_level, {24, 48, 80, 104});
    elements.push_back(lead);
    return elements;
}

// Effects that are not loaded are left out with a note.
void connect_effects(const Console& console) {
    // Builds each track's chain from its listed names in order and skips the names effect_slot
    // cannot find.
    for (std::uint16_t track = 0; track < instruments.size(); ++track) {
        std::vector<std::uint32_t> chain;
        std::string names;
        for (std::string_view name : instruments[track].effects) {
            if (auto slot = effect_slot(name)) {
                chain.push_back(*slot);
                names += (names.empty() ? "" : ", ") + std::string(name);
            } else {
                std::fprintf(stderr, "kvmix: effect \"%.*s\" is not loaded; track %u plays without it\n",
                             static_cast<int>(name.size()), name.data(), unsigned{track});
            }
        }
        // A track with no loaded effect gets no chain, and the confirmation lists only the names
        // that were found.
        if (!chain.empty() && put_chain_on_track(track, chain))
            console.confirm("  track %u effects: %s\n", unsigned{track}, names.c_str());
    }
}

int build_and_render(const fs::path& folder, const Console& console) {
    std::array<std::uint32_t, 4> sounds{};
    // Any sound the engine refuses stops the demo with its code reported; no element has been
    // added by then.
    for (std::size_t i = 0; i < instruments.size(); ++i)
        if (std::int32_t code = register_sound(folder / instruments[i].file, sounds[i]))
            return report_error((folder / instruments[i].file).string(), code);
    apply_track_settings();
    for (const TrvElemRecord& element : arrangement(sounds))
        if (std::int32_t code = trvAddElemDirect(element)) return report_error("demo element", code);

    const fs::path mix = folder / "demo.KVM";
    if (std::int32_t code = save_mix(mix)) return report_error(mix.string(), code);
    console.confirm("%s  %zu sounds, %d elements on %zu tracks, %u..%u ms\n", mix.c_str(), instruments.size(),
                trvGetElemNumb(), instruments.size(), trvBegOfTrackPos(), trvEndOfTrackPos());
    connect_effects(console);

    const fs::path render = folder / "demo.wav";
    // trvRemix renders the mix, then save_rendered_mix writes it as 16-bit at synth::rate; either
    // failure is reported against demo.wav.
    if (std::int32_t code = trvRemix(0)) return report_error(render.string(), code);
    if (std::int32_t code = save_rendered_mix(render, synth::rate, 16, false))
        return report_error(render.string(), code);
    console.confirm("%s  %u ms, 16-bit stereo, %u Hz\n", render.c_str(), trvEndOfTrackPos(), synth::rate);
    return 0;
}

}  // namespace

int demo(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, {});
    // There are no options; exactly one positional DIR is required.
    const fs::path folder = line.positional(1, 1, "DIR")[0];
    const Console console(line.verbosity());
    std::error_code ec;
    // An existing folder is not an error; only a creation failure reported through ec stops the
    // command.
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "kvmix: %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    if (!write_instruments(folder, console)) return 1;
    // The WAV files are written before the engine session opens, so a failing session returns 1
    // with the instruments already on disk.
    EngineSession session(EngineSession::Effects::load);
    if (!session) return 1;
    return build_and_render(folder, console);
}

}  // namespace kvmix
