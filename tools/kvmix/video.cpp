// kvmix extract and mux: the sound of a video file into a WAV file, and a
// mix merged into a copy of a video file, through the engine's video
// functions. The terminal's UI bridge takes the first audio stream and keeps
// every stream of the video.

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "session.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

constexpr std::uint32_t default_rate = 44100;

constexpr std::array<OptionSpec, 2> extract_options{{{"-o", true}, {"--rate", true}}};
constexpr std::array<OptionSpec, 1> mux_options{{{"-o", true}}};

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

}  // namespace

int extract_sound(Arguments arguments) {
    const auto line = parse_with_output(arguments, extract_options, 1);
    const auto rate = line ? work_frequency(*line) : std::nullopt;
    if (!rate) return usage();
    const std::string& video = line->positional()[0];
    const std::string output = *line->value("-o");
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    if (std::int32_t code = trvSetBaseWorkFreq(static_cast<std::int32_t>(*rate)))
        return report_error("work frequency", code);
    if (std::int32_t code = trvExtractAudioFromAvi(video.c_str(), output.c_str(), 0, 0, nullptr))
        return report_error(video + " -> " + output, code);
    std::printf("%s: the sound of %s, %u Hz\n", output.c_str(), video.c_str(), *rate);
    return 0;
}

int mux(Arguments arguments) {
    const auto line = parse_with_output(arguments, mux_options, 2);
    if (!line) return usage();
    const std::string& video = line->positional()[0];
    const std::string& mix = line->positional()[1];
    const std::string output = *line->value("-o");
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    TrackSettings::defaults().apply();
    if (std::int32_t code = load_mix(mix)) return report_error(mix, code);
    if (std::int32_t code = trvSaveMixInAvi(video.c_str(), output.c_str(), 0, 0))
        return report_error(video + " -> " + output, code);
    std::printf("%s: %s with the mix of %s\n", output.c_str(), video.c_str(), mix.c_str());
    return 0;
}

}  // namespace kvmix
