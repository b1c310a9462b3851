// kvmix new: a mix file with each sound file on its own track from 0 ms.

#include <cstdio>
#include <string>

#include "commands.h"
#include "mix_building.h"
#include "session.h"
#include "trvmix32.h"

namespace kvmix {

int new_mix(Arguments arguments) {
    auto line = CommandLine::parse(arguments, {});
    if (!line || line->positional().size() < 2 || line->positional().size() > TrackSettings::count + 1)
        return usage();
    const std::string& mix = line->positional()[0];
    const std::span files(line->positional().begin() + 1, line->positional().end());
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
    std::printf("%s: %zu tracks, 0..%u ms\n", mix.c_str(), files.size(), trvEndOfTrackPos());
    return 0;
}

}  // namespace kvmix
