#pragma once

// The seam between the framework and the plug-in's windows. The windows layer
// implements it and installs it in the plug-in; without it no dialog opens and
// notifications go nowhere.

namespace fx {

enum class PresetMode {
    load,          // from the parameter dialog's LOAD: ADD and CHANGE PARAM. disabled
    save,          // from SAVE: LOAD disabled
    reduced_load,  // from the host: ADD, CHANGE PARAM. and DELETE removed
};

class PluginWindows {
public:
    virtual ~PluginWindows() = default;

    virtual bool parameters_open(int instance) const = 0;
    // Brings the instance's parameter dialog to the top, or creates and shows
    // it under the parent window of the info block; false when it cannot.
    virtual bool show_parameters(int instance) = 0;
    virtual void destroy_parameters(int instance) = 0;
    // Runs the modal preset dialog over a PresetDialogModel.
    virtual void run_presets(int instance, PresetMode mode) = 0;
    // Message 1280 to the open parameter dialog: it shows the values again and
    // takes them as its compare stores.
    virtual void post_reload(int instance) = 0;
    // The instance's values or name changed outside its dialog (a preset was
    // loaded or added): an open dialog shows them again.
    virtual void show_values(int instance) = 0;
};

class Plugin;

// Installs the plug-in's windows; provided by the windows library that the
// plug-in module links, and called once when the module's plug-in is made.
void install_windows(Plugin& plugin);

}  // namespace fx
