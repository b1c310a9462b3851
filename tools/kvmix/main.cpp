// kvmix: the mix engine from the command line.
//   kvmix                   opens the engine and reports its version,
//                           settings, devices and the loaded effects
//   kvmix info MIX.KVM      the sounds and elements of a mix as a table
//   kvmix render MIX.KVM -o OUT.wav [options]
//                           renders a mix into a WAV file
//   kvmix new MIX.KVM FILE... a mix with each sound file on its own track
//   kvmix demo DIR          synthesises instruments, makes a mix of them
//                           and renders it
//   kvmix devices           the wave devices
//   kvmix play MIX.KVM      plays a mix in real time
//   kvmix record OUT.wav    records a take
//   kvmix extract VIDEO -o OUT.wav
//                           the sound of a video file into a WAV file
//   kvmix mux VIDEO MIX.KVM -o OUT.avi
//                           a copy of a video file with the mix added

#include <array>
#include <cstdio>
#include <string_view>

#include "commands.h"

namespace kvmix {

int usage() {
    std::fputs("usage: kvmix                      report the engine, its devices and effects\n"
               "       kvmix info MIX.KVM         list the sounds and elements of a mix file\n"
               "       kvmix render MIX.KVM -o OUT.wav [--start MS] [--end MS] [--bits 16|24]\n"
               "                    [--adpcm] [--normalize] [--rate 32000|44100|48000]\n"
               "                    [--effect NAME]... [--effect-tracks N]\n"
               "                                  render the mix (or the range) into a WAV file\n"
               "       kvmix new MIX.KVM FILE...  a mix with each sound file on its own track\n"
               "       kvmix demo DIR             synthesise a song into DIR, mix and render it\n"
               "       kvmix devices              list the wave-out and wave-in devices\n"
               "       kvmix play MIX.KVM [--device N] [--from MS] [--loop A:B]\n"
               "                                  play the mix until its end or Ctrl-C\n"
               "       kvmix record OUT.wav --seconds S [--device N] [--format 256|512|1024|2048]\n"
               "                                  record a take from a wave-in device\n"
               "       kvmix extract VIDEO -o OUT.wav [--rate 32000|44100|48000]\n"
               "                    [--bits 8|16|24|32] [--channels 1-8]\n"
               "                                  the first sound track of a video file as PCM\n"
               "                                  (16-bit unless asked)\n"
               "       kvmix mux VIDEO MIX.KVM -o OUT.avi|.mkv|.mov|.mp4\n"
               "                    [--compressor NAME [--key-frames N] [--quality 0-10000]]\n"
               "                                  a copy of the video file with the rendered mix added;\n"
               "                                  the pictures are copied unless a compressor is named\n",
               stderr);
    return 2;
}

}  // namespace kvmix

namespace {

struct Command {
    std::string_view name;
    int (*run)(kvmix::Arguments);
};

constexpr std::array<Command, 9> commands{{
    {"info", kvmix::show_info},
    {"render", kvmix::render},
    {"new", kvmix::new_mix},
    {"demo", kvmix::demo},
    {"devices", kvmix::list_devices},
    {"play", kvmix::play},
    {"record", kvmix::record},
    {"extract", kvmix::extract_sound},
    {"mux", kvmix::mux},
}};

}  // namespace

int main(int argc, char** argv) {
    kvmix::Arguments arguments(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    if (arguments.empty()) return kvmix::report_engine();
    for (const Command& command : commands)
        if (arguments[0] == command.name) return command.run(arguments.subspan(1));
    return kvmix::usage();
}
