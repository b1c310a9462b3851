// Device volumes by name: the virtual devices keep theirs in software, the
// sound cards' live in their ALSA mixers.

#include <algorithm>
#include <atomic>
#include <variant>

#include "midi_device_list.h"
#include "mixer_alsa.h"
#include "software_volume.h"

namespace platform::devices {
namespace {

using detail::Family;
using detail::Location;

// Stands for a device whose volume cannot be set; both visitors answer not_supported for it.
struct NoControl {};
using Control = std::variant<NoControl, std::atomic<std::uint32_t>*, alsa::Line>;

// The index of the first entry with that name, so of two devices with the same name only the first
// is reachable.
template <class Caps>
std::optional<std::uint32_t> position_of(const std::vector<Caps>& list, std::string_view name) {
    auto it = std::ranges::find(list, name, &Caps::name);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::uint32_t>(it - list.begin());
}

// The control behind a device of a list with families (wave or MIDI out).
Control control_of(VolumeClass kind, const Location& where, std::string_view name) {
    // A virtual device's level is its software volume at its index within the family. Among sound
    // cards only wave outputs with an ALSA mixer line have a control, so MIDI ports on cards and
    // test devices have none.
    switch (where.family) {
        case Family::virtual_device: return &detail::software_volume(kind, where.index);
        case Family::sound_card:
            if (kind == VolumeClass::wave_output)
                if (auto line = alsa::line_of_output(name)) return *line;
            return NoControl{};
        case Family::test_device: break;
    }
    return NoControl{};
}

// Follows the layout of auxiliary_devices: the virtual entries first, then one entry per ALSA line
// in order.
std::optional<Control> auxiliary_control(std::string_view name) {
    auto position = position_of(auxiliary_devices(), name);
    if (!position) return std::nullopt;
    if (*position < detail::virtual_auxiliary_count)
        return &detail::software_volume(VolumeClass::auxiliary, *position);
    // The lines are listed a second time here, and the name is compared again so that a line that
    // moved does not get another device's volume.
    auto lines = alsa::lines();
    const std::size_t line = *position - detail::virtual_auxiliary_count;
    // The cards may have changed between the two looks.
    if (line >= lines.size() || lines[line].name != name) return std::nullopt;
    return lines[line];
}

// Turns the name into a device id in the wave or MIDI output list, then into its family and index.
// Both lists are built again on each call, so an unknown name or an id that no longer resolves
// yields nothing, and the callers report that as bad_device_id.
std::optional<Control> find_control(VolumeClass kind, std::string_view name) {
    if (kind == VolumeClass::auxiliary) return auxiliary_control(name);
    const bool wave = kind == VolumeClass::wave_output;
    auto position = wave ? position_of(wave_outputs(), name) : position_of(midi_outputs(), name);
    if (!position) return std::nullopt;
    auto where = wave ? detail::locate_output(*position) : detail::locate_midi_output(*position);
    if (!where) return std::nullopt;
    return control_of(kind, *where, name);
}

// Writes the level into the caller's variable, which keeps its old value when the control refuses.
struct Getter {
    std::uint32_t& volume;
    Result operator()(NoControl) const { return Result::not_supported; }
    Result operator()(std::atomic<std::uint32_t>* level) const {
        volume = level->load();
        return Result::ok;
    }
    Result operator()(const alsa::Line& line) const { return alsa::get_volume(line, volume); }
};

// Stores the level as given; a software volume keeps any value, while an ALSA line answers through
// alsa::set_volume.
struct Setter {
    std::uint32_t volume;
    Result operator()(NoControl) const { return Result::not_supported; }
    Result operator()(std::atomic<std::uint32_t>* level) const {
        level->store(volume);
        return Result::ok;
    }
    Result operator()(const alsa::Line& line) const { return alsa::set_volume(line, volume); }
};

}  // namespace

std::vector<AuxCaps> auxiliary_devices() {
    std::vector<AuxCaps> devices{{"Virtual CD Audio", aux_cd_audio, support_volume | support_lr_volume}};
    // The names are moved out of the temporary list of lines, which is discarded afterwards.
    for (alsa::Line& line : alsa::lines())
        devices.push_back({std::move(line.name), aux_input, support_volume | support_lr_volume});
    return devices;
}

Result get_volume(VolumeClass kind, std::string_view name, std::uint32_t& volume) {
    auto control = find_control(kind, name);
    return control ? std::visit(Getter{volume}, *control) : Result::bad_device_id;
}

Result set_volume(VolumeClass kind, std::string_view name, std::uint32_t volume) {
    auto control = find_control(kind, name);
    return control ? std::visit(Setter{volume}, *control) : Result::bad_device_id;
}

}  // namespace platform::devices
