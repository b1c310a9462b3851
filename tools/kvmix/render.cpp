// kvmix render: a mix file rendered into a WAV file, whole or a range of it.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "core/levels.h"
#include "core/project_file.h"
#include "mix_building.h"
#include "platform/ui_bridge.h"
#include "project.h"
#include "session.h"
#include "sound_output.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

namespace fs = std::filesystem;

// Every bit set. It is passed as the last argument of trvRemixSelBetweenPos.
constexpr std::uint16_t all_stages = 0xFFFF;

struct RenderRequest {
    RenderRequest(std::string mix_file, SoundOutput output_file)
        : mix(std::move(mix_file)), output(std::move(output_file)) {}

    std::string mix;
    SoundOutput output;
    std::optional<std::uint32_t> start;  // ms; with `end`, a range is rendered
    std::optional<std::uint32_t> end;
    // Replaced by --bits and --rate when they are given.
    std::uint32_t bits = 16;
    std::uint32_t rate = 44100;
    bool adpcm = false;
    bool normalize = false;
    // Kept within least_gain_db to most_gain_db, that is -96 to 24 dB.
    double gain_db = 0;
    std::vector<std::string> effects;  // one chain, in this order
    // From 1 to TrackSettings::count. When it is absent, connect_effects works out the count from
    // the mix.
    std::optional<std::uint32_t> effect_tracks;
    std::optional<std::uint32_t> project_mix;  // when `mix` is a project file
    Verbosity verbosity = Verbosity::normal;
};

constexpr double least_gain_db = -96;
constexpr double most_gain_db = 24;

// --effect is the only option with a third field, and the only one read as a list with values().
constexpr std::array<OptionSpec, 11> render_options{{
    {"-o", true},
    {"--start", true},
    {"--end", true},
    {"--bits", true},
    {"--adpcm", false},
    {"--normalize", false},
    {"--gain", true},
    {"--rate", true},
    {"--effect", true, true},
    {"--effect-tracks", true},
    {"--mix", true},
}};

// Takes the names by value, so sorting leaves the caller's chain order alone. After sorting,
// duplicates are adjacent: {"b", "a", "b"} becomes {"a", "b", "b"} and is refused with "b given
// twice".
void refuse_repeated_effects(std::vector<std::string> names) {
    std::ranges::sort(names);
    if (auto twice = std::ranges::adjacent_find(names); twice != names.end())
        refuse("--effect", *twice + " given twice");
}

RenderRequest parse_request(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, render_options);
    const std::string mix = line.positional(1, 1, "MIX.KVM")[0];
    RenderRequest r(mix, SoundOutput::parse("-o", line.required("-o", "OUT")));
    r.start = line.time("--start");
    r.end = line.time("--end");
    // The sample width is checked against the output container only when --bits is given
    // explicitly; the default 16 is not checked.
    const auto bits = line.choice("--bits", {16, 24});
    if (bits) r.output.check_sample_width("--bits", *bits);
    r.bits = bits.value_or(r.bits);
    r.rate = line.choice("--rate", {32000, 44100, 48000}).value_or(r.rate);
    r.adpcm = line.has("--adpcm");
    r.normalize = line.has("--normalize");
    r.gain_db = line.decimal("--gain", least_gain_db, most_gain_db).value_or(0);
    r.effects = line.values("--effect");
    // A range goes straight into its file; ADPCM is its own 4-bit format.
    const bool range = r.start || r.end;
    // These refusals run after all options are read, so an incompatible pair is refused whatever
    // order it was given in.
    if (range && r.adpcm) refuse("--adpcm", "not with --start or --end");
    if (range && r.normalize) refuse("--normalize", "not with --start or --end");
    if (r.adpcm && bits) refuse("--adpcm", "not with --bits");
    if (r.adpcm && r.output.container() != Container::wav) refuse("--adpcm", "only into a WAV file");
    if (r.adpcm && line.has("--gain")) refuse("--gain", "not with --adpcm");
    if (line.has("--effect-tracks") && r.effects.empty()) refuse("--effect-tracks", "only with --effect");
    r.effect_tracks = line.number("--effect-tracks", 1, TrackSettings::count);
    refuse_repeated_effects(r.effects);
    // A project brings its own chains, so --effect is refused and --mix picks a mix from 1 to
    // max_mixes, defaulting to 1. For a plain mix file, --mix is refused.
    if (is_project_file(r.mix)) {
        if (!r.effects.empty()) refuse("--effect", "not with a project: it has its own effect chains");
        r.project_mix = line.number("--mix", 1, core::ProjectFile::max_mixes).value_or(1);
    } else if (line.has("--mix")) {
        refuse("--mix", "only with a project file");
    }
    r.verbosity = line.verbosity();
    return r;
}

