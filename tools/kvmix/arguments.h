#pragma once

// The command line of one kvmix command: positional words and options, each
// option either a flag or followed by its value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvmix {

using Arguments = std::span<char* const>;

struct OptionSpec {
    std::string_view name;  // with its dashes: "-o", "--bits"
    bool takes_value;
};

class CommandLine {
public:
    // Nothing for an unknown option or an option missing its value.
    static std::optional<CommandLine> parse(Arguments arguments, std::span<const OptionSpec> specs);

    const std::vector<std::string>& positional() const { return positional_; }
    bool has(std::string_view option) const;
    // The last value given for the option.
    std::optional<std::string> value(std::string_view option) const;
    // Every value given for the option, in order.
    std::vector<std::string> values(std::string_view option) const;

private:
    std::vector<std::string> positional_;
    std::vector<std::pair<std::string, std::string>> options_;
};

// True when writing `output` would overwrite one of the command's `inputs`,
// under any spelling of either (a link, "./X", "dir/../X").
bool output_is_an_input(const std::string& output, std::span<const std::string> inputs);

// A decimal number that fits 32 bits, with nothing around it.
std::optional<std::uint32_t> parse_unsigned(std::string_view text);

}  // namespace kvmix
