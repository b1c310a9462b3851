#pragma once

// Dynamic libraries and the procedure handles that packed records carry
// in place of code addresses.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/handles.h"

namespace platform::modules {

using Module = Handle;

// Loads a shared object by path; 0 on failure. Loading the same file twice
// gives two handles that share one library.
PLATFORM_API Module load(const std::filesystem::path& file);
// Turns a library name of the form "name.dll" into the shared-object file
// name of this platform ("libname.so"); other names are returned unchanged.
PLATFORM_API std::string library_file_name(std::string_view name);
PLATFORM_API void* symbol(Module module, const char* name);
PLATFORM_API bool free(Module module);
// The file a module was loaded from; module 0 names the running program.
PLATFORM_API std::filesystem::path file_name(Module module);

// Where an installation keeps its shared libraries and its plug-ins, seen
// from the folder of one of its programs (bin/../lib, bin/../lib/movane).
PLATFORM_API std::filesystem::path installed_library_folder(const std::filesystem::path& program_folder);
PLATFORM_API std::filesystem::path installed_plugin_folder(const std::filesystem::path& program_folder);

// A module declares the dialog templates it carries by exporting a
// zero-terminated array of identifiers under this name.
inline constexpr const char* dialog_table_symbol = "trvDialogTemplates";
PLATFORM_API bool has_dialog(Module module, std::uint16_t dialog_id);

}  // namespace platform::modules

namespace platform::procedures {

using Procedure = Handle;
using Address = void (*)();

// The same address always gives the same handle; 0 for a null address.
PLATFORM_API Procedure handle_of(Address address);
PLATFORM_API Address address_of(Procedure procedure);

template <class Fn>
Procedure handle_of(Fn* fn) {
    return handle_of(reinterpret_cast<Address>(fn));
}
template <class Fn>
Fn* as(Procedure procedure) {
    return reinterpret_cast<Fn*>(address_of(procedure));
}

}  // namespace platform::procedures
