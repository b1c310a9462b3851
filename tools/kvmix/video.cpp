// kvmix extract and mux: the sound of a video file into a sound file, and a
// mix merged into a copy of a video file, through the engine's video
// functions. The terminal's UI bridge takes the first audio stream and keeps
// every stream of the video; the options answer the format and save-options
// choices the engine asks for.

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "console.h"
#include "mix_building.h"
#include "platform/ui_bridge.h"
#include "session.h"
#include "sound_output.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

// The work frequency when --rate is not given; the confirmation tells it too.
constexpr std::uint32_t default_rate = 44100;

constexpr std::array<OptionSpec, 4> extract_options{{{"-o", true}, {"--rate", true}, {"--bits", true}, {"--channels", true}}};
constexpr std::array<OptionSpec, 4> mux_options{
    {{"-o", true}, {"--compressor", true}, {"--key-frames", true}, {"--quality", true}}};
// The highest --quality accepted.
constexpr int best_quality = 10000;
// --channels is accepted from 1 up to this.
constexpr std::uint32_t most_channels = 8;

// The terminal's bridge, answering the format and save-options choices with
// what the command line asked for.
class AnsweringBridge : public CommandBridge {
public:
    using CommandBridge::CommandBridge;

    // An empty field leaves the value the engine offered in choose_pcm_format.
    std::optional<std::uint16_t> bits;
    std::optional<std::uint16_t> channels;
    // Set only by --compressor; choose_save_options then applies it to every video stream.
    std::optional<platform::ui::SaveStreamOptions> video;
    // Set when the compressor asked for is not among those offered.
    std::optional<std::string> compressors_offered;

    // Fills in only the fields the command line gave and always returns true, so the format choice
    // is never cancelled.
    bool choose_pcm_format(const std::string&, platform::ui::PcmChoice& format) override {
        format.bits_per_sample = bits.value_or(format.bits_per_sample);
        format.channels = channels.value_or(format.channels);
        return true;
    }

    bool choose_save_options(std::vector<platform::ui::SaveStreamOptions>& streams,
                             const std::vector<platform::ui::Compressor>& compressors) override {
        // Without --compressor every stream keeps the options the engine offered.
        if (!video) return true;
        std::string names;
        bool offered = false;
        for (const platform::ui::Compressor& compressor : compressors) {
            // Collects the offered names separated by spaces for the message, e.g. "a b c", while
            // checking whether the asked name is one of them.
            names += (names.empty() ? "" : " ") + compressor.name;
            offered = offered || compressor.name == video->compressor;
        }
        if (!offered) {
            // The list is kept because the failure is told by mux only after the engine call
            // returns.
            compressors_offered = names;
            return false;
        }
        for (platform::ui::SaveStreamOptions& stream : streams)
            if (stream.video) {
                stream.compressor = video->compressor;
                stream.key_frame_every = video->key_frame_every;
                stream.quality = video->quality;
            }
        return true;
    }
};

// The format the command line asks for.
void read_format_options(const CommandLine& line, AnsweringBridge& bridge) {
    // --bits accepts only 8, 16, 24 or 32, and --channels 1 to 8.
    if (auto bits = line.choice("--bits", {8, 16, 24, 32})) bridge.bits = static_cast<std::uint16_t>(*bits);
    if (auto channels = line.number("--channels", 1, most_channels))
        bridge.channels = static_cast<std::uint16_t>(*channels);
}

// The compressor the command line asks for.
void read_compressor_options(const CommandLine& line, AnsweringBridge& bridge) {
    const auto compressor = line.value("--compressor");
    if (!compressor) {
        // --key-frames and --quality set only the compressor's options, so without --compressor
        // they are refused.
        for (std::string_view option : {"--key-frames", "--quality"})
            if (line.has(option)) refuse(option, "only with --compressor");
        return;
    }
    platform::ui::SaveStreamOptions& video = bridge.video.emplace();
    video.compressor = *compressor;
    // Without --key-frames the value the emplaced options start with stays; likewise for --quality
    // below.
    video.key_frame_every = static_cast<int>(line.number("--key-frames", 0, INT32_MAX).value_or(video.key_frame_every));
    if (auto quality = line.number("--quality", 0, best_quality)) video.quality = static_cast<int>(*quality);
}

