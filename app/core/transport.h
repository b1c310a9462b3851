#pragma once

// What the transport and tool strip decides without any window: how far a
// held wind button moves the position or the view, where typed locators
// land, the grid tools with their keys and help texts, the shuttle's state
// and the clock and sync-send switches.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/settings.h"

namespace core {

// The four wind buttons, in the order of their commands and keys (F1-F4).
enum class WindButton { fast_rewind, rewind, forward, fast_forward };

// How far one repeat of a held wind button moves the current position (ms;
// negative backwards): 100 or 10 times the grid's zoom divider.
std::int64_t position_step(WindButton button, int zoom);
// How far it scrolls the grid instead (Ctrl held): the fast buttons by half
// the visible span, the others by their position step.
std::int64_t scroll_step(WindButton button, int zoom, std::uint32_t visible_span);
// A time moved by a step, never below 0 nor past the last millisecond.
std::uint32_t moved_time(std::uint32_t time, std::int64_t step);

// The left locator never comes after the right one: a locator typed past
// the other one swaps places with it.
struct Locators {
    std::uint32_t left = 0;
    std::uint32_t right = 0;

    Locators with_left(std::uint32_t ms) const;
    Locators with_right(std::uint32_t ms) const;
};

struct GridTool {
    std::uint16_t code;      // what the grid knows the tool by (200..209)
    char key;                // the letter key that selects it
    std::string_view label;  // the button's text
    std::string_view help;   // the help line's text
};

// The grid's tool codes.
namespace tool {
inline constexpr std::uint16_t position = 200;
inline constexpr std::uint16_t insert = 201;
inline constexpr std::uint16_t edit = 202;
inline constexpr std::uint16_t locator = 203;
inline constexpr std::uint16_t eraser = 204;
inline constexpr std::uint16_t edit_select = 205;
inline constexpr std::uint16_t move = 206;
inline constexpr std::uint16_t multiple_insert = 207;
inline constexpr std::uint16_t scissors = 208;
inline constexpr std::uint16_t automation = 209;
// What the edit-select and move tools turn into near an element's edge.
inline constexpr std::uint16_t start_edge = 210;
inline constexpr std::uint16_t end_edge = 211;
}  // namespace tool

inline constexpr std::uint16_t first_tool = tool::position;
inline constexpr std::array<GridTool, 10> grid_tools{{
    {tool::position, 'q', "Pos", "Position: a click sets the current position (Alt: the sync offset)"},
    {tool::insert, 'w', "Ins", "Insert: a click adds an element of the selected sound"},
    {tool::edit, 'e', "Edit", "Edit: a click makes the element the current one of the element editor"},
    {tool::locator, 'a', "Loc", "Locator: a click sets the left locator (Alt: the right one)"},
    {tool::eraser, 's', "Erase", "Eraser: a click deletes the element"},
    {tool::edit_select, 'd', "Sel", "Edit select: drag a rectangle to select elements"},
    {tool::move, 'z', "Move", "Move: drag elements to another time or track"},
    {tool::multiple_insert, 'x', "Multi", "Multiple insert: adds repeats of the selected sound"},
    {tool::scissors, 'c', "Cut", "Scissors: a click splits the element"},
    {tool::automation, 'r', "Auto", "Automation: a click adds or picks an automation event"},
}};
// The tool a tool command (300..309) selects; nullptr for another command.
const GridTool* tool_of_command(int command);
// The help line's text of a tool, the edge tools included; empty for none.
std::string_view tool_help(std::uint16_t tool);

// The shuttle: a direction while one of its buttons is held, and a speed
// the knob steps between 0 and max_speed.
struct Shuttle {
    static constexpr int max_speed = 8;
    int direction = 0;  // -1 backwards, 1 forwards, 0 none held
    int speed = 1;

    void step(int delta);
};

// Turns the external clock (clock button) or the sync send over in the
// engine and the settings. 0, or the engine's error code when the flag
// could not be switched on (it stays off).
std::int32_t toggle_external_clock(Settings& settings);
std::int32_t toggle_sync_send(Settings& settings);

}  // namespace core
