#pragma once

// Hands the stored preferences to the engine at start-up, in the order the
// engine needs them (ports before the work frequency, the frequency before
// the buffers). A value the engine refuses is reset to "none" in the
// settings and its error is shown; start-up goes on.

#include "core/prompts.h"
#include "core/settings.h"

namespace core {

// The frame-rate byte the engine's time-code setting takes for `mtcform`.
std::uint8_t time_code_frames(std::int16_t mtcform);

void push_settings_to_engine(Settings& settings, Prompter& prompter);

// The seven engine ports in their engine order (kind 0..6).
std::array<std::int16_t*, 7> engine_ports(Settings& settings);

// Passes the ports to the engine. A port whose device the engine cannot use
// (gone, or without the play format) or refuses becomes -1 and its error is
// shown; without a first wave-out port the other three are not used. Used at
// start-up and by the Inputs / Outputs dialog.
void push_ports(Settings& settings, Prompter& prompter);

// Gives the engine a folder through `set`; a folder it refuses is shown with
// its error and forgotten (the engine gets "" instead).
void push_folder(std::string& folder, std::int32_t (*set)(const char*), Prompter& prompter);

// Engine error text for a code, in the program's message box.
void show_engine_error(Prompter& prompter, int code);

}  // namespace core
