#include "arguments.h"

#include <algorithm>
#include <charconv>

#include "platform/file_system.h"

namespace kvmix {

std::optional<CommandLine> CommandLine::parse(Arguments arguments, std::span<const OptionSpec> specs) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view word = arguments[i];
        if (!word.starts_with('-') || word == "-") {
            line.positional_.emplace_back(word);
            continue;
        }
        auto spec = std::ranges::find(specs, word, &OptionSpec::name);
        if (spec == specs.end()) return std::nullopt;
        if (!spec->takes_value) {
            line.options_.emplace_back(word, "");
            continue;
        }
        if (++i == arguments.size()) return std::nullopt;
        line.options_.emplace_back(word, arguments[i]);
    }
    return line;
}

bool CommandLine::has(std::string_view option) const {
    return std::ranges::any_of(options_, [option](const auto& o) { return o.first == option; });
}

std::optional<std::string> CommandLine::value(std::string_view option) const {
    auto all = values(option);
    if (all.empty()) return std::nullopt;
    return all.back();
}

std::vector<std::string> CommandLine::values(std::string_view option) const {
    std::vector<std::string> found;
    for (const auto& [name, value] : options_)
        if (name == option) found.push_back(value);
    return found;
}

bool output_is_an_input(const std::string& output, std::span<const std::string> inputs) {
    return std::ranges::any_of(
        inputs, [&output](const std::string& input) { return platform::file_system::same_file(output, input); });
}

std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace kvmix