// Status 2, after saying why.
int refuse_to_overwrite(const std::string& output) {
    std::fprintf(stderr, "kvmix: %s: the output would overwrite one of the input files\n", output.c_str());
    // Status 2, apart from the status 1 that report_error gives for engine failures.
    return 2;
}

}  // namespace

int extract_sound(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, extract_options);
    const std::string video = line.positional(1, 1, "VIDEO")[0];
    SoundOutput output = SoundOutput::parse("-o", line.required("-o", "OUT"));
    // Only three rates are accepted; 44100 when none is given.
    const std::uint32_t rate = line.choice("--rate", {32000, 44100, 48000}).value_or(default_rate);
    Console console(line.verbosity());
    auto answers = std::make_shared<AnsweringBridge>(console.live());
    read_format_options(line, *answers);
    // Checked before the engine opens, so e.g. --bits 32 with -o out.flac is refused at once.
    if (answers->bits) output.check_sample_width("--bits", *answers->bits);
    const bool to_file = !output.to_standard_output();
    // Standard output carries the sound, so the console is told to keep it for that.
    if (!to_file) console.keep_standard_output_for_sound();
    // Only a file can be one of the inputs; standard output is never checked.
    if (to_file && output_is_an_input(output.name(), line.positional())) return refuse_to_overwrite(output.name());
    // Declared before the session, so the session closes the engine before the previous bridge
    // comes back.
    InstalledBridge installed(answers);
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    // The work frequency must be set before the extraction, which writes at it.
    if (std::int32_t code = trvSetBaseWorkFreq(static_cast<std::int32_t>(rate)))
        return report_error("work frequency", code);
    const auto wave = output.wave_file();
    if (!wave) return 1;
    // Told only when the engine writes a temporary file instead of the target.
    if (*wave != output.name()) console.detail("extracting into the temporary file %s\n", wave->c_str());
    // A title makes the engine ask for the format, which the bridge answers.
    const char* format_title = answers->bits || answers->channels ? "Sound format" : nullptr;
    if (std::int32_t code = trvExtractAudioFromAvi(video.c_str(), wave->c_str(), 0, 0, format_title))
        return report_error(video + " -> " + output.shown_name(), code);
    // finish converts or copies the temporary WAV; a nonzero status was already reported.
    if (int status = output.finish()) return status;
    console.confirm("%s: the sound of %s, %u Hz\n", output.shown_name().c_str(), video.c_str(), rate);
    return 0;
}

int mux(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, mux_options);
    // Exactly two positional arguments: the video and then the mix.
    const std::string video = line.positional(2, 2, "VIDEO MIX.KVM")[0];
    const std::string mix = line.positional()[1];
    const std::string output = line.required("-o", "OUT.avi");
    const Console console(line.verbosity());
    auto answers = std::make_shared<AnsweringBridge>(console.live());
    read_compressor_options(line, *answers);
    if (output_is_an_input(output, line.positional())) return refuse_to_overwrite(output);
    InstalledBridge installed(answers);
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    // The tracks start from the application's defaults before the mix is loaded onto them.
    TrackSettings::defaults().apply();
    if (std::int32_t code = load_mix(mix, console)) return report_error(mix, code);
    if (is_sound_of_mix(output)) return report_error(output, trv::err_sound_in_use);
    if (std::int32_t code = trvSaveMixInAvi(video.c_str(), output.c_str(), 0, 0))
        return report_error(video + " -> " + output, code);
    // A compressor that was not offered only made the bridge decline, so this is checked after the
    // engine call and told with the offered names.
    if (answers->compressors_offered) {
        std::fprintf(stderr, "kvmix: %s cannot hold pictures coded by \"%s\"; it can: %s\n", output.c_str(),
                     answers->video->compressor.c_str(), answers->compressors_offered->c_str());
        return 1;
    }
    console.confirm("%s: %s with the mix of %s\n", output.c_str(), video.c_str(), mix.c_str());
    return 0;
}

}  // namespace kvmix
