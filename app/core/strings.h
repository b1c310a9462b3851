#pragma once

// The program's own texts.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core::text {

// Message box buttons, in the order of core::Button.
inline constexpr std::array<std::string_view, 7> buttons{"O K", "CANCEL", "ABORT", "AGAIN", "IGNORE", "YES", "NO"};

// Play modes in the title.
inline constexpr std::string_view mode_mix = "MIX";
inline constexpr std::string_view mode_preview = "PRE";
inline constexpr std::string_view mode_real_time = "***";

// Titles of the number dialogs.
inline constexpr std::string_view undo_levels_title = "Undo Levels";
inline constexpr std::string_view update_frequency_title = "Update Frequency (ms)";
inline constexpr std::string_view project_comments_title = "Project Comments";
inline constexpr std::string_view left_limit_title = "Left Limit";
inline constexpr std::string_view right_limit_title = "Right Limit";
inline constexpr std::string_view left_offset_title = "Left Limit Sample Offset";
inline constexpr std::string_view right_offset_title = "Right Limit Sample Offset";
inline constexpr std::string_view multiple_insert_title = "Multiple Insert";

inline constexpr std::string_view program_name = "Movane Studio 32";
inline constexpr std::string_view empty_menu_entry = "---";
inline constexpr std::string_view stop_render = "STOP !";

inline constexpr std::string_view bad_versions = "Bad DLL versions !";
inline constexpr std::string_view erase_all = "Erase All ?";
inline constexpr std::string_view quit_program = "Quit program ?";
inline constexpr std::string_view save_preferences = "Save current setup as preferences ?";
inline constexpr std::string_view no_sound_selected = "No sound selected !";
inline constexpr std::string_view not_enough_undo_memory = "Not enough UNDO memory\nCarry on anyway ?";
inline constexpr std::string_view not_allowed_value = "Not an allowed value !";
inline constexpr std::string_view not_enough_memory = "Not Enough Memory...";
inline constexpr std::string_view program_in_use = "This program is already in use !\n Close it and try again...";
inline constexpr std::string_view change_work_frequency =
    "Changing The Work Frequency will reset the program...\nContinue anyway ?";
inline constexpr std::string_view project_changed = "Current Project has changed !\nWould you like to save it ?";
inline constexpr std::string_view mix_changed = "Current Mix has changed !\nWould you like to save it ?";
inline constexpr std::string_view sound_modified = "Sound %s has been modified !";
inline constexpr std::string_view preview_too_slow =
    "Your computer is not quick enough to play all the selected mix elements in Preview mode !\n"
    "Desselect some elements and try again !";
inline constexpr std::string_view disk_write_error = "Disk write error...";
inline constexpr std::string_view disk_read_error = "Disk read error...";
inline constexpr std::string_view mix_not_found = "Mix %s not found !";
inline constexpr std::string_view no_marker_selected = "No marker selected !";
inline constexpr std::string_view no_mix_selected = "No mix selected !";
inline constexpr std::string_view mix_listed_already = "Mix already listed in the project !";
inline constexpr std::string_view too_many_mixes = "Too much Mixes in the project !\nDelete one and try again ...";
inline constexpr std::string_view unsaved_mix_unlisted =
    "Unsaved Mix cannot be listed in the project...\nWould you like to save it now ?";
inline constexpr std::string_view too_many_markers = "Too much Markers in the project !\nDelete one and try again ...";
inline constexpr std::string_view auto_save = "Auto Save !!!";
inline constexpr std::string_view no_elements_selected = "No Mix elements selected !";
inline constexpr std::string_view delete_selected = "Delete all selected Mix elements ?";
inline constexpr std::string_view element_locked = "Element is locked !";
inline constexpr std::string_view selection_has_locked =
    "At least one of the selected \xc3\xa9l\xc3\xa9ments is locked and will not be modified by the running "
    "function...\nContinue ?";
inline constexpr std::string_view suppress_sound =
    "Suppress current selected sound and all corresponding Mix elements ?";

// The Edit commands on the selected elements.
inline constexpr std::string_view cut_selected = "Cut all selected Mix elements ?";
inline constexpr std::string_view transform_selected =
    "Transform all selected Mix elements\nfrom sound currently selected ?";