// Draws a bar on a terminal from the engine's render notifications: start,
// the position after each 50 ms rendered, end.
class RenderProgress {
public:
    explicit RenderProgress(bool live) : bar_(live) {}

    static constexpr std::uint32_t position_message = platform::windows::user_message + 0;
    static constexpr std::uint32_t started_message = platform::windows::user_message + 7;
    static constexpr std::uint32_t ended_message = platform::windows::user_message + 8;

    // `last_` is kept at least first + 1, so show_position never divides by zero. For example,
    // expect(500, 500) stores 500 and 501.
    void expect(std::uint32_t first, std::uint32_t last) {
        first_ = first;
        last_ = std::max(last, first + 1);
    }

    // Returns 0 for every message, including ones it does not handle.
    win::LParam on_notification(std::uint32_t message, win::LParam position) {
        switch (message) {
            // The percentage is reset to 0 before the bar is shown, so a second render starts from
            // empty.
            case started_message: state_.percent = 0; bar_.progress_show(state_); break;
            case position_message: show_position(static_cast<std::uint32_t>(position)); break;
            case ended_message: bar_.progress_close(); break;
            default: break;
        }
        return 0;
    }

private:
    void show_position(std::uint32_t position) {
        // The position is clamped into the expected span. For example, with first 1000 and last
        // 5000, position 3000 gives done 2000, which is 50%. The bar is redrawn only when the
        // whole percentage changes.
        auto done = std::clamp<std::uint64_t>(position, first_, last_) - first_;
        auto percent = static_cast<std::uint32_t>(done * 100 / (last_ - first_));
        if (percent == state_.percent) return;
        state_.percent = percent;
        bar_.progress_update(state_);
    }

    platform::ui::ConsoleBridge bar_;
    platform::ui::ProgressState state_{100, 0, 0, false, "rendering", ""};
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 1;
};

// 0, or the exit status after reporting what went wrong.
int connect_effects(const RenderRequest& r, const Console& console) {
    // All names are resolved to slots before any track is touched. An unknown name gives exit
    // status 2 and lists the loaded effects.
    if (r.effects.empty()) return 0;
    std::vector<std::uint32_t> chain;
    for (const std::string& name : r.effects) {
        auto slot = effect_slot(name);
        if (!slot) {
            std::fprintf(stderr, "kvmix: no effect named \"%s\"; loaded: %s\n", name.c_str(),
                         loaded_effect_names().c_str());
            return 2;
        }
        chain.push_back(*slot);
    }
    // Without --effect-tracks, the count runs up to the last used track: a last used track of 5
    // covers tracks 0 to 5, and a mix with no used track covers track 0 only.
    const std::uint32_t tracks = r.effect_tracks.value_or(last_used_track().value_or(0) + 1u);
    for (std::uint16_t track = 0; track < tracks; ++track) {
        // Stops at the first track that fails; tracks before it keep the chain already put on
        // them.
        if (!put_chain_on_track(track, chain)) {
            std::fprintf(stderr, "kvmix: track %u: no free instance of an effect (each serves at most 16 tracks)\n",
                         unsigned{track});
            return 1;
        }
    }
    console.detail("tracks 0 to %u: %s before the fader\n", tracks - 1, join(r.effects).c_str());
    return 0;
}

// Renders from start (default 0) to end (default the end of the mix) directly into the output's
// wave file.
int render_range(const RenderRequest& r, const fs::path& wave, RenderProgress& progress) {
    const std::uint32_t start = r.start.value_or(0);
    const std::uint32_t end = r.end.value_or(trvEndOfTrackPos());
    progress.expect(start, end);
    if (std::int32_t code = trvRemixSelBetweenPos(wave.c_str(), start, end, all_stages))
        return report_error(r.output.shown_name(), code);
    return 0;
}

int render_whole(const RenderRequest& r, const fs::path& wave, RenderProgress& progress) {
    // A mix that starts at 0 renders into its PCM file directly, as a range
    // does, without the engine's rendered mix and a copy of it: the same
    // samples.
    if (!r.adpcm && !r.normalize && trvGetElemNumb() > 0 && trvBegOfTrackPos() == 0) return render_range(r, wave, progress);
    progress.expect(trvBegOfTrackPos(), trvEndOfTrackPos());
    std::int32_t code = trvRemix(0);
    // Nothing to mix is not an error here: the save still runs.
    if (code != 0 && code != trv::err_nothing_to_mix) return report_error(r.mix, code);
    // ADPCM is saved by the engine itself; PCM goes through save_rendered_mix at the requested
    // rate and width, normalised if asked.
    code = r.adpcm ? trvMixSaveADPCM(wave.c_str()) : save_rendered_mix(wave, r.rate, r.bits, r.normalize);
    return code ? report_error(r.output.shown_name(), code) : 0;
}

