/*
 * Declares the engine's error codes and the message text for each. The Error enum names codes 0, 2
 * to 26 and 28 to 37. error_texts pairs each of the 35 nonzero codes with its text, and error_text
 * looks a code up in that table. Code 0 is success and has no text; codes 1 and 27 are not
 * defined.
 */
#pragma once

// The engine's error codes and the texts the application shows for them.

#include <array>
#include <cstdint>
#include <string_view>

namespace trv {

// An unscoped enum with a 32-bit base, so its values convert to std::int32_t and compare directly
// with the table's codes.
enum Error : std::int32_t {
    ok = 0,
    err_format = 2,
    err_too_many_sounds = 3,
    err_memory = 4,
    err_sound_not_registered = 5,
    err_wave_format = 6,
    err_in_use = 7,
    err_disk_write = 8,
    err_wave_out_port = 9,
    err_no_mix_to_play = 10,
    err_disk_read = 11,
    err_element_not_found = 12,
    err_no_element = 13,
    err_path_too_long = 14,
    err_invalid_path = 15,
    err_sound_alias = 16,
    err_nothing_to_mix = 17,
    err_time_code_format = 18,
    err_nothing_to_save = 19,
    err_no_sound = 20,
    err_record_format = 21,
    err_wave_in_open = 22,
    err_cannot_record = 23,
    err_cannot_save_record = 24,
    err_undo_redo = 25,
    err_cancelled = 26,
    err_wave_in_port = 28,
    err_midi_in_port = 29,
    err_midi_out_port = 30,
    err_clock_resolution = 31,
    err_sound_in_use = 32,
    err_source_open = 33,
    err_record_format_card = 34,
    err_disk_space = 35,
    err_element_locked = 36,
    err_video_unavailable = 37,
};

// Holds the plain code, so lookups need no cast from other integers.
struct ErrorText {
    std::int32_t code;
    std::string_view text;
};

// The array size must match the entries. More than 35 entries fail to compile; fewer leave
// trailing entries with code 0 and empty text, which error_text(0) would still answer as empty.
inline constexpr std::array<ErrorText, 35> error_texts{{
    {2, "File Format not supported..."},
    {3, "Too much sounds..."},
    {4, "Not Enough Memory..."},
    {5, "Sound not registered..."},
    {6, "WAVE File Format not supported..."},
    {7, "TORVD.DLL already in use by another application..."},
    {8, "Disk write error..."},
    {9, "WAVE OUT Port not defined..."},
    {10, "No Mix to play..."},
    {11, "Disk read error..."},
    {12, "Element not found..."},
    {13, "No element defined..."},
    {14, "Path too long..."},
    {15, "Invalid Path..."},
    {16, "Error while creating sound alias..."},
    {17, "Nothing to Mix..."},
    {18, "Bad Time Code format..."},
    {19, "Nothing to Save..."},
    {20, "No sound registered..."},
    {21, "Recor format not defined..."},
    {22, "WAVE IN Port Open error..."},
    {23, "Cannot record..."},
    {24, "Cannot Save Record..."},
    {25, "Cannot Undo/Redo..."},
    {26, "Function Canceled..."},
    {28, "WAVE IN Port not defined..."},
    {29, "MIDI IN Port not defined..."},
    {30, "MIDI OUT Port not defined..."},
    {31, "Incompatible System Clock Resolution..."},
    {32, "Sound used in the current Mix..."},
    {33, "A source sound file could not be opened !\nThere is not enough memory or not enough files can be opened at "
         "the same time !"},
    {34, "Format not supported by sound card currently selected as WAVE IN port !"},
    {35, "Not enough space left on target disk !"},
    {36, "Element is locked !"},
    {37, "Video File Functions not available !"},
}};

// The text of a code; empty for 0, 1, 27 and unknown codes.
constexpr std::string_view error_text(std::int32_t code) {
    // A linear scan over the table that also works in constant expressions; the first matching
    // entry wins.
    for (const ErrorText& e : error_texts)
        if (e.code == code) return e.text;
    return {};
}

}  // namespace trv
