/*
 * Loads an optional library, trying the program's folder first and the installation's library
 * folder second, then looks up each named entry in the order given. Binding is all or nothing: the
 * caller gets either a loaded module with one entry per name, in name order, or an unbound result.
 */
#include "optional_library.h"

#include <string>

#include "platform/modules.h"

namespace trv {
namespace {

// Beside the program, else where an installation keeps its libraries.
platform::Handle load_optional_library(std::string_view library) {
    namespace modules = platform::modules;
    const auto program_folder = modules::file_name(0).parent_path();
    const std::string file = modules::library_file_name(library);
    platform::Handle module = modules::load(program_folder / file);
    return module ? module : modules::load(modules::installed_library_folder(program_folder) / file);
}

}  // namespace

OptionalLibrary bind_optional_library(std::string_view library, std::initializer_list<const char*> entries) {
    namespace modules = platform::modules;
    platform::Handle module = load_optional_library(library);
    if (!module) return {};
    OptionalLibrary bound{module, {}};
    for (const char* name : entries) {
        void* entry = modules::symbol(module, name);
        // A single missing entry unloads the module, so no partly bound library stays loaded.
        if (!entry) {
            modules::free(module);
            return {};
        }
        bound.entries.push_back(entry);
    }
    return bound;
}

void release_optional_library(OptionalLibrary& library) {
    if (library.bound()) platform::modules::free(library.module);
    library = {};
}

}  // namespace trv
