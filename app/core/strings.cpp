#include "core/strings.h"

#include "trv_errors.h"

namespace core {

std::string text::sound_modified_text(std::string_view sound) {
    std::string text(sound_modified);
    text.replace(text.find("%s"), 2, sound);
    return text;
}

std::string engine_error_text(int code) {
    std::string_view known = trv::error_text(code);
    return known.empty() ? "Error " + std::to_string(code) : std::string(known);
}

}  // namespace core
