/*
 * Loads shared libraries by path and hands out table handles for looking up symbols, getting a
 * library's file name and checking its dialog table; a library record closes its library when
 * destroyed. A second registry turns procedure addresses into handles and back.
 */
#include "platform/modules.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

namespace platform::modules {
namespace {

struct Library {
    void* so = nullptr;
    std::filesystem::path file;
    ~Library() {
        if (so) dlclose(so);
    }
};

HandleTable<Library>& libraries() {
    static HandleTable<Library> table(HandleKind::Module);
    return table;
}

}  // namespace

Module load(const std::filesystem::path& file) {
    // RTLD_NOW resolves every symbol at load, so a library with missing symbols fails here;
    // RTLD_LOCAL keeps its symbols from resolving other libraries' references.
    void* so = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!so) return 0;
    auto library = std::make_shared<Library>();
    library->so = so;
    // Made absolute now, so a relative path keeps naming the file loaded even if the working
    // directory changes.
    library->file = std::filesystem::absolute(file);
    return libraries().add(std::move(library));
}

// Maps Windows library names to this platform's: 'Sound.DLL' becomes 'libsound.so'. The suffix
// test ignores case and needs a name longer than '.dll'; other names come back unchanged.
std::string library_file_name(std::string_view name) {
    constexpr std::string_view windows_suffix = ".dll";
    if (name.size() > windows_suffix.size()) {
        std::string lower(name.substr(name.size() - windows_suffix.size()));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == windows_suffix) {
            std::string base(name.substr(0, name.size() - windows_suffix.size()));
            for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return "lib" + base + ".so";
        }
    }
    return std::string(name);
}

void* symbol(Module module, const char* name) {
    auto library = libraries().get(module);
    return library ? dlsym(library->so, name) : nullptr;
}

bool free(Module module) { return libraries().remove(module) != nullptr; }

std::filesystem::path file_name(Module module) {
    // Module 0 stands for the running program.
    if (module == 0) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : exe;
    }
    auto library = libraries().get(module);
    return library ? library->file : std::filesystem::path();
}

std::filesystem::path installed_library_folder(const std::filesystem::path& program_folder) {
    // lexically_normal folds '..' parts, so 'bin/../lib' becomes 'lib'.
    return (program_folder / TRV_LIBDIR_FROM_BINDIR).lexically_normal();
}

std::filesystem::path installed_plugin_folder(const std::filesystem::path& program_folder) {
    return (program_folder / TRV_PLUGINDIR_FROM_BINDIR).lexically_normal();
}

bool has_dialog(Module module, std::uint16_t dialog_id) {
    // The module exports a list of dialog ids ending in 0, so id 0 is never found.
    auto* table = static_cast<const std::uint16_t*>(symbol(module, dialog_table_symbol));
    if (!table) return false;
    for (; *table != 0; ++table)
        if (*table == dialog_id) return true;
    return false;
}

}  // namespace platform::modules

namespace platform::procedures {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<Address> addresses;  // handle - 1 indexes this
    // Maps an address back to its handle, so each address gets one handle.
    std::map<Address, Procedure> handles;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Kind bits set to Procedure; the low bits carry the 1-based index, so no procedure handle is 0.
constexpr Procedure procedure_tag = static_cast<Procedure>(HandleKind::Procedure) << handle_bits::kind_shift;

}  // namespace

Procedure handle_of(Address address) {
    if (!address) return 0;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.handles.find(address); it != r.handles.end()) return it->second;
    // Entries are never removed, so a handle keeps naming the same address.
    r.addresses.push_back(address);
    Procedure handle = procedure_tag | static_cast<Procedure>(r.addresses.size());
    r.handles.emplace(address, handle);
    return handle;
}

Address address_of(Procedure procedure) {
    // Handles of another kind, index 0, and indexes beyond the registry give nullptr.
    if (kind_of(procedure) != HandleKind::Procedure) return nullptr;
    std::uint32_t index = procedure & handle_bits::index_mask;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return index >= 1 && index <= r.addresses.size() ? r.addresses[index - 1] : nullptr;
}

}  // namespace platform::procedures
