/*
 * Builds the main window's title. It joins the program name, the sample-rate text, the play-mode
 * text and the project with " - ", then appends the mix in parentheses.
 */
#include "core/title.h"

#include "core/strings.h"

namespace core {
namespace {

// Any rate but these three gives an empty part, so 22050 yields "<program> -  - Mix - ...".
std::string_view frequency_text(std::uint32_t frequency) {
    switch (frequency) {
        case 32000:
            return "32 Khz";
        case 44100:
            return "44.1 Khz";
        case 48000:
            return "48 Khz";
        default:
            return {};
    }
}

std::string_view mode_text(int play_mode) {
    switch (play_mode) {
        case 0:
            return text::mode_mix;
        case 1:
            return text::mode_preview;
        default:
            return text::mode_real_time;
    }
}

}  // namespace

std::string main_title(std::uint32_t work_frequency, int play_mode, std::string_view project, std::string_view mix) {
    std::string title(text::program_name);
    // An empty part still gets its separator, so every part keeps its place in the title.
    for (std::string_view part : {frequency_text(work_frequency), mode_text(play_mode), project})
        title.append(" - ").append(part);
    return title.append(" - (").append(mix).append(")");
}

}  // namespace core
