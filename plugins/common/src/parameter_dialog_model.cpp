/*
 * Holds the toolkit-free state behind one instance's parameter dialog: the caption, knob
 * positions, value texts, value dialogs, and the init, compare, bypass and effect-file commands.
 * Knobs count positions from each parameter's minimum, while the instance stores actual values.
 * Each finished change goes through settle or take_set. These run the hooks the dialog supplied
 * for linked parameters and for refreshing, and restart the effect when it could not take the
 * change in place. store_a holds the set as it was last loaded or reloaded, and store_b holds the
 * other side of compare.
 */
#include "parameter_dialog_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "fx_settings_files.h"

namespace fx {
namespace {

// The filter texts use '/' where the file dialog wants a zero byte.
std::string file_filter(std::string_view text) {
    std::string filter(text);
    std::ranges::replace(filter, '/', '\0');
    return filter;
}

std::string file_name_of(const std::filesystem::path& path) {
    return clipped(path.filename().string(), instance_name_limit);
}

// Spaces at either end and one leading '+' are allowed. Empty text, trailing characters, or a
// number outside int's range give nullopt. Example: " +12 " gives 12; "12a" gives nullopt.
std::optional<int> parse_number(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.starts_with('+')) text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

ParameterDialogModel::ParameterDialogModel(Plugin& plugin, int instance, Hooks hooks)
    : plugin_(plugin), instance_(*plugin.instance(instance)), hooks_(std::move(hooks)) {
    reload();
}

std::string ParameterDialogModel::caption() const {
    // '*' marks values that differ from store_a, the set as last loaded.
    const char changed = instance_.values() != instance_.store_a.values ? '*' : ' ';
    char text[128];
    std::snprintf(text, sizeof text, "%s - %s - %s %c", std::string(definition().name).c_str(),
                  instance_.title.c_str(), instance_.name.c_str(), changed);
    return text;
}

std::string ParameterDialogModel::value_text(std::size_t index) const {
    return display_text(descriptor(index), instance_.value(index));
}

int ParameterDialogModel::knob_position(std::size_t index) const {
    // Example: minimum -10 and value 5 give position 15.
    return instance_.value(index) - descriptor(index).minimum;
}

int ParameterDialogModel::knob_maximum(std::size_t index) const {
    return descriptor(index).maximum - descriptor(index).minimum;
}

bool ParameterDialogModel::knob_moved(std::size_t index, int position) {
    const ParamDescriptor& p = descriptor(index);
    // A position outside the range is clamped. When the value does not change, nothing is applied
    // and the result is false.
    const int value = std::clamp(p.minimum + position, int{p.minimum}, int{p.maximum});
    if (value == instance_.value(index)) return false;
    // change_value passes the value to a running effect, but the refresh, the linked update and
    // any restart wait for knob_released.
    instance_.change_value(index, value);
    return true;
}

// The value is offered to the effect again, so an effect that refuses it is restarted by settle.
bool ParameterDialogModel::knob_released(std::size_t index) { return settle(index, instance_.apply_value(index)); }

ValueDialog ParameterDialogModel::open_value_dialog(std::size_t index) {
    instance_.selected_parameter = static_cast<int>(index);
    const ParamDescriptor& p = descriptor(index);
    if (p.flags & list_dialog) {
        ListChoice choice{std::string(p.label), {}, static_cast<std::size_t>(knob_position(index))};
        // The range is inclusive, so entry i is minimum + i, matching the selected position.
        for (int value = p.minimum; value <= p.maximum; ++value) choice.texts.push_back(display_text(p, value));
        return choice;
    }
    char caption[64];
    // Example caption tail for a -10 to 10 parameter: "(-10->10)".
    std::snprintf(caption, sizeof caption, "%s - (%i->%i)", std::string(p.label).c_str(), p.minimum, p.maximum);
    return TypeIn{caption, type_in_text(index)};
}

void ParameterDialogModel::choose_listed(std::size_t index, std::size_t list_position) {
    // A position past the range is ignored; being unsigned, it cannot be negative.
    if (list_position > static_cast<std::size_t>(knob_maximum(index))) return;
    settle(index, instance_.change_value(index, descriptor(index).minimum + static_cast<int>(list_position)));
}

Message ParameterDialogModel::type_in(std::size_t index, std::string_view text) {
    const std::optional<int> value = parse_number(text);
    // Empty, non-numeric or out-of-range text is refused without touching the value.
    if (!value || !in_range(descriptor(index), *value)) return StringId::value_out_of_range;
    settle(index, instance_.change_value(index, *value));
    return std::nullopt;
}

std::string ParameterDialogModel::type_in_text(std::size_t index) const {
    return std::to_string(instance_.value(index));
}

void ParameterDialogModel::init() {
    take_set({definition().reset_values(), std::string(definition().text(StringId::no_name))});
}

void ParameterDialogModel::compare() {
    const NamedSet current = instance_.named_set();
    // Current values that differ from store_a are saved in store_b before store_a is taken, so
    // pressing compare twice returns to the edited set. Without edits, store_b is taken instead.
    if (current != instance_.store_a) {
        instance_.store_b = current;
        take_set(instance_.store_a);
    } else {
        take_set(instance_.store_b);
    }
}

bool ParameterDialogModel::toggle_bypass() {
    const bool bypass = !instance_.bypassed();
    instance_.set_bypass(bypass);
    // Turning bypass off restarts the effect so it runs from the current values.
    if (!bypass) plugin_.restart(instance_);
    return bypass;
}

LoadSaveStep ParameterDialogModel::load_answered(bool yes) const {
    // Yes leads to the preset dialog in load mode; no asks for an effect file to open.
    if (yes) return PresetMode::load;
    return FileRequest{false, std::string(definition().text(StringId::open_effect)),
                       file_filter(definition().text(StringId::open_effect_filter))};
}

LoadSaveStep ParameterDialogModel::save_answered(bool yes) const {
    if (yes) return PresetMode::save;
    return FileRequest{true, std::string(definition().text(StringId::save_effect)),
                       file_filter(definition().text(StringId::save_effect_filter))};
}

Message ParameterDialogModel::load_effect_file(const std::filesystem::path& path) {
    auto read = read_effect_file(definition(), path);
    // On a read error the instance is left as it was.
    if (const StringId* error = std::get_if<StringId>(&read)) return *error;
    take_set({std::get<ParamSet>(read), file_name_of(path)});
    return std::nullopt;
}

Message ParameterDialogModel::save_effect_file(const std::filesystem::path& path) {
    // The name changes only after a successful write; the values are untouched, so nothing
    // restarts.
    if (Message error = write_effect_file(definition(), instance_.values(), path)) return error;
    instance_.name = file_name_of(path);
    return std::nullopt;
}

void ParameterDialogModel::reload() {
    // With both stores equal to the current set, the caption shows no '*' and compare keeps this
    // set.
    instance_.store_a = instance_.store_b = instance_.named_set();
    if (hooks_.refresh) hooks_.refresh();
}

void ParameterDialogModel::values_replaced() {
    // Each linked parameter's hook runs; its result is ignored here.
    for (std::size_t i = 0; i < parameter_count(); ++i)
        if ((descriptor(i).flags & linked) && hooks_.linked) hooks_.linked(i);
    if (hooks_.refresh) hooks_.refresh();
}

bool ParameterDialogModel::settle(std::size_t index, bool applied) {
    // The && order means the linked hook is called only for a linked parameter, and the other
    // displays are reported only when it returns true.
    const bool show_others = (descriptor(index).flags & linked) && hooks_.linked && hooks_.linked(index);
    if (hooks_.refresh) hooks_.refresh();
    // An effect that did not take the change in place, or is not running, is restarted.
    if (!applied) plugin_.restart(instance_);
    return show_others;
}

void ParameterDialogModel::take_set(const NamedSet& set) {
    // replace_set also restarts the instance, and then the displays follow the new set.
    plugin_.replace_set(instance_, set);
    values_replaced();
}

}  // namespace fx
