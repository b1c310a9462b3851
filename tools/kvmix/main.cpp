// kvmix: the mix engine from the command line. `kvmix --help` lists the
// commands, `kvmix COMMAND --help` the options of one.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "trvmix32.h"

namespace {

// One subcommand: its entry point and the texts that the usage and help screens print for it. run
// receives the words after the command's name, with the leading global options appended.
struct Command {
    std::string_view name;
    int (*run)(kvmix::Arguments);
    // When empty, the printers drop the space that would separate it from the name.
    std::string_view synopsis;  // after "kvmix NAME"
    std::string_view summary;
    // Each line already ends in a newline and is printed as is; an empty string prints no option
    // lines.
    std::string_view options;  // a line each
};

// Shown by the full help, and by a command's help only when that command's options mention TIME.
constexpr std::string_view times =
    "times: a plain integer counts milliseconds (1500); with a dot or colons they count seconds:\n"
    "       SS.frac (1.5), MM:SS[.frac] (0:01.5) or HH:MM:SS[.frac] (0:00:01.5)\n";

// The order of the entries is the order of the usage and help listings, and the array's size must
// equal the number of entries.
constexpr std::array<Command, 9> commands{{
    {"info", kvmix::show_info, "MIX.KVM|PROJECT.KVP [--json]",
     "list a mix file's sounds and elements, or a project's mixes, tracks, effect chains and markers",
     "  --json                  as one JSON object (with -v the text also shows working copies)\n"},
    {"render", kvmix::render, "MIX.KVM|PROJECT.KVP -o OUT [options]",
     "render the mix (or a range of it, or a project's mix as the project sets it) into a sound file",
     "  -o OUT                  the file to write; its extension decides the container:\n"
     "                          .wav, .flac or .ogg (Ogg Vorbis); - writes WAV to standard output\n"
     "  --start TIME            render from this time (a range; default 0)\n"
     "  --end TIME              render up to this time (a range; default the end of the mix)\n"
     "  --bits 16|24            bits per sample (default 16; not for .ogg)\n"
     "  --adpcm                 write Microsoft ADPCM (WAV only; not with a range or --bits)\n"
     "  --normalize             raise the peak to full scale (not with a range)\n"
     "  --gain DB               scale the samples by -96 to +24 dB, saturating (not with --adpcm)\n"
     "  --rate 32000|44100|48000  the work frequency (default 44100)\n"
     "  --effect NAME           an effect before the fader; repeat it for a chain, in order\n"
     "  --effect-tracks N       put the chain on tracks 0 to N-1 (default: up to the last in use)\n"
     "  --mix N                 the project's mix to render, from 1 (default 1; projects only)\n"},
    {"new", kvmix::new_mix, "MIX.KVM [--track N] [--at TIME] FILE...",
     "a mix of the sound files, each on its own track from 0 ms unless placed",
     "  --track N               put the next FILE on track N (0-127; default: the lowest track\n"
     "                          no --track names and no file before it took)\n"
     "  --at TIME               start the next FILE at this time (default 0)\n"
     "  FILE                    any sound file FFmpeg decodes; one the engine does not read itself\n"
     "                          (FLAC, MP3, Ogg, AAC, a video's sound) goes in through a PCM copy\n"
     "                          kept beside the mix as NAME.wav\n"},
    {"demo", kvmix::demo, "DIR", "synthesise a song into DIR, mix and render it", ""},
    {"devices", kvmix::list_devices, "[--json]", "list the wave-out and wave-in devices",
     "  --json                  as one JSON object (with -v the text also shows channels and formats)\n"},
    {"play", kvmix::play, "MIX.KVM [options]", "play the mix until its end or Ctrl-C",
     "  --device N              the wave-out device (default: the system's)\n"
     "  --from TIME             start here (default 0)\n"
     "  --loop A-B              repeat A..B until interrupted (A:B when neither has a colon)\n"
     "  (with -v it also says how the refill thread is scheduled)\n"},
    {"record", kvmix::record, "OUT --seconds TIME [options]", "record a take from a wave-in device",
     "  OUT                     the file to write: .wav, .flac or .ogg; - for WAV on standard output\n"
     "  --seconds TIME          how long; here a plain integer counts seconds\n"
     "  --device N              the wave-in device (default: the system's)\n"
     "  --format 256|512|1024|2048  8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo (default)\n"},
    {"extract", kvmix::extract_sound, "VIDEO -o OUT [options]", "the first sound track of a video file as PCM",
     "  -o OUT                  the file to write: .wav, .flac or .ogg; - for WAV on standard output\n"
     "  --rate 32000|44100|48000  the work frequency (default 44100)\n"
     "  --bits 8|16|24|32       bits per sample (default 16; FLAC up to 24, not for .ogg)\n"
     "  --channels 1-8          channels (default: the video's)\n"},
    {"mux", kvmix::mux, "VIDEO MIX.KVM -o OUT.avi|.mkv|.mov|.mp4 [options]",
     "a copy of the video file with the rendered mix added",
     "  -o OUT                  the video file to write\n"
     "  --compressor NAME       code the pictures anew (default: copied)\n"
     "  --key-frames N          a key frame every N frames (with --compressor)\n"
     "  --quality 0-10000       the compressor's quality (with --compressor)\n"},
}};

const Command* find_command(std::string_view name) {
    // An exact, case-sensitive match on the name. The returned pointer refers into the static
    // table, so it stays valid for the whole run.
    auto found = std::ranges::find(commands, name, &Command::name);
    return found == commands.end() ? nullptr : &*found;
}

void print_synopses(std::FILE* to) {
    // The first line stands for running without a command; the others follow the table.
    std::fputs("usage: kvmix [-q|-v]          report the engine, its devices and effects\n", to);
    for (const Command& c : commands)
        std::fprintf(to, "       kvmix [-q|-v] %.*s%s%.*s\n", int(c.name.size()), c.name.data(),
                     c.synopsis.empty() ? "" : " ", int(c.synopsis.size()), c.synopsis.data());
}

int short_usage() {
    print_synopses(stderr);
    std::fputs("'kvmix --help' describes the commands, 'kvmix COMMAND --help' its options.\n", stderr);
    // Status 2 is the one the help lists for a bad command line.
    return 2;
}

int help() {
    std::fputs("usage: kvmix [-q|-v] [COMMAND [ARGUMENTS]]\n\n"
               "  (no command)  report the engine's version, settings, devices and effects\n",
               stdout);
    // %.*s takes a length and a pointer because a string_view need not end in a null character;
    // the name column is padded to 12 characters.
    for (const Command& c : commands)
        std::printf("  %-12.*s  %.*s\n", int(c.name.size()), c.name.data(), int(c.summary.size()), c.summary.data());
    std::printf("\nglobal options, before the command or among its options:\n%.*s"
                "\nkvmix COMMAND --help shows a command's options.\n%.*s"
                "Exit status: 0 done, 1 the engine or a file failed, 2 a bad command line.\n",
                int(kvmix::global_options.size()), kvmix::global_options.data(), int(times.size()), times.data());
    return 0;
}

int command_help(const Command& c) {
    std::printf("usage: kvmix %.*s%s%.*s\n%.*s\n", int(c.name.size()), c.name.data(), c.synopsis.empty() ? "" : " ",
                int(c.synopsis.size()), c.synopsis.data(), int(c.summary.size()), c.summary.data());
    std::printf("\noptions:\n%.*s%.*s", int(c.options.size()), c.options.data(), int(kvmix::global_options.size()),
                kvmix::global_options.data());
    // For example, play's options mention TIME and so get the time forms; those of devices do not.
    if (c.options.find("TIME") != std::string_view::npos) std::printf("\n%.*s", int(times.size()), times.data());
    return 0;
}

bool asks_for_help(kvmix::Arguments arguments) {
    // Any word counts, wherever it stands among the command's arguments, so "kvmix play x.kvm -h"
    // shows play's help instead of playing.
    return std::ranges::any_of(arguments, [](std::string_view word) { return word == "--help" || word == "-h"; });
}

// Runs the command (or, without one, the engine report) on its arguments
// and the global options given before it.
int run(const Command* command, kvmix::Arguments arguments, kvmix::Arguments global) {
    if (command && asks_for_help(arguments)) return command_help(*command);
    // Global options given before the command go after its own arguments, so the command parses
    // them as if they were given among its options. The copy holds the same pointers into argv.
    std::vector<char*> words(arguments.begin(), arguments.end());
    words.insert(words.end(), global.begin(), global.end());
    try {
        // Without a command this runs the engine report. Only BadCommandLine is caught here; any
        // other exception leaves main.
        return command ? command->run(words) : kvmix::report_engine(words);
    } catch (const kvmix::BadCommandLine& bad) {
        const std::string_view name = command ? command->name : "";
        // The message reads "kvmix play: ..." for a command, and "kvmix: ..." for the report.
        std::fprintf(stderr, "kvmix%s%.*s: %s\n", command ? " " : "", int(name.size()), name.data(), bad.what());
        return 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is skipped; an argc of 0 gives an empty list.
    kvmix::Arguments all(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    // Only the leading run of global options is split off, so "kvmix -v play x.kvm" finds play as
    // the first other word. Global options after the command stay in its arguments.
    const auto globals = static_cast<std::size_t>(
        std::ranges::find_if_not(all, [](std::string_view word) { return kvmix::is_global_option(word); }) - all.begin());
    const kvmix::Arguments global = all.first(globals);
    const kvmix::Arguments arguments = all.subspan(globals);
    // With only global options, or none at all, the engine report runs with them.
    if (arguments.empty()) return run(nullptr, arguments, global);
    const std::string_view first = arguments[0];
    // Checked before the command table; any words after --version are ignored.
    if (first == "--version") {
        std::printf("kvmix, mix engine version %d\n", trvVersion());
        return 0;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        if (arguments.size() == 1) return help();
        // "kvmix help play" shows play's options, while "kvmix help nosuch" and "kvmix help play
        // x" print the short usage with status 2.
        const Command* command = arguments.size() == 2 ? find_command(arguments[1]) : nullptr;
        return command ? command_help(*command) : short_usage();
    }
    const Command* command = find_command(first);
    if (!command) {
        // The unknown word is printed as given, followed by the synopses, with status 2.
        std::fprintf(stderr, "kvmix: unknown command %s\n", arguments[0]);
        return short_usage();
    }
    // The command's name is dropped from what the command receives.
    return run(command, arguments.subspan(1), global);
}
