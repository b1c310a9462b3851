#pragma once

// What the preset dialog does, without its window: the store it holds while
// open, the buttons each mode offers, and the effect of each button. Every
// action returns the message the window shows, if any.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fx_plugin.h"
#include "fx_preset_store.h"
#include "fx_windows.h"

namespace fx {

class PresetDialogModel {
public:
    // Control numbers of the buttons.
    enum class Button { close = 1, load = 10, add = 11, change_name = 12, change_parameters = 13, remove = 14 };

    // Reads the store for instance 0..15; opening_message() tells what went
    // wrong.
    PresetDialogModel(Plugin& plugin, int instance, PresetMode mode);

    const Message& opening_message() const { return opening_message_; }
    bool shown(Button button) const;
    bool enabled(Button button) const;

    std::vector<std::string> names() const;
    std::optional<std::size_t> selection() const { return selection_; }
    // Selecting a name copies it into the name box.
    void select(std::size_t index);
    const std::string& name_box() const { return name_box_; }
    // The name box holds at most 14 characters.
    void set_name_box(std::string_view text);

    Message load();
    Message add();
    Message change_name();
    Message change_parameters();
    Message remove();
    // Writes the store back whole, or deletes the file when the user emptied
    // it; a store that could not be read stays untouched unless presets were
    // added.
    Message close();

private:
    bool available(Button button) const { return shown(button) && enabled(button); }
    // The selected preset, or the message that none is.
    Preset* selected();

    Plugin& plugin_;
    int index_;
    Instance& instance_;
    PresetMode mode_;
    std::vector<Preset> presets_;
    Message opening_message_;
    bool read_from_file_ = false;  // the store came from a readable file
    bool changed_ = false;
    std::optional<std::size_t> selection_;
    std::string name_box_;
};

}  // namespace fx
