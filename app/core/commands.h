#pragma once

// The main window's commands: their identifiers, where each is routed, the
// keys that send them and the menus that hold them.

#include <array>
#include <span>
#include <string_view>
#include <utility>

namespace core {
namespace cmd {

// Keyboard navigation.
inline constexpr int focus_next_pane = 0;
inline constexpr int next_tab_stop = 2;
inline constexpr int previous_tab_stop = 3;
inline constexpr int mouse_left = 4;
inline constexpr int mouse_right = 5;
inline constexpr int mouse_up = 6;
inline constexpr int mouse_down = 7;
inline constexpr int press_left_button = 8;
inline constexpr int press_right_button = 9;
inline constexpr int press_left_button_shift = 10;
inline constexpr int press_right_button_shift = 11;
inline constexpr int insert_selected_sound = 12;
inline constexpr int release_button = 13;
inline constexpr int focus_left_locator = 14;
inline constexpr int focus_right_locator = 15;
inline constexpr int focus_position = 16;
inline constexpr int focus_toolbar_last = 17;

// Edit commands on the selected elements.
inline constexpr int undo = 20;
inline constexpr int redo = 21;
inline constexpr int cut = 22;
inline constexpr int copy = 23;
inline constexpr int paste = 24;
inline constexpr int erase = 25;
inline constexpr int duplicate = 26;
inline constexpr int move = 27;
inline constexpr int align = 28;
inline constexpr int transform = 29;
inline constexpr int select_all = 70;
inline constexpr int select_between_locators = 71;
inline constexpr int select_on_active_track = 72;
inline constexpr int deselect_all = 73;
inline constexpr int levels_and_balances = 74;
inline constexpr int tempo = 75;
inline constexpr int crossfade = 76;
inline constexpr int locking = 77;
inline constexpr int multi_paste = 78;
inline constexpr int split = 79;
inline constexpr int time_stretch = 320;

// Options.
inline constexpr int inputs_outputs = 30;
inline constexpr int directories = 31;
inline constexpr int time_code = 32;
inline constexpr int format = 33;
inline constexpr int midi_out_clock = 34;
inline constexpr int sync_offset = 35;
inline constexpr int locking_time = 36;
inline constexpr int automation = 37;
inline constexpr int project_comments = 38;
inline constexpr int sound_editor = 39;
inline constexpr int show_waveforms = 120;
inline constexpr int show_level_envelopes = 121;
inline constexpr int show_balance_envelopes = 122;
inline constexpr int square_pattern = 123;
inline constexpr int cursor_follow = 124;
inline constexpr int undo_levels = 125;
inline constexpr int midi_file = 126;
inline constexpr int cd_track = 127;
inline constexpr int video_file = 128;
inline constexpr int internal_clock = 129;
inline constexpr int external_program_first = 140;  // .. 147
inline constexpr int external_program_count = 8;
inline constexpr int space_play_mix = 170;
inline constexpr int space_play_element = 171;
inline constexpr int space_standard = 172;
inline constexpr int frequency_32000 = 175;
inline constexpr int frequency_44100 = 176;
inline constexpr int frequency_48000 = 177;
inline constexpr int signal_processing = 178;
inline constexpr int removed_option_179 = 179;  // taken out of the menu at start-up
inline constexpr int mode_mix = 180;
inline constexpr int mode_preview = 181;
inline constexpr int mode_real_time = 182;
inline constexpr int removed_option_183 = 183;  // taken out of the menu at start-up
inline constexpr int outside_processors = 184;
inline constexpr int grid_follow = 250;
inline constexpr int update_frequency = 251;
inline constexpr int file_backups = 252;
inline constexpr int midi_remote = 253;

// Lower panes and the big counter.
inline constexpr int pane_project = 40;
inline constexpr int pane_edit_elements = 41;
inline constexpr int pane_markers = 42;
inline constexpr int pane_element_list = 43;
inline constexpr int pane_spatialisation = 44;
inline constexpr int pane_auxiliary_volumes = 45;
inline constexpr int pane_record = 46;
inline constexpr int pane_mixer = 47;
inline constexpr int big_counter = 190;

// Files.
inline constexpr int new_project = 50;
inline constexpr int open_project = 51;
inline constexpr int save_project_as = 52;
inline constexpr int save_project = 53;
inline constexpr int new_mix = 54;
inline constexpr int open_mix = 55;
inline constexpr int save_mix_as = 56;
inline constexpr int save_mix = 57;
inline constexpr int add_sound = 58;
inline constexpr int suppress_sound = 59;
inline constexpr int export_mix = 60;
inline constexpr int preferences = 61;
inline constexpr int quit = 62;
inline constexpr int mix_list = 63;
inline constexpr int tracking = 64;
inline constexpr int project_list = 65;
inline constexpr int export_selection = 66;
inline constexpr int tracking_selection = 67;
inline constexpr int insert_mix_in_video = 68;
inline constexpr int extract_sound_from_video = 69;
inline constexpr int removed_file_330 = 330;  // taken out of the menu once the engine is open
inline constexpr int removed_file_331 = 331;
inline constexpr int recent_first = 400;  // 400 + 10 × list + entry, up to 437

// Markers: marker_first + n goes to the marker on Shift+Fn (n = 1 .. 12).
inline constexpr int marker_first = 80;
inline constexpr int marker_last = 99;
constexpr int marker_key(int function_key) { return marker_first + function_key; }

// Help topics, about box.
inline constexpr int help_topics = 100;
inline constexpr int help_last = 109;
inline constexpr int help_more_first = 1000;  // .. 1009
inline constexpr int about = 110;

// Grid zoom presets on the keys 1 to 9.
inline constexpr int zoom_first = 130;  // .. 138

inline constexpr int stop_render = 150;
inline constexpr int toggle_space_target = 160;

// Toolbar pane: transport, clocks, sync; the grid tools.
inline constexpr int fast_rewind = 200;
inline constexpr int rewind = 201;
inline constexpr int forward = 202;
inline constexpr int fast_forward = 203;
inline constexpr int stop = 204;
inline constexpr int play = 205;
inline constexpr int loop_play = 206;
inline constexpr int record_window = 207;
inline constexpr int toolbar_f10 = 209;
inline constexpr int clock_toggle = 210;
inline constexpr int sync_send_toggle = 211;
inline constexpr int tool_position = 300;
inline constexpr int tool_insert = 301;
inline constexpr int tool_edit = 302;
inline constexpr int tool_locator = 303;
inline constexpr int tool_eraser = 304;
inline constexpr int tool_edit_select = 305;
inline constexpr int tool_move = 306;
inline constexpr int tool_multiple_insert = 307;
inline constexpr int tool_scissors = 308;
inline constexpr int tool_automation = 309;

// Grid pane: go to a place.
inline constexpr int go_start = 520;
inline constexpr int go_end = 521;
inline constexpr int go_left_locator = 522;
inline constexpr int go_right_locator = 523;
inline constexpr int go_left_limit = 524;
inline constexpr int go_right_limit = 525;
inline constexpr int go_selection_start = 526;
inline constexpr int go_selection_end = 527;
inline constexpr int go_zero = 528;

// Forwarded to the lower pane as its own command (identifier - 450).
inline constexpr int lower_pane_first = 450;  // .. 459

// A file path from a second start of the program.
inline constexpr int second_instance = 20000;

}  // namespace cmd

enum class CommandRoute {
    navigation,
    edit,
    options,
    panes,
    file,
    marker,
    help,
    about,
    zoom,
    stop_render,
    space_toggle,
    toolbar,
    grid,
    lower_pane,
    second_instance,
    none,
};

// By identifier / 10, as the main window dispatches its commands.
CommandRoute route_of(int id);

// (divider, multiplier) of the zoom presets 130 .. 138.
inline constexpr std::array<std::pair<int, int>, 9> zoom_presets{
    {{32, 1}, {16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 4}, {1, 8}}};

// A key of the main window in the portable text form of key sequences
// ("Alt+N", "Shift+F1", "Alt+Num+0", "PgUp"). A plain key has no Ctrl, Alt
// or function key: a focused text field keeps it.
struct Accelerator {
    int command;
    std::string_view keys;
    bool plain_key;
};
std::span<const Accelerator> accelerators();

// Menu data. An item with a submenu opens it and sends no command; a
// separator has no text.
struct MenuItem {
    int command;
    std::string_view text;  // with an '&' before the mnemonic
    std::string_view help;  // the status line
    std::span<const MenuItem> submenu = {};

    bool is_separator() const { return text.empty(); }
};
struct Menu {
    std::string_view title;
    std::span<const MenuItem> items;
};
std::span<const Menu> main_menu();
// The menu bar's only item while a render runs.
MenuItem render_menu_item();

}  // namespace core
