#include "core/strings.h"

#include <initializer_list>

#include "trv_errors.h"

namespace core {

namespace {

// Each pattern must hold its placeholder. Otherwise `find` returns `npos` and `replace` throws
// `std::out_of_range`.
std::string filled(std::string_view pattern, std::string_view value) {
    std::string text(pattern);
    text.replace(text.find("%s"), 2, value);
    return text;
}

std::string with_numbers(std::string_view pattern, std::initializer_list<long long> numbers) {
    std::string text(pattern);
    // Each number fills the next `%i` from the left. For example, `value_range_text(1, 99)` gives
    // "\nValue range is \n1 to 99 !".
    for (long long number : numbers) text.replace(text.find("%i"), 2, std::to_string(number));
    return text;
}

}  // namespace

std::string text::sound_modified_text(std::string_view sound) { return filled(sound_modified, sound); }

std::string text::locate_sound_text(std::string_view sound) { return filled(locate_sound, sound); }

std::string text::mix_not_found_text(std::string_view mix) { return filled(mix_not_found, mix); }

std::string text::value_range_text(int low, int high) { return with_numbers(value_range, {low, high}); }

std::string text::element_title_text(std::int32_t element, std::uint16_t track) {
    // Both values are shown counted from 1. Element 0 on track 2 gives "Mix Element 1 - Track 3".
    // Adding `1LL` widens first, so the largest `int32` element does not overflow.
    return with_numbers(element_title, {element + 1LL, track + 1LL});
}

std::string engine_error_text(int code) {
    std::string_view known = trv::error_text(code);
    // A code with no engine text, such as 42, gives "Error 42".
    return known.empty() ? "Error " + std::to_string(code) : std::string(known);
}

}  // namespace core
