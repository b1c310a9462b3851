// kvmix extract and mux: the sound of a video file into a WAV file, and a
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
#include "mix_building.h"
#include "platform/ui_bridge.h"
#include "session.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

constexpr std::uint32_t default_rate = 44100;

constexpr std::array<OptionSpec, 4> extract_options{{{"-o", true}, {"--rate", true}, {"--bits", true}, {"--channels", true}}};
constexpr std::array<OptionSpec, 4> mux_options{
    {{"-o", true}, {"--compressor", true}, {"--key-frames", true}, {"--quality", true}}};
constexpr int best_quality = 10000;
constexpr std::uint32_t most_channels = 8;

// The terminal's bridge, answering the format and save-options choices with
// what the command line asked for.
class AnsweringBridge : public platform::ui::ConsoleBridge {
public:
    std::optional<std::uint16_t> bits;
    std::optional<std::uint16_t> channels;
    std::optional<platform::ui::SaveStreamOptions> video;
    // Set when the compressor asked for is not among those offered.
    std::optional<std::string> compressors_offered;

    bool choose_pcm_format(const std::string&, platform::ui::PcmChoice& format) override {
        format.bits_per_sample = bits.value_or(format.bits_per_sample);
        format.channels = channels.value_or(format.channels);
        return true;
    }

    bool choose_save_options(std::vector<platform::ui::SaveStreamOptions>& streams,
                             const std::vector<platform::ui::Compressor>& compressors) override {
        if (!video) return true;
        std::string names;
        bool offered = false;
        for (const platform::ui::Compressor& compressor : compressors) {
            names += (names.empty() ? "" : " ") + compressor.name;
            offered = offered || compressor.name == video->compressor;
        }
        if (!offered) {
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

// Installs the bridge for the command's run.
class InstalledBridge {
public:
    explicit InstalledBridge(std::shared_ptr<AnsweringBridge> bridge) : previous_(platform::ui::install(bridge)) {}
    ~InstalledBridge() { platform::ui::install(previous_); }
    InstalledBridge(const InstalledBridge&) = delete;
    InstalledBridge& operator=(const InstalledBridge&) = delete;

private:
    std::shared_ptr<platform::ui::Bridge> previous_;
};

// The option's number when it is given and within [low, high]; `fallback`
// when it is not given; nothing when it is out of range or not a number.
std::optional<std::uint32_t> number_option(const CommandLine& line, std::string_view option, std::uint32_t low,
                                           std::uint32_t high, std::uint32_t fallback) {
    const auto text = line.value(option);
    if (!text) return fallback;
    const auto number = parse_unsigned(*text);
    if (number && *number >= low && *number <= high) return number;
    return std::nullopt;
}

// The format the command line asks for; false when an option is not valid.
bool read_format_options(const CommandLine& line, AnsweringBridge& bridge) {
    if (const auto text = line.value("--bits")) {
        const auto bits = parse_unsigned(*text);
        if (!bits || (*bits != 8 && *bits != 16 && *bits != 24 && *bits != 32)) return false;
        bridge.bits = static_cast<std::uint16_t>(*bits);
    }
    if (line.value("--channels")) {
        const auto channels = number_option(line, "--channels", 1, most_channels, 0);
        if (!channels) return false;
        bridge.channels = static_cast<std::uint16_t>(*channels);
    }
    return true;
}

// The compressor the command line asks for; false when an option is not
// valid or is given without a compressor.
bool read_compressor_options(const CommandLine& line, AnsweringBridge& bridge) {
    const auto compressor = line.value("--compressor");
    if (!compressor) return !line.value("--key-frames") && !line.value("--quality");
    platform::ui::SaveStreamOptions& video = bridge.video.emplace();
    video.compressor = *compressor;
    const auto key_frames = number_option(line, "--key-frames", 0, INT32_MAX, video.key_frame_every);
    if (!key_frames) return false;
    video.key_frame_every = static_cast<int>(*key_frames);
    if (line.value("--quality")) {
        const auto quality = number_option(line, "--quality", 0, best_quality, 0);
        if (!quality) return false;
        video.quality = static_cast<int>(*quality);
    }
    return true;
}

// The work frequency asked for, 44100 when none is; nothing when it is not one.
std::optional<std::uint32_t> work_frequency(const CommandLine& line) {
    const auto text = line.value("--rate");
    if (!text) return default_rate;
    const auto rate = parse_unsigned(*text);
    if (rate && (*rate == 32000 || *rate == 44100 || *rate == 48000)) return rate;
    return std::nullopt;
}

// The command line with `positionals` words and -o; nothing otherwise.
template <std::size_t N>
std::optional<CommandLine> parse_with_output(Arguments arguments, const std::array<OptionSpec, N>& options,
                                             std::size_t positionals) {
    auto line = CommandLine::parse(arguments, options);
    if (!line || line->positional().size() != positionals || !line->value("-o")) return std::nullopt;
    return line;
}

// Status 2, after saying why.
int refuse_to_overwrite(const std::string& output) {
    std::fprintf(stderr, "kvmix: %s: the output would overwrite one of the input files\n", output.c_str());
    return 2;
}

}  // namespace

int extract_sound(Arguments arguments) {
    const auto line = parse_with_output(arguments, extract_options, 1);
    if (!line) return usage();
    const std::optional<std::uint32_t> rate = work_frequency(*line);
    auto answers = std::make_shared<AnsweringBridge>();
    if (!rate || !read_format_options(*line, *answers)) return usage();
    const std::string& video = line->positional()[0];
    const std::string output = *line->value("-o");
    if (output_is_an_input(output, line->positional())) return refuse_to_overwrite(output);
    InstalledBridge installed(answers);
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    if (std::int32_t code = trvSetBaseWorkFreq(static_cast<std::int32_t>(*rate)))
        return report_error("work frequency", code);
    // A title makes the engine ask for the format, which the bridge answers.
    const char* format_title = answers->bits || answers->channels ? "Sound format" : nullptr;
    if (std::int32_t code = trvExtractAudioFromAvi(video.c_str(), output.c_str(), 0, 0, format_title))
        return report_error(video + " -> " + output, code);
    std::printf("%s: the sound of %s, %u Hz\n", output.c_str(), video.c_str(), *rate);
    return 0;
}

int mux(Arguments arguments) {
    const auto line = parse_with_output(arguments, mux_options, 2);
    auto answers = std::make_shared<AnsweringBridge>();
    if (!line || !read_compressor_options(*line, *answers)) return usage();
    const std::string& video = line->positional()[0];
    const std::string& mix = line->positional()[1];
    const std::string output = *line->value("-o");
    if (output_is_an_input(output, line->positional())) return refuse_to_overwrite(output);
    InstalledBridge installed(answers);
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    TrackSettings::defaults().apply();
    if (std::int32_t code = load_mix(mix)) return report_error(mix, code);
    if (is_sound_of_mix(output)) return report_error(output, trv::err_sound_in_use);
    if (std::int32_t code = trvSaveMixInAvi(video.c_str(), output.c_str(), 0, 0))
        return report_error(video + " -> " + output, code);
    if (answers->compressors_offered) {
        std::fprintf(stderr, "kvmix: %s cannot hold pictures coded by \"%s\"; it can: %s\n", output.c_str(),
                     answers->video->compressor.c_str(), answers->compressors_offered->c_str());
        return 1;
    }
    std::printf("%s: %s with the mix of %s\n", output.c_str(), video.c_str(), mix.c_str());
    return 0;
}

}  // namespace kvmix
