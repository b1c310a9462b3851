// The plug-ins' dialogs, their settings files and the file dialog offered to
// the plug-ins.

#include <algorithm>
#include <cstring>
#include <string>

#include "host_state.h"
#include "platform/ui_bridge.h"
#include "trvfx32.h"

namespace fxhost {
namespace {

std::int32_t open_dialog(Connection connection, const char* title) {
    connection.slot.info.dialog_track = connection.track;
    copy_text(connection.slot.info.dialog_title, text_of(title));
    return connection.slot.entry.dialog_open(connection.instance());
}

std::int32_t pass_file(std::uint32_t plugin, const char* file_name, std::uint32_t handle,
                       TrvFxFileFn EntryPoints::*entry) {
    Slot* slot = loaded_slot(plugin);
    if (!slot) return 0;
    copy_text(slot->info.file_name, text_of(file_name));
    (slot->entry.*entry)(handle);
    return 0;
}

// A filter list holds description and pattern texts, each zero-terminated,
// and ends with an empty text. Complete pairs are kept in the same form;
// the number of pairs and the length of a text are bounded because the
// list comes from a plug-in.
std::string filter_pairs(const char* filter) {
    constexpr std::size_t max_pairs = 64;
    constexpr std::size_t max_text = 1024;
    std::string pairs;
    for (std::size_t pair = 0; filter && pair < max_pairs; ++pair) {
        std::string_view description(filter, strnlen(filter, max_text));
        if (description.empty() || description.size() == max_text) break;
        const char* pattern_start = filter + description.size() + 1;
        std::string_view pattern(pattern_start, strnlen(pattern_start, max_text));
        if (pattern.empty() || pattern.size() == max_text) break;
        pairs.append(description).push_back('\0');
        pairs.append(pattern).push_back('\0');
        filter = pattern_start + pattern.size() + 1;
    }
    return pairs;
}

}  // namespace
}  // namespace fxhost

using namespace fxhost;

void trvFXOpenPreset(std::uint32_t track, std::uint32_t plugin, std::uint32_t) {
    auto connection = connection_of(track, plugin);
    if (!connection) return;
    // Optional entry point, so it is looked up when needed.
    auto open =
        reinterpret_cast<TrvFxPresetOpenFn>(platform::modules::symbol(connection->slot.module.get(), "TRVFXPSTOPEN"));
    if (!open) return;
    connection->slot.info.dialog_track = connection->track;
    open(connection->instance());
}

std::int32_t trvFXOpenDialog(std::uint32_t track, std::uint32_t plugin, const char* title) {
    auto connection = connection_of(track, plugin);
    return connection ? open_dialog(*connection, title) : 0;
}

std::int32_t trvFXOpenDialogParent(std::uint32_t parent_window, std::uint32_t track, std::uint32_t plugin,
                                   const char* title) {
    auto connection = connection_of(track, plugin);
    if (!connection) return 0;
    TrvFxInfo& info = connection->slot.info;
    std::uint32_t stored_parent = info.parent_window;
    info.parent_window = parent_window;
    std::int32_t result = open_dialog(*connection, title);
    info.parent_window = stored_parent;
    return result;
}

void trvFXCloseDialog(std::uint32_t track, std::uint32_t plugin) {
    if (auto connection = connection_of(track, plugin)) connection->slot.entry.dialog_close(connection->instance());
}

std::int32_t trvFXSave(std::uint32_t plugin, const char* file_name, std::uint32_t file_handle) {
    return pass_file(plugin, file_name, file_handle, &EntryPoints::save);
}

std::int32_t trvFXLoad(std::uint32_t plugin, const char* file_name, std::uint32_t file_handle) {
    return pass_file(plugin, file_name, file_handle, &EntryPoints::load);
}

std::int32_t trvFXSaveRiff(std::uint32_t plugin, const char* file_name, std::uint32_t riff_handle) {
    return pass_file(plugin, file_name, riff_handle, &EntryPoints::save_riff);
}

std::int32_t trvFXLoadRiff(std::uint32_t plugin, const char* file_name, std::uint32_t riff_handle) {
    return pass_file(plugin, file_name, riff_handle, &EntryPoints::load_riff);
}

// Works whether or not the host is initialised: plug-ins call it through the
// routine handle in their info block. A chosen path that does not fit the
// buffer counts as not chosen: a shortened path would name another file.
std::int32_t trvFXFileSel(std::uint32_t, std::int32_t save, const char* title, const char* filter, char* path_out,
                          std::uint32_t path_size) {
    if (!path_out || path_size == 0) return 0;
    std::span<char> out(path_out, path_size);
    std::ranges::fill(out, '\0');
    platform::ui::FileDialogRequest request;
    request.save = low16(static_cast<std::uint32_t>(save)) != 0;
    request.title = text_of(title);
    request.filter = filter_pairs(filter);
    auto chosen = platform::ui::bridge()->choose_file(request);
    if (!chosen || chosen->empty() || chosen->size() >= out.size()) return 0;
    std::ranges::copy(*chosen, out.begin());
    return 1;
}
