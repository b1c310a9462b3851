#pragma once

// What the parameter dialog does, without its window: the caption, the value
// texts and knob positions, the knobs, the value dialogs and the buttons. The
// window shows what the model says and passes the user's actions on.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fx_plugin.h"
#include "fx_windows.h"

namespace fx {

// The value dialog of a parameter with the list flag.
struct ListChoice {
    std::string caption;  // the label
    std::vector<std::string> texts;  // every value's text from the minimum on
    std::size_t selected = 0;
};

// The value dialog of the other parameters.
struct TypeIn {
    std::string caption;  // "label - (min->max)"
    std::string value;
};

using ValueDialog = std::variant<ListChoice, TypeIn>;

// The file dialog the window opens for LOAD or SAVE answered with No.
struct FileRequest {
    bool save = false;
    std::string title;
    std::string filter;  // zero-separated description and pattern
};

// After LOAD or SAVE was answered: the preset dialog in that mode, or a file.
using LoadSaveStep = std::variant<PresetMode, FileRequest>;

class ParameterDialogModel {
public:
    // The plug-in's own reactions, run by the model at the right moments.
    struct Hooks {
        // For a parameter with the linked flag; true makes the dialog show all
        // other values again.
        std::function<bool(std::size_t index)> linked;
        // After the values were shown again.
        std::function<void()> refresh;
    };

    // The dialog of instance 0..15 starts: the current set and name become
    // both compare stores.
    ParameterDialogModel(Plugin& plugin, int instance, Hooks hooks = {});

    std::string caption() const;
    std::size_t parameter_count() const { return definition().parameters.size(); }
    const ParamDescriptor& descriptor(std::size_t index) const { return definition().parameters[index]; }
    std::string value_text(std::size_t index) const;
    // Knobs run from 0 to maximum − minimum; position p stands for minimum + p.
    int knob_position(std::size_t index) const;
    int knob_maximum(std::size_t index) const;

    // True when the value changed: the window shows it and the caption.
    bool knob_moved(std::size_t index, int position);
    // True when the window should show all other values again.
    bool knob_released(std::size_t index);

    ValueDialog open_value_dialog(std::size_t index);
    // An accepted value; the window then shows all values and the caption.
    void choose_listed(std::size_t index, std::size_t list_position);
    // "Value out of range !" (and the box shows type_in_text again) unless
    // the text is a number within the range.
    Message type_in(std::size_t index, std::string_view text);
    std::string type_in_text(std::size_t index) const;

    // Buttons; after each the window shows all values and the caption.
    void init();
    void compare();
    // Returns the new state: bitmap 101 when on, 100 when off.
    bool toggle_bypass();
    bool bypassed() const { return instance_.bypassed(); }

    static StringId load_question() { return StringId::load_from_presets; }
    static StringId save_question() { return StringId::save_to_presets; }
    LoadSaveStep load_answered(bool yes) const;
    LoadSaveStep save_answered(bool yes) const;
    Message load_effect_file(const std::filesystem::path& path);
    Message save_effect_file(const std::filesystem::path& path);

    // Message 1280: the values were replaced; they become the compare stores.
    void reload();
    // Values or the name were changed elsewhere (preset dialog): runs the
    // linked-parameter and refresh hooks.
    void values_replaced();

private:
    const PluginDefinition& definition() const { return plugin_.definition(); }
    // The linked and refresh hooks after a change, and a restart unless the
    // effect applied it; true when all other values should be shown again.
    bool settle(std::size_t index, bool applied);
    void take_set(const NamedSet& set);

    Plugin& plugin_;
    Instance& instance_;
    Hooks hooks_;
};

}  // namespace fx
