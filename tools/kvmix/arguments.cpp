/*
 * Parses one kvmix command's words into positional words and options, and turns option values into
 * checked numbers, choices, decimals and times. parse walks the words once: words not starting
 * with a dash, and a lone dash, are positional, the global -q and -v set the verbosity, and every
 * other word must match a spec and may take the next word as its value. The accessors then read
 * the recorded options; value returns the last one given, and number, choice, decimal and time add
 * range and form checks on it. Every problem is thrown as BadCommandLine, mostly through refuse so
 * the message starts with the option.
 */
#include "arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/file_system.h"

namespace kvmix {

// Every refusal goes through here so its message starts with the option, as in "--bits: expected 8
// or 16, got 12".
void refuse(std::string_view option, std::string_view problem) {
    throw BadCommandLine(std::string(option) + ": " + std::string(problem));
}

// One pass over the words: "-o out.kvm in.kvm" with -o taking a value gives option -o with value
// out.kvm and positional_before 0, then positional in.kvm.
CommandLine CommandLine::parse(Arguments arguments, std::span<const OptionSpec> specs) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view word = arguments[i];
        // A lone dash is a positional word, not an option.
        if (!word.starts_with('-') || word == "-") {
            line.positional_.emplace_back(word);
            continue;
        }
        // Global options are checked before the specs, so they need no spec and may stand
        // anywhere.
        if (is_global_option(word)) {
            line.take_verbosity(word);
            continue;
        }
        auto spec = std::ranges::find(specs, word, &OptionSpec::name);
        if (spec == specs.end()) throw BadCommandLine("unknown option " + std::string(word));
        // has() sees the options already taken, so a second "-o" throws unless its spec is
        // repeatable.
        if (!spec->repeatable && line.has(word)) throw BadCommandLine(std::string(word) + " given twice");
        if (!spec->takes_value) {
            // positional_before records how many positional words came before this option.
            line.options_.push_back({std::string(word), "", line.positional_.size()});
            continue;
        }
        // The next word is the value whatever it looks like, so "-o -q" gives -o the value "-q"
        // and sets no verbosity.
        if (++i == arguments.size()) refuse(word, "needs a value");
        line.options_.push_back({std::string(word), arguments[i], line.positional_.size()});
    }
    return line;
}

bool is_global_option(std::string_view word) {
    return word == "-q" || word == "--quiet" || word == "-v" || word == "--verbose";
}

// The same flag twice is accepted; -q after -v, or -v after -q, throws.
void CommandLine::take_verbosity(std::string_view word) {
    const Verbosity asked = word == "-q" || word == "--quiet" ? Verbosity::quiet : Verbosity::verbose;
    if (verbosity_ != Verbosity::normal && verbosity_ != asked) throw BadCommandLine("-q and -v together");
    verbosity_ = asked;
}

// With least 1 and most 2, three words throw "unexpected argument" naming the third,
// positional_[most] being the first word past the limit.
const std::vector<std::string>& CommandLine::positional(std::size_t least, std::size_t most,
                                                        std::string_view what) const {
    if (positional_.size() < least) throw BadCommandLine("missing " + std::string(what));
    if (positional_.size() > most) throw BadCommandLine("unexpected argument " + positional_[most]);
    return positional_;
}

bool CommandLine::has(std::string_view option) const {
    return std::ranges::any_of(options_, [option](const GivenOption& o) { return o.name == option; });
}

// The last value wins: "-g 3 -g 5" reads as 5.
std::optional<std::string> CommandLine::value(std::string_view option) const {
    auto all = values(option);
    if (all.empty()) return std::nullopt;
    return all.back();
}

std::string CommandLine::required(std::string_view option, std::string_view what) const {
    auto text = value(option);
    if (!text) throw BadCommandLine("missing " + std::string(option) + " " + std::string(what));
    return *text;
}

std::vector<std::string> CommandLine::values(std::string_view option) const {
    std::vector<std::string> found;
    for (const GivenOption& given : options_)
        if (given.name == option) found.push_back(given.value);
    return found;
}

// With most left at UINT32_MAX the message says "a number" and omits least; otherwise least 1,
// most 8 and text 9 give "expected 1 to 8, got 9".
std::uint32_t number_value(std::string_view option, const std::string& text, std::uint32_t least,
                           std::uint32_t most) {
    auto number = parse_unsigned(text);
    if (!number || *number < least || *number > most) {
        const std::string range = most == UINT32_MAX ? "a number"
                                                     : std::to_string(least) + " to " + std::to_string(most);
        refuse(option, "expected " + range + ", got " + text);
    }
    return *number;
}

std::optional<std::uint32_t> CommandLine::number(std::string_view option, std::uint32_t least,
                                                 std::uint32_t most) const {
    auto text = value(option);
    if (!text) return std::nullopt;
    return number_value(option, *text, least, most);
}

std::optional<std::uint32_t> CommandLine::choice(std::string_view option,
                                                 std::initializer_list<std::uint32_t> allowed) const {
    auto text = value(option);
    if (!text) return std::nullopt;
    auto number = parse_unsigned(*text);
    if (number && std::ranges::find(allowed, *number) != allowed.end()) return number;
    // Builds the list with ", " between and " or " before the last: {8, 16, 24} gives "8, 16 or
    // 24", {1, 2} gives "1 or 2".
    std::string expected;
    for (std::size_t i = 0; i < allowed.size(); ++i)
        expected += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + std::to_string(allowed.begin()[i]);
    // refuse throws and never returns, so no value follows it.
    refuse(option, "expected " + expected + ", got " + *text);
}

