#pragma once

// What makes one plug-in different from the others: its name, mark, files,
// parameter table and signal processing. The framework builds everything
// else (instances, entry points, files, dialogs) from this definition.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fx_effect.h"
#include "fx_strings.h"

namespace fx {

// How a value becomes its display text.
enum class DisplayKind : std::uint16_t {
    format = 0,       // the value into the format
    list = 1,         // the text for value − minimum
    tenths = 2,       // value / 10 and value % 10 into the format
    hundredths = 3,   // value / 100 and value % 100
    thousandths = 4,  // value / 1000 and value % 1000
};

// Descriptor flags.
inline constexpr std::uint16_t list_dialog = 1;  // the value dialog lists every value, else a type-in box
inline constexpr std::uint16_t linked = 4;       // a change runs the dialog's linked-parameter hook

struct Texts {
    DisplayKind kind = DisplayKind::format;
    std::string_view format;                  // every kind but list
    std::span<const std::string_view> list;   // list: one text per value from the minimum on
};

constexpr Texts format(std::string_view text) { return {DisplayKind::format, text, {}}; }
constexpr Texts tenths(std::string_view text) { return {DisplayKind::tenths, text, {}}; }
constexpr Texts list(std::span<const std::string_view> texts) { return {DisplayKind::list, {}, texts}; }

struct ParamDescriptor {
    std::string_view label;
    std::int16_t minimum = 0;
    std::int16_t maximum = 0;
    Texts texts;
    std::uint16_t flags = 0;
    std::int16_t load_value = 0;   // every instance's value when the plug-in is loaded
    std::int16_t reset_value = 0;  // the value INIT restores
};

// The dialog's value display of parameter `index`; its knob is the control
// number + 1, its label the control number + 50.
constexpr std::uint16_t control_number(std::size_t index) { return static_cast<std::uint16_t>(100 * (index + 1)); }

// A descriptor whose range and load value come from the effect's own tables.
template <class E>
constexpr ParamDescriptor parameter(std::size_t index, std::string_view label, Texts texts, std::uint16_t flags = 0,
                                    std::optional<std::int16_t> reset_value = {}) {
    return {label,
            static_cast<std::int16_t>(E::ranges[index].min),
            static_cast<std::int16_t>(E::ranges[index].max),
            texts,
            flags,
            E::defaults[index],
            reset_value.value_or(E::defaults[index])};
}

// What TRVFXINIT does with the tail flag of the shared info block.
enum class TailFlag { leave, clear, set };

using ParamSet = std::vector<std::int16_t>;

// A plug-in's own reactions in its parameter dialog; each may be left out.
struct DialogHooks {
    // A parameter with the linked flag changed; true makes the dialog show
    // all other values again.
    bool (*linked)(std::size_t index) = nullptr;
    // The values were shown again.
    void (*refresh)() = nullptr;
    // Whether the dialog shows parameter `index` with these values; without
    // this hook it shows them all.
    bool (*shown)(std::size_t index, std::span<const std::int16_t> values) = nullptr;
    // Whether a list parameter is chosen with one button per value instead of
    // a value display and a knob.
    bool (*buttons)(std::size_t index) = nullptr;
};

// The linked hook of a parameter that no other shown value depends on.
constexpr bool nothing_depends_on(std::size_t) { return false; }

template <class E>
std::unique_ptr<Effect> make_effect() {
    return std::make_unique<E>();
}

struct PluginDefinition {
    std::string_view name;       // string 16
    std::string_view help_file;  // string 18
    std::string_view mark;       // 16 upper-case characters, blank-padded
    int preset_number = 0;       // names the preset store
    std::string_view version;
    TailFlag tail = TailFlag::leave;
    bool defaults_at_init = false;  // TRVFXINIT copies the load values into every instance
    bool start_needs_lock = false;  // TRVFXSTART refuses an instance TRVFXLOCK has not reserved
    std::span<const ParamDescriptor> parameters;
    std::unique_ptr<Effect> (*create_effect)() = nullptr;
    DialogHooks dialog{};

    // Bytes of one parameter set.
    std::size_t set_size() const { return 2 * parameters.size(); }
    std::string_view text(StringId id) const;
    ParamSet load_values() const;
    ParamSet reset_values() const;
    // The values brought into their parameters' ranges; missing values take
    // the load value.
    ParamSet clamped(std::span<const std::int16_t> values) const;
};

inline constexpr std::size_t mark_size = 16;
inline constexpr std::size_t max_parameters = 23;

constexpr bool in_range(const ParamDescriptor& p, int value) { return value >= p.minimum && value <= p.maximum; }

constexpr bool is_valid(const ParamDescriptor& p) {
    const bool texts_fit = p.texts.kind == DisplayKind::list
                               ? p.texts.list.size() == static_cast<std::size_t>(p.maximum - p.minimum + 1)
                               : !p.texts.format.empty();
    return !p.label.empty() && p.minimum <= p.maximum && texts_fit && in_range(p, p.load_value) &&
           in_range(p, p.reset_value);
}

// Checked at compile time for every plug-in.
constexpr bool is_valid(const PluginDefinition& d) {
    for (const ParamDescriptor& p : d.parameters)
        if (!is_valid(p)) return false;
    return !d.name.empty() && d.name.size() < 24 && d.mark.size() == mark_size && d.preset_number >= 0 &&
           d.preset_number <= 9999 && !d.parameters.empty() && d.parameters.size() <= max_parameters;
}

// The display text of a value, without leading and trailing blanks.
std::string display_text(const ParamDescriptor& p, int value);

}  // namespace fx