// Applies the gain to the written PCM file, then reports its peak and any
// samples at full scale on stderr, as times in the mix.
int finish_pcm_file(const RenderRequest& r, const fs::path& wave, const Console& console) {
    const auto levels = core::apply_gain_and_measure(wave, r.gain_db);
    if (!levels) {
        std::fprintf(stderr, "kvmix: %s: cannot read back the rendered samples\n", r.output.shown_name().c_str());
        return 1;
    }
    core::Levels shown = *levels;
    // Normalising puts the peak at full scale on purpose: that is no clipping.
    if (r.normalize && r.gain_db <= 0) shown.clipped = 0;
    // The range start is passed so the reported times are positions in the mix rather than in the
    // file.
    console.note("%s", core::describe_levels(shown, r.start.value_or(0)).c_str());
    return 0;
}


// "16-bit", "FLAC 24-bit", "Ogg Vorbis", "ADPCM".
std::string format_words(const RenderRequest& r) {
    if (r.adpcm) return "ADPCM";
    const std::string width = std::to_string(r.bits) + "-bit";
    // The switch covers the three containers; WAV breaks out to the bare width, such as "16-bit".
    switch (r.output.container()) {
        case Container::flac: return "FLAC " + width;
        case Container::ogg_vorbis: return "Ogg Vorbis";
        case Container::wav: break;
    }
    return width;
}

}  // namespace

int render(Arguments arguments) {
    RenderRequest r = parse_request(arguments);
    const bool to_file = !r.output.to_standard_output();
    // Refused before the engine opens, with exit status 2.
    if (to_file && output_is_an_input(r.output.name(), std::vector{r.mix})) {
        std::fprintf(stderr, "kvmix: %s: the output would overwrite the mix file\n", r.output.name().c_str());
        return 2;
    }
    Console console(r.verbosity);
    if (!to_file) console.keep_standard_output_for_sound();
    catch_interruptions();
    RenderProgress progress(console.live());
    // Effects are loaded for --effect and for any project mix, since a project carries its own
    // chains.
    const bool effects = !r.effects.empty() || r.project_mix;
    // The notification callback holds `progress` by reference. `progress` is declared before the
    // session, so it is destroyed after it.
    EngineSession session(effects ? EngineSession::Effects::load : EngineSession::Effects::skip,
                          [&progress](win::Hwnd, std::uint32_t message, win::WParam, win::LParam position) {
                              return progress.on_notification(message, position);
                          });
    if (!session) return 1;
    if (std::int32_t code = trvSetBaseWorkFreq(static_cast<std::int32_t>(r.rate)))
        return report_error("work frequency", code);
    if (std::int32_t code = trvSetOutputRes(r.bits)) return report_error("output resolution", code);
    // The defaults are applied before loading, so a project's own track settings then replace
    // them.
    TrackSettings::defaults().apply();
    if (r.project_mix) {
        if (int status = load_project_mix(r.mix, *r.project_mix, console)) return status;
    } else if (std::int32_t code = load_mix(r.mix, console)) {
        return report_error(r.mix, code);
    }
    // An output file that is one of the loaded mix's sounds is refused before rendering.
    if (to_file && is_sound_of_mix(r.output.name())) return report_error(r.output.name(), trv::err_sound_in_use);
    if (int status = connect_effects(r, console)) return status;
    const auto wave = r.output.wave_file();
    if (!wave) return 1;
    if (*wave != r.output.name()) console.detail("rendering into the temporary file %s\n", wave->c_str());
    // While the engine renders, this pump stops the remix as soon as a signal has been caught.
    trvSetRenderPump([](void*) { if (caught_signal()) trvStopRemix(); }, nullptr);
    const auto started = std::chrono::steady_clock::now();
    int status = r.start || r.end ? render_range(r, *wave, progress) : render_whole(r, *wave, progress);
    // An interruption returns 128 + signal at once, skipping the gain pass, finish() and the
    // confirmation.
    if (int signal = caught_signal()) return interrupted_status(signal);
    console.detail("rendered in %.2f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    // The gain and level pass reads PCM samples back, so ADPCM output skips it.
    if (status == 0 && !r.adpcm) status = finish_pcm_file(r, *wave, console);
    if (status == 0) status = r.output.finish();
    if (status == 0)
        console.confirm("%s: %s, %u Hz, %s stereo\n", r.output.shown_name().c_str(), r.mix.c_str(), r.rate,
                        format_words(r).c_str());
    return status;
}

}  // namespace kvmix
