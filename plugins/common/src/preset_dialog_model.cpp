/*
 * Holds the state behind the preset dialog for one instance: the presets read from the plug-in's
 * preset store when the dialog opens, the selection, the name box, and which buttons the mode
 * shows and enables. Each button's method first checks available, then edits the in-memory list or
 * applies a preset to the instance, and returns a message id when it refuses. Nothing is written
 * until close. close writes the store only when something changed, or deletes the store file when
 * the list has been emptied.
 */
#include "preset_dialog_model.h"

#include <algorithm>
#include <new>

#include "platform/file_system.h"

namespace fx {

PresetDialogModel::PresetDialogModel(Plugin& plugin, int instance, PresetMode mode)
    : plugin_(plugin), index_(instance), instance_(*plugin.instance(instance)), mode_(mode) {
    // A read error is kept for the opening message. read_from_file_ is true only for a file that
    // existed and read cleanly, so close deletes only such a file.
    PresetStoreRead read = read_preset_store(plugin.definition(), plugin.preset_store_path());
    presets_ = std::move(read.presets);
    opening_message_ = read.error;
    read_from_file_ = read.existed && !read.error;
}

bool PresetDialogModel::shown(Button button) const {
    const bool changes_store =
        button == Button::add || button == Button::change_parameters || button == Button::remove;
    // In reduced_load mode the buttons that change the store are hidden.
    return !(mode_ == PresetMode::reduced_load && changes_store);
}

bool PresetDialogModel::enabled(Button button) const {
    switch (button) {
        case Button::add:
        // Load mode disables adding and changing parameters; save mode disables loading.
        case Button::change_parameters: return mode_ != PresetMode::load;
        case Button::load: return mode_ != PresetMode::save;
        default: return true;
    }
}

std::vector<std::string> PresetDialogModel::names() const {
    std::vector<std::string> names;
    for (const Preset& preset : presets_) names.push_back(preset.name);
    return names;
}

void PresetDialogModel::select(std::size_t index) {
    if (index >= presets_.size()) return;
    selection_ = index;
    // Selecting a preset copies its name into the name box.
    name_box_ = presets_[index].name;
}

void PresetDialogModel::set_name_box(std::string_view text) { name_box_ = clipped(text, preset_name_limit); }

Preset* PresetDialogModel::selected() { return selection_ ? &presets_[*selection_] : nullptr; }

Message PresetDialogModel::load() {
    // An unavailable button does nothing and reports no message.
    if (!available(Button::load)) return std::nullopt;
    const Preset* preset = selected();
    if (!preset) return StringId::no_preset_selected;
    plugin_.replace_set(instance_, {preset->values, preset->name});
    // An open parameter dialog is told to show the new values.
    if (plugin_.dialog_open(index_)) plugin_.windows()->show_values(index_);
    return std::nullopt;
}

Message PresetDialogModel::add() {
    if (!available(Button::add)) return std::nullopt;
    if (name_box_.empty()) return StringId::give_preset_name;
    // Names are compared exactly, so a name that differs only in case is accepted.
    if (std::ranges::any_of(presets_, [&](const Preset& p) { return p.name == name_box_; }))
        return StringId::preset_exists;
    if (presets_.size() >= max_presets(plugin_.definition())) return StringId::too_much_presets;
    try {
        // Only a failed allocation is caught and reported.
        presets_.push_back({name_box_, instance_.values()});
    } catch (const std::bad_alloc&) {
        return StringId::not_enough_memory;
    }
    changed_ = true;
    // Adding clears the selection, and the instance takes the new preset's name.
    selection_.reset();
    instance_.name = name_box_;
    if (plugin_.dialog_open(index_)) plugin_.windows()->show_values(index_);
    return std::nullopt;
}

Message PresetDialogModel::change_name() {
    if (!available(Button::change_name)) return std::nullopt;
    Preset* preset = selected();
    if (!preset) return StringId::no_preset_selected;
    // Unlike add, renaming does not check for an empty or repeated name.
    preset->name = name_box_;
    changed_ = true;
    return std::nullopt;
}

Message PresetDialogModel::change_parameters() {
    if (!available(Button::change_parameters)) return std::nullopt;
    Preset* preset = selected();
    if (!preset) return StringId::no_preset_selected;
    preset->values = instance_.values();
    changed_ = true;
    return std::nullopt;
}

Message PresetDialogModel::remove() {
    if (!available(Button::remove)) return std::nullopt;
    if (!selected()) return StringId::no_preset_selected;
    // The selection is cleared because its index no longer names the same preset.
    presets_.erase(presets_.begin() + static_cast<std::ptrdiff_t>(*selection_));
    selection_.reset();
    changed_ = true;
    return std::nullopt;
}

Message PresetDialogModel::close() {
    if (!changed_) return std::nullopt;
    const std::filesystem::path path = plugin_.preset_store_path();
    // A non-empty list replaces the whole store; a failed write reports write_error.
    if (!presets_.empty())
        return write_preset_store(plugin_.definition(), path, presets_) ? Message() : StringId::write_error;
    // An emptied list deletes the file, but only one that was read; no empty store is ever
    // written.
    if (read_from_file_ && !platform::file_system::delete_file(path)) return StringId::write_error;
    return std::nullopt;
}

}  // namespace fx