inline constexpr std::string_view two_elements_needed = "Two elements must be selected for this function !";
inline constexpr std::string_view make_crossfade = "Make a CrossFade between selected elements ?";
inline constexpr std::string_view elements_do_not_cross = "Selected elements do not cross !";
inline constexpr std::string_view overlap_too_short =
    "The selected elements overlap too little for a CrossFade (30 ms at least) !";
inline constexpr std::string_view stretch_out_of_range =
    "The time stretch of an element would leave the range from 10 % to 400 % !";
inline constexpr std::string_view clipboard_empty = "The element clipboard is empty !";
inline constexpr std::string_view sounds_not_pasted =
    "Some sounds of the clipboard cannot be registered !\nTheir elements are not pasted.";

// The Edit menu's first two items, with the name of the change they undo or
// redo when the program knows it ("Undo Paste").
inline constexpr std::string_view undo_item = "&Undo";
inline constexpr std::string_view redo_item = "&Redo";

// Titles of the Edit commands' dialogs, also the names of their changes.
inline constexpr std::string_view cut_title = "Cut";
inline constexpr std::string_view paste_title = "Paste";
inline constexpr std::string_view delete_title = "Delete";
inline constexpr std::string_view duplicate_title = "Duplicate";
inline constexpr std::string_view move_title = "Move";
inline constexpr std::string_view align_title = "Align";
inline constexpr std::string_view transform_title = "Transform";
inline constexpr std::string_view levels_title = "Levels and Balances";
inline constexpr std::string_view tempo_title = "Tempo";
inline constexpr std::string_view crossfade_title = "CrossFade";
inline constexpr std::string_view locking_title = "Locking";
inline constexpr std::string_view multi_paste_title = "Multi Paste";
inline constexpr std::string_view split_title = "Split";
inline constexpr std::string_view time_stretch_title = "Time Stretch";

// The export dialog.
inline constexpr std::string_view export_pcm16 = "WAV 16 bits";
inline constexpr std::string_view export_pcm24 = "WAV 24 bits";
inline constexpr std::string_view export_adpcm = "ADPCM";
inline constexpr std::string_view export_normalise = "Normalise";

// Titles of the file dialogs of the File menu.
inline constexpr std::string_view open_mix_title = "Open Mix";
inline constexpr std::string_view open_project_title = "Open Project...";
inline constexpr std::string_view save_project_as_title = "Save Project As...";
inline constexpr std::string_view save_mix_as_title = "Save Mix as";
inline constexpr std::string_view add_sound_title = "Add Sound";
inline constexpr std::string_view export_mix_title = "Export Mix";
inline constexpr std::string_view export_selection_title = "Export Selection";
inline constexpr std::string_view tracking_title = "Tracking (Remix)";
inline constexpr std::string_view play_render_title = "Mix";
inline constexpr std::string_view tracking_selection_title = "Tracking Selection";
inline constexpr std::string_view insert_mix_in_video_title = "Insert Mix in Video File";
inline constexpr std::string_view video_destination_title = "Save Video with the Mix as";
inline constexpr std::string_view extract_sound_title = "Extract Sound From Video File";
inline constexpr std::string_view extracted_sound_title = "Save Extracted Sound as";

// The file dialog of a sound an opened mix names but that is neither at its
// stored path nor beside the mix; cancelling it leaves the sound's elements
// out.
inline constexpr std::string_view locate_sound = "Where is %s ? (CANCEL leaves its elements out)";
std::string locate_sound_text(std::string_view sound);

// The title of the element dialog, with the element's number and its
// track, both counted from 1.
inline constexpr std::string_view element_title = "Mix Element %i - Track %i";
std::string element_title_text(std::int32_t element, std::uint16_t track);

// A number typed outside its range, filled in with the range's bounds.
inline constexpr std::string_view value_range = "\nValue range is \n%i to %i !";
std::string value_range_text(int low, int high);

// sound_modified filled in with the sound's name.
std::string sound_modified_text(std::string_view sound);
std::string mix_not_found_text(std::string_view mix);


}  // namespace core::text

namespace core {

// The text of an engine error code; "Error N" for a code the engine has no
// text for.
std::string engine_error_text(int code);

}  // namespace core
