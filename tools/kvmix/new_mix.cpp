// kvmix new: a mix file with each sound file on its own track from 0 ms.

#include <cstdio>
#include <string>

#include "commands.h"
#include "console.h"
#include "mix_building.h"
#include "session.h"
#include "trvmix32.h"

namespace kvmix {

int new_mix(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, {});
    const Console console(line.verbosity());
    const auto& words = line.positional(2, TrackSettings::count + 1, "MIX.KVM and a sound FILE");
    const std::string& mix = words[0];
    const std::span files(words.begin() + 1, words.end());
    if (output_is_an_input(mix, files)) {
        std::fprintf(stderr, "kvmix: %s: the mix would overwrite one of its sound files\n", mix.c_str());
        return 2;
    }

    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    for (std::uint16_t track = 0; track < files.size(); ++track) {
        std::uint32_t sound = 0;
        if (std::int32_t code = register_sound(files[track], sound)) return report_error(files[track], code);
        if (std::int32_t code = trvAddElemDirect(element_of(sound, track, 0))) return report_error(files[track], code);
    }
    if (std::int32_t code = save_mix(mix)) return report_error(mix, code);
    console.confirm("%s: %zu tracks, 0..%u ms\n", mix.c_str(), files.size(), trvEndOfTrackPos());
    return 0;
}

}  // namespace kvmix
