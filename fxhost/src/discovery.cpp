// Start-up and shutdown of the host: choosing the plug-in folders, finding,
// loading and binding the plug-in libraries.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "host_state.h"
#include "platform/fonts.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/windows.h"
#include "trvfx32.h"

namespace fxhost {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view dialog_font = "POINT4X7.FON";
constexpr std::string_view plugin_extension = ".K3P";
constexpr std::uint16_t parameter_dialog = 100;
constexpr std::uint16_t initial_rate = 44100;
constexpr std::string_view pack_registry_key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\VELOR";
constexpr int pack_count = 9;

struct InitArguments {
    std::uint32_t parent_window;
    std::uint32_t notify_message;
    std::uint32_t frame_3d_routine;
    std::uint32_t std_button_routine;
    std::uint32_t text_3d_routine;
    char language;
};

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The configured folder alone, else the installed effect packs in their
// numbered order followed by the folder of the given module and the plug-in
// folder of an installation of that module.
std::vector<fs::path> search_folders(platform::modules::Module module) {
    std::string configured = platform::profile::read_string(platform::profile::win_ini(), "TRVFX", "FXPATH");
    if (!configured.empty()) return {fs::path(configured)};
    std::vector<fs::path> folders;
    for (int n = 1; n <= pack_count; ++n) {
        auto pack = platform::profile::registry_read_string(pack_registry_key, "FxPack" + std::to_string(n) + "Path");
        if (pack && !pack->empty()) folders.emplace_back(*pack);
    }
    if (fs::path beside = platform::modules::file_name(module).parent_path(); !beside.empty()) {
        folders.push_back(beside);
        folders.push_back(platform::modules::installed_plugin_folder(beside));
    }
    return folders;
}

// The same folder named twice would load the same libraries into two slots
// that then share their instances; each folder is searched once.
std::vector<fs::path> without_repeats(const std::vector<fs::path>& folders) {
    std::vector<fs::path> result, seen;
    for (const auto& folder : folders) {
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(folder, ec);
        if (ec) canonical = folder;
        if (std::ranges::find(seen, canonical) != seen.end()) continue;
        seen.push_back(canonical);
        result.push_back(folder);
    }
    return result;
}

// Plug-in files in name order, so every start loads them into the same slots.
std::vector<fs::path> plugin_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && upper(it->path().extension().string()) == plugin_extension)
            files.push_back(it->path());
    }
    std::ranges::sort(files, {}, [](const fs::path& file) { return file.filename(); });
    return files;
}

// Plug-in files carry their language as the last letter of the base name.
bool matches_language(const fs::path& file, char language) {
    std::string name = upper(file.filename().string());
    std::size_t dot = name.find('.');
    return dot != std::string::npos && dot > 0 && name[dot - 1] == language;
}

template <class Fn>
bool bind(const LoadedModule& module, const char* name, Fn& entry) {
    entry = reinterpret_cast<Fn>(platform::modules::symbol(module.get(), name));
    return entry != nullptr;
}

// By name in the order of the slot table; binding stops at the first
// entry point that is missing.
std::optional<EntryPoints> bind_entry_points(const LoadedModule& module) {
    EntryPoints e;
    bool complete =
        bind(module, "TRVFXINIT", e.init) && bind(module, "TRVFXSTART", e.start) && bind(module, "TRVFXSTOP", e.stop) &&
        bind(module, "TRVFXSET", e.set) && bind(module, "TRVFXGET", e.get) && bind(module, "TRVFXFX", e.fx) &&
        bind(module, "TRVFXDLGOPEN", e.dialog_open) && bind(module, "TRVFXDLGCLOSE", e.dialog_close) &&
        bind(module, "TRVFXLOCK", e.lock) && bind(module, "TRVFXRESET", e.reset) && bind(module, "TRVFXLOAD", e.load) &&
        bind(module, "TRVFXSAVE", e.save) && bind(module, "TRVFXFREQ", e.freq) &&
        bind(module, "TRVFXLOADRIFF", e.load_riff) && bind(module, "TRVFXSAVERIFF", e.save_riff);
    if (!complete) return std::nullopt;
    return e;
}

void fill_info(TrvFxInfo& info, const InitArguments& args) {
    info.parent_window = args.parent_window;
    info.notify_message = args.notify_message;
    info.sample_rate = initial_rate;
    info.frame_3d_routine = args.frame_3d_routine;
    info.std_button_routine = args.std_button_routine;
    info.text_3d_routine = args.text_3d_routine;
    info.file_select_routine = platform::procedures::handle_of(&trvFXFileSel);
}

// Some plug-ins leave a hidden helper window of this class behind after
// their start-up.
void destroy_helper_window() {
    if (platform::windows::Hwnd window = platform::windows::find_by_class("KFX")) platform::windows::destroy(window);
}

// Loads the file into the slot; false (and the slot untouched) when it is
// not a complete plug-in.
bool load_plugin(Slot& slot, const fs::path& file, const InitArguments& args) {
    LoadedModule module(platform::modules::load(file));
    if (!module) return false;
    auto entries = bind_entry_points(module);
    if (!entries || !platform::modules::has_dialog(module.get(), parameter_dialog)) return false;
    slot.module = std::move(module);
    slot.entry = *entries;
    slot.reserved = 0xFFFF;
    fill_info(slot.info, args);
    slot.entry.init(&slot.info);
    destroy_helper_window();
    return true;
}

void load_plugins(HostState& state, platform::modules::Module module, const InitArguments& args) {
    for (const auto& folder : without_repeats(search_folders(module))) {
        for (const auto& file : plugin_files(folder)) {
            if (state.count == max_plugins) return;
            if (matches_language(file, args.language) && load_plugin(state.slots[state.count], file, args))
                ++state.count;
        }
    }
}

char language_of(std::int32_t letter) {
    std::uint16_t code = low16(static_cast<std::uint32_t>(letter));
    return code < 128 ? static_cast<char>(std::toupper(code)) : '\0';
}

}  // namespace
}  // namespace fxhost

using namespace fxhost;

std::int32_t trvFXInit(std::uint32_t module_instance, std::uint32_t parent_window, std::uint32_t frame_3d_routine,
                       std::uint32_t std_button_routine, std::uint32_t text_3d_routine, std::uint32_t notify_message,
                       std::int32_t language_letter) {
    if (host()) return 1;  // the loaded plug-ins stay as they are until freed
    if (!platform::fonts::add_resource(dialog_font)) return 0;
    InitArguments args{parent_window,      notify_message,  frame_3d_routine,
                       std_button_routine, text_3d_routine, language_of(language_letter)};
    load_plugins(create_host(), module_instance, args);
    return 1;
}

void trvFXFree(void) {
    if (!host()) return;
    destroy_host();
    platform::fonts::remove_resource(dialog_font);
}