std::optional<double> CommandLine::decimal(std::string_view option, double least, double most) const {
    auto text = value(option);
    if (!text) return std::nullopt;
    auto number = parse_decimal(*text);
    if (!number || *number < least || *number > most) {
        char range[64];
        // %+g signs only the upper bound: -12 and 12 give "-12 to +12".
        std::snprintf(range, sizeof range, "%g to %+g", least, most);
        refuse(option, "expected " + std::string(range) + ", got " + *text);
    }
    return number;
}

std::uint32_t time_value(std::string_view option, const std::string& text, bool plain_is_seconds) {
    auto ms = parse_time(text, plain_is_seconds);
    // time_forms without its first two characters, "MS", follows S or MS, so with plain_is_seconds
    // the message lists S, SS.frac, MM:SS[.frac] or HH:MM:SS[.frac].
    if (!ms) refuse(option, "expected a time (" + std::string(plain_is_seconds ? "S" : "MS") +
                                std::string(time_forms.substr(2)) + "), got " + text);
    return *ms;
}

std::optional<std::uint32_t> CommandLine::time(std::string_view option, bool plain_is_seconds) const {
    auto text = value(option);
    if (!text) return std::nullopt;
    return time_value(option, *text, plain_is_seconds);
}

// True as soon as same_file finds one input that is the same file as output; an empty input list
// gives false.
bool output_is_an_input(const std::string& output, std::span<const std::string> inputs) {
    return std::ranges::any_of(
        inputs, [&output](const std::string& input) { return platform::file_system::same_file(output, input); });
}

// {"a", "b", "c"} gives "a, b, c"; no texts give "".
std::string join(std::span<const std::string> texts) {
    std::string joined;
    for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

// from_chars must use the whole text: "12x", " 12", "+1", "-1" and "4294967296" each give nothing.
std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {

// Empty text is not all digits, so an empty field is refused.
bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "ss" or "ss.frac" in milliseconds, the fraction rounded.
std::optional<std::uint64_t> seconds_part(std::string_view text) {
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? "0" : text.substr(dot + 1);
    // More than 10 whole digits is refused before stoull, keeping the seconds times 1000 within 64
    // bits; "5." leaves an empty fraction and is refused.
    if (!all_digits(whole) || !all_digits(fraction) || whole.size() > 10) return std::nullopt;
    // "5.25" adds 250 ms to 5000; "5.9999" rounds its fraction to 1000 and gives 6000.
    const double fraction_ms = std::round(std::stod("0." + std::string(fraction)) * 1000);
    return std::stoull(std::string(whole)) * 1000 + static_cast<std::uint64_t>(fraction_ms);
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    // One leading sign is split off; the rest may hold only digits and dots.
    const std::string_view sign = text.substr(0, text.starts_with('-') || text.starts_with('+') ? 1 : 0);
    const std::string_view digits = text.substr(sign.size());
    const auto dot = digits.find('.');
    const std::string_view whole = digits.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? "" : digits.substr(dot + 1);
    const bool digits_only = std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    // "+6.5" passes; ".5", "6.", "1.2.3", "--1" and whole parts over 9 digits do not.
    if (!digits_only || whole.empty() || (dot != std::string_view::npos && fraction.empty()) ||
        fraction.find('.') != std::string_view::npos || whole.size() > 9)
        return std::nullopt;
    const double magnitude = std::stod(std::string(digits));
    return sign == "-" ? -magnitude : magnitude;
}

std::optional<std::uint32_t> parse_time(std::string_view text, bool plain_is_seconds) {
    // A plain integer counts milliseconds, or seconds when plain_is_seconds: "90" is 90 or 90000,
    // and above 4294967 seconds the product would pass 32 bits.
    if (all_digits(text)) {
        auto plain = parse_unsigned(text);
        if (!plain || !plain_is_seconds) return plain;
        if (*plain > UINT32_MAX / 1000) return std::nullopt;
        return *plain * 1000;
    }
    // The seconds, then up to two fields of 60 before them (minutes, hours).
    std::uint64_t ms = 0;
    // unit is the milliseconds per field: 1000 for seconds, then 60000 and 3600000.
    std::uint64_t unit = 1000;
    std::size_t fields = 0;
    // Walks from the last colon leftward: "1:02:03.5" gives 3500, then 2 * 60000, then 1 *
    // 3600000, in all 3723500.
    for (std::string_view rest = text;; ++fields) {
        const auto colon = rest.rfind(':');
        const std::string_view field = colon == std::string_view::npos ? rest : rest.substr(colon + 1);
        const bool highest = colon == std::string_view::npos;
        if (fields == 0) {
            auto seconds = seconds_part(field);
            // Only the leftmost field may reach 60, so "75.5" is 75500 but "1:75" is refused; text
            // with no colon, like "1.5", is read as seconds even when plain_is_seconds is false.
            if (!seconds || (!highest && *seconds >= 60000)) return std::nullopt;
            ms = *seconds;
        } else {
            unit *= 60;
            auto count = parse_unsigned(field);
            // A fourth field makes fields 3 and is refused; an empty field, as in ":30", fails
            // all_digits.
            if (!all_digits(field) || !count || fields > 2 || (!highest && *count >= 60)) return std::nullopt;
            ms += *count * unit;
        }
        if (highest) break;
        rest = rest.substr(0, colon);
    }
    // The sum is kept in 64 bits so a total past 32 bits can be refused here.
    if (ms > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace kvmix
