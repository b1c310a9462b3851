// Project files from outside: the reader must give a project or a reason,
// never crash, hang or read outside the file's bytes; what it gives must
// write back to a file that reads the same. The effect chunks it keeps as
// bytes go through their own checked parser the same way.

#include <cstdlib>
#include <span>
#include <variant>

#include "core/effect_chains.h"
#include "core/project_file.h"

namespace {

template <class Parts>
void check_round_trip(const std::optional<std::vector<std::byte>>& chunk, auto parse, auto format) {
    if (!chunk) return;
    const auto parsed = parse(*chunk);
    const auto* parts = std::get_if<Parts>(&parsed);
    if (!parts) return;
    const auto again = parse(format(*parts));
    const auto* reread = std::get_if<Parts>(&again);
    if (!reread || !(*reread == *parts)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = core::parse_project(std::as_bytes(std::span(data, size)));
    if (const auto* project = std::get_if<core::ProjectFile>(&result)) {
        const auto again = core::parse_project(core::format_project(*project));
        const auto* reread = std::get_if<core::ProjectFile>(&again);
        if (!reread || !(*reread == *project)) std::abort();
        check_round_trip<std::vector<core::EffectChain>>(project->effect_chains, core::parse_effect_chains,
                                                         core::format_effect_chains);
        check_round_trip<std::vector<core::EffectStatus>>(project->effect_states, core::parse_effect_states,
                                                          core::format_effect_states);
    }
    return 0;
}
