#include "core/strings.h"

#include "trv_errors.h"

namespace core {

namespace {

std::string filled(std::string_view pattern, std::string_view value) {
    std::string text(pattern);
    text.replace(text.find("%s"), 2, value);
    return text;
}

}  // namespace

std::string text::sound_modified_text(std::string_view sound) { return filled(sound_modified, sound); }

std::string text::locate_sound_text(std::string_view sound) { return filled(locate_sound, sound); }

std::string text::mix_not_found_text(std::string_view mix) { return filled(mix_not_found, mix); }

std::string engine_error_text(int code) {
    std::string_view known = trv::error_text(code);
    return known.empty() ? "Error " + std::to_string(code) : std::string(known);
}

}  // namespace core
