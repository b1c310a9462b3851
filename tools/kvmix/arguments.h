#pragma once

// The command line of one kvmix command: positional words and options, each
// option either a flag or followed by its value. A word or value that is not
// valid throws BadCommandLine, whose text names the option and what is wrong.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvmix {

using Arguments = std::span<char* const>;

struct BadCommandLine : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How much a command says besides its errors: -q, nothing else on stderr;
// -v, more detail.
enum class Verbosity { quiet, normal, verbose };

// The options every command takes, before the command or among its own.
inline constexpr std::string_view global_options =
    "  -q, --quiet             only errors on stderr: no progress, level report or confirmation\n"
    "  -v, --verbose           more detail on stderr: what was loaded, converted and written\n";

struct OptionSpec {
    std::string_view name;  // with its dashes: "-o", "--bits"
    bool takes_value;
    bool repeatable = false;
};

// An option as given, and how many positional words stood before it.
struct GivenOption {
    std::string name;
    std::string value;
    std::size_t positional_before = 0;
};

class CommandLine {
public:
    // Throws for an unknown option, an option missing its value, and a
    // value given twice for an option that is not repeatable. The global
    // options are taken wherever they stand, except as another's value.
    static CommandLine parse(Arguments arguments, std::span<const OptionSpec> specs);

    Verbosity verbosity() const { return verbosity_; }

    // The positional words, between `least` and `most` of them; `what`
    // names them for the refusal ("MIX.KVM").
    const std::vector<std::string>& positional(std::size_t least, std::size_t most, std::string_view what) const;
    const std::vector<std::string>& positional() const { return positional_; }
    bool has(std::string_view option) const;
    // The last value given for the option.
    std::optional<std::string> value(std::string_view option) const;
    // The value of an option that must be given; `what` names its value.
    std::string required(std::string_view option, std::string_view what) const;
    // Every value given for the option, in order.
    std::vector<std::string> values(std::string_view option) const;
    // Every option, in the order given.
    const std::vector<GivenOption>& options() const { return options_; }

    // The option's number when given, within [least, most].
    std::optional<std::uint32_t> number(std::string_view option, std::uint32_t least = 0,
                                        std::uint32_t most = UINT32_MAX) const;
    // The option's number when given, one of `allowed`.
    std::optional<std::uint32_t> choice(std::string_view option, std::initializer_list<std::uint32_t> allowed) const;
    // The option's signed decimal number ("-3", "+6.5") when given, within
    // [least, most].
    std::optional<double> decimal(std::string_view option, double least, double most) const;
    // The option's time in milliseconds when given (see parse_time).
    std::optional<std::uint32_t> time(std::string_view option, bool plain_is_seconds = false) const;

private:
    void take_verbosity(std::string_view word);

    Verbosity verbosity_ = Verbosity::normal;
    std::vector<std::string> positional_;
    std::vector<GivenOption> options_;
};

// True for -q, --quiet, -v and --verbose.
bool is_global_option(std::string_view word);

// Throws BadCommandLine with "OPTION: PROBLEM".
[[noreturn]] void refuse(std::string_view option, std::string_view problem);

// The value given for an option as a number within [least, most], or as a
// time (see parse_time); throws BadCommandLine naming the option otherwise.
std::uint32_t number_value(std::string_view option, const std::string& text, std::uint32_t least = 0,
                           std::uint32_t most = UINT32_MAX);
std::uint32_t time_value(std::string_view option, const std::string& text, bool plain_is_seconds = false);

// True when writing `output` would overwrite one of the command's `inputs`,
// under any spelling of either (a link, "./X", "dir/../X").
bool output_is_an_input(const std::string& output, std::span<const std::string> inputs);

// The texts with ", " between them.
std::string join(std::span<const std::string> texts);

// A decimal number that fits 32 bits, with nothing around it.
std::optional<std::uint32_t> parse_unsigned(std::string_view text);

// A decimal number with an optional sign and fraction, with nothing around it.
std::optional<double> parse_decimal(std::string_view text);

// A time in milliseconds: hh:mm:ss.frac, mm:ss.frac or ss.frac (the
// fraction optional after a colon, rounded to the millisecond), or a plain
// integer, which counts milliseconds (seconds when `plain_is_seconds`).
// Nothing for any other text or a time past 32 bits of milliseconds.
std::optional<std::uint32_t> parse_time(std::string_view text, bool plain_is_seconds = false);

// What a time option accepts, for the messages and the help.
inline constexpr std::string_view time_forms = "MS, SS.frac, MM:SS[.frac] or HH:MM:SS[.frac]";

}  // namespace kvmix
