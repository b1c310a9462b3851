/*
 * Builds the main window's command tables at compile time and maps any command identifier to the
 * group that handles it. The accelerator table and the menu tree are constexpr arrays at namespace
 * scope, so the spans that accelerators() and main_menu() return stay valid for the whole run.
 * Menus nest through spans, so each submenu array must be defined above the item that points at
 * it. route_of looks only at an identifier's tens. A new command needs an identifier whose tens
 * already route to the right group, or a new case there.
 */
#include "core/commands.h"

namespace core {
namespace {

// This is a plain substring test, so "Shift+Alt+PgUp" counts as having "Alt+".
constexpr bool has(std::string_view keys, std::string_view part) { return keys.find(part) != std::string_view::npos; }

// Only the part after the last '+' is checked. "Shift+F1" gives "F1" and "Alt+F4" gives "F4", and
// both are function keys. "End" and "Del" fail because they are not an 'F' followed by a digit,
// and a lone "F" fails the two-character test.
constexpr bool is_function_key(std::string_view keys) {
    auto plus = keys.rfind('+');
    std::string_view key = plus == std::string_view::npos ? keys : keys.substr(plus + 1);
    return key.size() >= 2 && key.front() == 'F' && key[1] >= '0' && key[1] <= '9';
}

// plain_key is worked out from the key text, so no table entry states it. "Q", "Home", "Tab" and
// "Num+0" come out plain; "Ctrl+S", "Alt+Left" and "Shift+F5" do not.
constexpr Accelerator key(int command, std::string_view keys) {
    return {command, keys, !has(keys, "Ctrl+") && !has(keys, "Alt+") && !is_function_key(keys)};
}

// The element type is deduced from key(), so every entry is an Accelerator built at compile time.
// Each identifier's tens must reach the right route: marker_key(1) .. (12) give 81 .. 92 (tens 8
// and 9, marker), the zoom keys are 130 .. 138 (zoom), the tools 300 .. 309 and transport 200 ..
// 211 go to toolbar, and the grid places 520 .. 528 go to grid.
constexpr std::array accelerator_table{
    // Files.
    key(cmd::new_project, "Alt+N"),
    key(cmd::open_project, "Alt+O"),
    key(cmd::save_project_as, "Alt+E"),
    key(cmd::save_project, "Alt+S"),
    key(cmd::new_mix, "Ctrl+N"),
    key(cmd::open_mix, "Ctrl+O"),
    key(cmd::save_mix_as, "Ctrl+E"),
    key(cmd::save_mix, "Ctrl+S"),
    key(cmd::add_sound, "Alt+A"),
    key(cmd::suppress_sound, "Alt+P"),
    key(cmd::export_mix, "Alt+X"),
    key(cmd::tracking, "Alt+K"),
    key(cmd::preferences, "Alt+F"),
    key(cmd::quit, "Alt+F4"),
    // Edit commands.
    key(cmd::undo, "Ctrl+Z"),
    key(cmd::redo, "Ctrl+Y"),
    key(cmd::cut, "Ctrl+X"),
    key(cmd::copy, "Ctrl+C"),
    key(cmd::paste, "Ctrl+V"),
    key(cmd::erase, "Del"),
    // Lower panes.
    key(cmd::pane_project, "Alt+Num+0"),
    key(cmd::pane_edit_elements, "Alt+Num+1"),
    key(cmd::pane_markers, "Alt+Num+2"),
    key(cmd::pane_element_list, "Alt+Num+3"),
    key(cmd::pane_spatialisation, "Alt+Num+4"),
    key(cmd::pane_auxiliary_volumes, "Alt+Num+5"),
    key(cmd::pane_record, "Alt+Num+6"),
    key(cmd::pane_mixer, "Alt+Num+7"),
    // Transport, clock and sync buttons.
    key(cmd::fast_rewind, "F1"),
    key(cmd::rewind, "F2"),
    key(cmd::forward, "F3"),
    key(cmd::fast_forward, "F4"),
    key(cmd::stop, "F5"),
    key(cmd::play, "F6"),
    key(cmd::loop_play, "F7"),
    key(cmd::record_window, "F8"),
    key(cmd::toolbar_f10, "F10"),
    key(cmd::clock_toggle, "F11"),
    key(cmd::sync_send_toggle, "F12"),
    // Markers.
    key(cmd::marker_key(1), "Shift+F1"),
    key(cmd::marker_key(2), "Shift+F2"),
    key(cmd::marker_key(3), "Shift+F3"),
    key(cmd::marker_key(4), "Shift+F4"),
    key(cmd::marker_key(5), "Shift+F5"),
    key(cmd::marker_key(6), "Shift+F6"),
    key(cmd::marker_key(7), "Shift+F7"),
    key(cmd::marker_key(8), "Shift+F8"),
    key(cmd::marker_key(9), "Shift+F9"),
    key(cmd::marker_key(10), "Shift+F10"),
    key(cmd::marker_key(11), "Shift+F11"),
    key(cmd::marker_key(12), "Shift+F12"),
    // Grid tools.
    key(cmd::tool_position, "Q"),
    key(cmd::tool_insert, "W"),
    key(cmd::tool_edit, "E"),
    key(cmd::tool_locator, "A"),
    key(cmd::tool_eraser, "S"),
    key(cmd::tool_edit_select, "D"),
    key(cmd::tool_move, "Z"),
    key(cmd::tool_multiple_insert, "X"),
    key(cmd::tool_scissors, "C"),
    key(cmd::tool_automation, "R"),
    // Zoom presets.
    key(cmd::zoom_first + 0, "1"),
    key(cmd::zoom_first + 1, "2"),
    key(cmd::zoom_first + 2, "3"),
    key(cmd::zoom_first + 3, "4"),
    key(cmd::zoom_first + 4, "5"),
    key(cmd::zoom_first + 5, "6"),
    key(cmd::zoom_first + 6, "7"),
    key(cmd::zoom_first + 7, "8"),
    key(cmd::zoom_first + 8, "9"),
    // Grid places.
    key(cmd::go_start, "Home"),
    key(cmd::go_end, "End"),
    key(cmd::go_selection_start, "PgUp"),
    key(cmd::go_selection_end, "PgDown"),
    key(cmd::go_zero, "Num+0"),
    // Keyboard navigation.
    key(cmd::focus_next_pane, "Tab"),
    key(cmd::next_tab_stop, "Right"),
    key(cmd::previous_tab_stop, "Left"),
    key(cmd::mouse_left, "Alt+Left"),
    key(cmd::mouse_right, "Alt+Right"),
    key(cmd::mouse_up, "Alt+Up"),
    key(cmd::mouse_down, "Alt+Down"),
    key(cmd::press_left_button, "Alt+PgUp"),
    key(cmd::press_right_button, "Alt+PgDown"),
    key(cmd::press_left_button_shift, "Shift+Alt+PgUp"),
    key(cmd::press_right_button_shift, "Shift+Alt+PgDown"),
    key(cmd::release_button, "Esc"),
    key(cmd::insert_selected_sound, "Ins"),
};

// is_separator() tests for this item's empty text; its command field stays 0.
constexpr MenuItem separator{0, {}, {}};

// Eight items whose captions are filled in at run time.
constexpr std::array<MenuItem, 8> numbered_items(int first, std::string_view help) {
    std::array<MenuItem, 8> items{};
    // Each item gets the placeholder caption "---" and a command from first to first + 7; with
    // first 400 that is 400 .. 407.
    for (int i = 0; i < 8; ++i) items[static_cast<std::size_t>(i)] = MenuItem{first + i, "---", help};
    return items;
}

// The four lists start ten apart, matching recent_first + 10 × list: projects 400 .. 407, mixes
// 410 .. 417, automations 420 .. 427 and sounds 430 .. 437. Their tens, 40 .. 43, all route to
// file.
constexpr auto recent_projects = numbered_items(400, "Opens this project");
constexpr auto recent_mixes = numbered_items(410, "Opens this mix");
constexpr auto recent_automations = numbered_items(420, "Opens this automation");
constexpr auto recent_sounds = numbered_items(430, "Adds this sound");

// An item with a submenu carries command 0 and a span over an array defined above. No two
// mnemonics after '&' repeat a letter within this menu.
constexpr std::array file_items{
    MenuItem{cmd::new_project, "&New Project", "Erases the project and the mix and starts a new project"},
    MenuItem{cmd::open_project, "&Open Project...", "Opens a project file"},
    MenuItem{cmd::save_project_as, "Save Project &As...", "Saves the project under a new name"},
    MenuItem{cmd::save_project, "&Save Project", "Saves the project"},
    separator,
    MenuItem{cmd::new_mix, "New &Mix", "Erases the mix and starts a new one"},
    MenuItem{cmd::open_mix, "Open M&ix...", "Opens a mix file"},
    MenuItem{cmd::save_mix_as, "Save Mix As...", "Saves the mix under a new name"},
    MenuItem{cmd::save_mix, "Sa&ve Mix", "Saves the mix"},
    separator,
    MenuItem{cmd::add_sound, "A&dd Sound...", "Adds a sound file to the mix"},
    MenuItem{cmd::suppress_sound, "Su&ppress Sound", "Removes the selected sound and all its mix elements"},
    separator,
    MenuItem{cmd::export_mix, "&Export Mix...", "Renders the mix into a sound file"},
    MenuItem{cmd::export_selection, "Export Se&lection...", "Renders the selected elements into a sound file"},
    MenuItem{cmd::tracking, "Trackin&g (Remix)...", "Renders the mix into one element of a new mix"},
    MenuItem{cmd::tracking_selection, "Trac&king Selection...",
             "Renders the selected elements into one element of a new mix"},
    MenuItem{cmd::mix_list, "Mix Lis&t", "Writes a text listing of the mix and opens it"},
    MenuItem{cmd::project_list, "Pro&ject List", "Writes a text listing of the project and opens it"},
    MenuItem{cmd::insert_mix_in_video, "Insert Mix in Video File...", "Puts the rendered mix into a video file"},
    MenuItem{cmd::extract_sound_from_video, "Extract Sound From Video File...",
             "Extracts the sound track of a video file into a sound file"},
    separator,
    MenuItem{0, "&Recent Projects", "Projects opened lately", recent_projects},
    MenuItem{0, "Recent Mi&xes", "Mixes opened lately", recent_mixes},
    MenuItem{0, "Recent A&utomations", "Automations opened lately", recent_automations},
    MenuItem{0, "Re&cent Sounds", "Sounds added lately", recent_sounds},
    separator,
    MenuItem{cmd::preferences, "Pre&ferences", "Saves the current setup as preferences"},
    separator,
    MenuItem{cmd::quit, "&Quit", "Ends the program"},
};

// These identifiers sit in tens 2, 7 and 32, all routed to edit. time_stretch takes 320 because 20
// .. 29 and 70 .. 79 are all in use.
constexpr std::array edit_items{
    MenuItem{cmd::undo, "&Undo", "Undoes the last change of the mix"},
    MenuItem{cmd::redo, "&Redo", "Redoes the last undone change"},
    separator,
    MenuItem{cmd::cut, "Cu&t", "Moves the selected elements to the element clipboard"},
    MenuItem{cmd::copy, "&Copy", "Copies the selected elements to the element clipboard"},
    MenuItem{cmd::paste, "&Paste", "Pastes the element clipboard at the current position"},
    MenuItem{cmd::erase, "&Delete", "Deletes the selected elements"},
    MenuItem{cmd::duplicate, "Dupl&icate...", "Copies the selected elements to another time"},
    separator,
    MenuItem{cmd::select_all, "Select &All", "Selects every element"},
    MenuItem{cmd::select_between_locators, "Select &between Locators",
             "Selects the elements between the left and right locators"},
    MenuItem{cmd::select_on_active_track, "Select on Acti&ve Track", "Selects the elements of the active track"},
    MenuItem{cmd::deselect_all, "Dese&lect All", "Clears the selection"},
    separator,
    MenuItem{cmd::move, "&Move...", "Moves the selected elements"},
    MenuItem{cmd::align, "Ali&gn...", "Aligns the selected elements"},
    MenuItem{cmd::transform, "Tra&nsform", "Gives the selected elements the selected sound"},
    MenuItem{cmd::levels_and_balances, "Levels and Balanc&es...", "Changes the levels and balances of the selection"},
    MenuItem{cmd::tempo, "Tempo...", "Changes the tempo of the selected elements"},
    MenuItem{cmd::crossfade, "Cr&ossFade", "Cross-fades two overlapping selected elements"},
    MenuItem{cmd::locking, "Loc&king", "Locks or unlocks the selected elements"},
    MenuItem{cmd::multi_paste, "Multi Paste...", "Pastes the element clipboard several times"},
    MenuItem{cmd::split, "&Split...", "Splits the selected elements at the silences of their sounds"},
    MenuItem{cmd::time_stretch, "Time Stretc&h...", "Changes the length of the selected elements"},
};

// These come from tens 12 and 25, both routed to options, and are reached only as the Display
// submenu of Options.
constexpr std::array display_items{
    MenuItem{cmd::show_waveforms, "&Waveforms", "Shows the waveforms inside the elements"},
    MenuItem{cmd::show_level_envelopes, "&Level Envelopes", "Shows the level envelopes of the elements"},
    MenuItem{cmd::show_balance_envelopes, "&Balance Envelopes", "Shows the balance envelopes of the elements"},
    separator,
    MenuItem{cmd::square_pattern, "&Square Pattern", "Draws the ruler's ticks through all tracks"},
    MenuItem{cmd::cursor_follow, "&Cursor Follow", "Keeps the grid updated while playing"},
    MenuItem{cmd::grid_follow, "&Grid Follow", "Scrolls the grid while playing"},
};

// 180 .. 182 share tens 18 with outside_processors, all routed to options.
constexpr std::array mode_items{
    MenuItem{cmd::mode_mix, "&Mix", "Plays a mix of the selected elements computed first"},
    MenuItem{cmd::mode_preview, "&Preview", "Plays the selected elements in real time"},
    MenuItem{cmd::mode_real_time, "&Real Time", "Plays the whole mix in real time"},
};

// 175 .. 177 fall in tens 17, routed to options.
constexpr std::array frequency_items{
    MenuItem{cmd::frequency_32000, "&32 Khz", "Works at 32000 Hz (resets the program)"},
    MenuItem{cmd::frequency_44100, "&44.1 Khz", "Works at 44100 Hz (resets the program)"},
    MenuItem{cmd::frequency_48000, "4&8 Khz", "Works at 48000 Hz (resets the program)"},
};

// The three choices are 170 .. 172 (options). The toggle is 160, whose tens 16 route to
// space_toggle instead.
constexpr std::array space_bar_items{
    MenuItem{cmd::space_play_mix, "Play / Stop &Mix", "The space bar plays and stops the mix"},
    MenuItem{cmd::space_play_element, "Play / Stop &Element", "The space bar plays and stops the current element"},
    MenuItem{cmd::space_standard, "&Standard", "The space bar presses the focused button"},
    separator,
    MenuItem{cmd::toggle_space_target, "&Toggle Mix / Element", "Switches the space bar between mix and element"},
};

// 126 .. 128 fall in tens 12 and route to options.
constexpr std::array slave_items{
    MenuItem{cmd::midi_file, "&MIDI File...", "Chooses the MIDI file played along with the mix"},
    MenuItem{cmd::cd_track, "&CD Track...", "Chooses the audio CD track played along with the mix"},
    MenuItem{cmd::video_file, "&Video File...", "Chooses the video file played along with the mix"},
};

// External programs take 140 .. 147, i.e. external_program_first + index, all in tens 14. The
// eight items match external_program_count.
constexpr auto program_items = numbered_items(cmd::external_program_first, "Starts this program");

// Five submenus here point at the arrays above, so those arrays must stay defined before this one.
constexpr std::array option_items{
    MenuItem{cmd::inputs_outputs, "&Inputs/Outputs...", "Chooses the MIDI and wave devices"},
    MenuItem{cmd::directories, "&Directories...", "Chooses the working folders and the external programs"},
    MenuItem{cmd::format, "F&ormat...", "Chooses how times are shown"},
    MenuItem{cmd::time_code, "&Time Code...", "Chooses the time-code frame rate"},
    MenuItem{cmd::midi_out_clock, "MIDI Out &Clock...", "Chooses what the MIDI clock output sends"},
    MenuItem{cmd::sync_offset, "Sync O&ffset...", "Sets the offset of the synchronisation"},
    MenuItem{cmd::locking_time, "&Locking Time...", "Sets the lock and drop-out times of incoming time code"},
    MenuItem{cmd::internal_clock, "I&nternal Clock...", "Sets the frequency of the internal clock"},
    MenuItem{cmd::update_frequency, "&Update Frequency...", "Sets how often positions are updated"},
    MenuItem{cmd::undo_levels, "Undo Le&vels...", "Sets how many changes can be undone"},
    MenuItem{cmd::file_backups, "File &Backups...", "Chooses the backup copies and the auto-save"},
    MenuItem{cmd::midi_remote, "MIDI &Remote...", "Chooses the MIDI events that drive the program"},
    separator,
    MenuItem{cmd::automation, "&Automation...", "Sets up the automation of levels and balances"},
    MenuItem{cmd::project_comments, "Project Co&mments...", "Edits the comment of the project"},
    MenuItem{cmd::outside_processors, "Outside &Processors...", "Sets up the outside track processors"},
    MenuItem{cmd::signal_processing, "Si&gnal Processing...", "Connects effects to the tracks"},
    separator,
    MenuItem{0, "Displa&y", "What the grid shows", display_items},
    MenuItem{0, "Mod&e", "How the mix plays", mode_items},
    MenuItem{0, "&Work Frequency", "The sample rate the program works at", frequency_items},
    MenuItem{0, "&Space Bar", "What the space bar does", space_bar_items},
    MenuItem{0, "Slave Devices", "Devices played along with the mix", slave_items},
    separator,
    MenuItem{cmd::sound_editor, "Sound Editor", "Starts the sound editor"},
    MenuItem{0, "E&xternal Programs", "Starts a program with the selected sound", program_items},
};

// These use the same identifiers as the Alt+Num+0 .. 7 keys, 40 .. 47 routed to panes.
// pane_auxiliary_volumes is 45, but its tens are 4; case 45 in route_of is the tens of 450 .. 459.
// big_counter (190) reaches panes through tens 19.
constexpr std::array window_items{
    MenuItem{cmd::pane_project, "&Project", "Shows the project window"},
    MenuItem{cmd::pane_edit_elements, "&Edit Elements", "Shows the element editor"},
    MenuItem{cmd::pane_markers, "M&arkers", "Shows the markers"},
    MenuItem{cmd::pane_element_list, "Element &List", "Shows the list of the mix elements"},
    MenuItem{cmd::pane_spatialisation, "&Spatialisation", "Shows the spatialisation window"},
    MenuItem{cmd::pane_auxiliary_volumes, "A&uxiliary Volumes", "Shows the volumes of the devices"},
    MenuItem{cmd::pane_record, "&Record", "Shows the record window"},
    MenuItem{cmd::pane_mixer, "&Mixer", "Shows the mixer"},
    separator,
    MenuItem{cmd::big_counter, "&Big Counter", "Shows or hides the big counter"},
};

// help_topics (100) routes to help through tens 10; about (110) has a route of its own.
constexpr std::array help_items{
    MenuItem{cmd::help_topics, "&Help Topics", "Opens the help"},
    separator,
    MenuItem{cmd::about, "&About...", "Shows the program's version"},
};

// Menu titles take mnemonics that no Alt+letter accelerator uses.
constexpr std::array menus{
    Menu{"Fi&le", file_items},      Menu{"E&dit", edit_items}, Menu{"Op&tions", option_items},
    Menu{"&Windows", window_items}, Menu{"&Help", help_items},
};

}  // namespace

CommandRoute route_of(int id) {
    // Negatives are turned away first because integer division truncates toward zero, so -5 / 10
    // would be 0 and land in navigation.
    if (id < 0) return CommandRoute::none;
    // Only the tens are kept: 437 / 10 = 43 (file), 1005 / 10 = 100 (help) and 528 / 10 = 52
    // (grid).
    switch (id / 10) {
        // Tens 0 and 1 cover the keyboard-navigation commands 0 .. 17.
        case 0:
        case 1:
            return CommandRoute::navigation;
        case 2:
        // 70 .. 79 and 320 are edit commands that sit outside 20 .. 29.
        case 7:
        case 32:
            return CommandRoute::edit;
        // These tens hold the option dialogs, the external programs and the display, mode,
        // frequency and space-bar choices.
        case 3:
        case 12:
        case 14:
        case 17:
        case 18:
        case 25:
            return CommandRoute::options;
        case 4:
        // 19 is the tens of big_counter.
        case 19:
            return CommandRoute::panes;
        // This covers files 50 .. 69, the identifiers 330 and 331, and the four recent lists 400
        // .. 437.
        case 5:
        case 6:
        case 33:
        case 40:
        case 41:
        case 42:
        case 43:
            return CommandRoute::file;
        case 8:
        case 9:
            return CommandRoute::marker;
        // Tens 10 covers help_topics .. help_last (100 .. 109); tens 100 covers help_more_first ..
        // 1009.
        case 10:
        case 100:
            return CommandRoute::help;
        case 11:
            return CommandRoute::about;
        case 13:
            return CommandRoute::zoom;
        case 15:
            return CommandRoute::stop_render;
        case 16:
            return CommandRoute::space_toggle;
        // The transport buttons 200 .. 211 and the grid tools 300 .. 309 both go to the toolbar.
        case 20:
        case 21:
        case 30:
        case 31:
            return CommandRoute::toolbar;
        case 52:
            return CommandRoute::grid;
        // 450 .. 459 go to the lower pane, which the header says receives identifier - 450.
        case 45:
            return CommandRoute::lower_pane;
        // Any identifier from 20000 to 20009 gives 2000.
        case 2000:
            return CommandRoute::second_instance;
        // Tens with no case, such as 26 (260 .. 269), return none.
        default:
            return CommandRoute::none;
    }
}

// The span views the static table in its declared order.
std::span<const Accelerator> accelerators() { return accelerator_table; }

// Five top-level menus, in menu-bar order.
std::span<const Menu> main_menu() { return menus; }

// The item is built on each call; stop_render (150) reaches the stop_render route through tens 15.
MenuItem render_menu_item() { return {cmd::stop_render, "STOP !", "Stops the render in progress"}; }

}  // namespace core
