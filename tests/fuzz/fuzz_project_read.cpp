// Project files from outside: the reader must give a project or a reason,
// never crash, hang or read outside the file's bytes; what it gives must
// write back to a file that reads the same.

#include <cstdlib>
#include <span>
#include <variant>

#include "core/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = core::parse_project(std::as_bytes(std::span(data, size)));
    if (const auto* project = std::get_if<core::ProjectFile>(&result)) {
        const auto again = core::parse_project(core::format_project(*project));
        const auto* reread = std::get_if<core::ProjectFile>(&again);
        if (!reread || !(*reread == *project)) std::abort();
    }
    return 0;
}
