#pragma once

// The main window's title.

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// "<program> - <frequency> - <mode> - <project> - (<mix>)". The frequency
// text is empty for a rate other than 32000, 44100 or 48000 Hz; play mode 0
// is Mix, 1 Preview, anything else Real Time.
std::string main_title(std::uint32_t work_frequency, int play_mode, std::string_view project, std::string_view mix);

}  // namespace core
