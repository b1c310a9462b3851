/*
 * Builds the device lists in id order: the virtual devices first, then the sound cards (PortAudio
 * for wave, RtMidi for MIDI), then, for outputs only, devices that tests register. An id is simply
 * a position, so every lookup lists the devices again, and locate splits an id into its family and
 * its index within that family. query checks a wave format against the capabilities first, then
 * lets the sound card or the virtual file input decide.
 */
#include "platform/devices.h"

#include <mutex>

#include "midi_device_list.h"
#include "midi_rtmidi.h"
#include "wave_device_list.h"
#include "wave_portaudio.h"
#include "wave_virtual.h"

namespace platform::devices {
namespace {

using detail::Family;
using detail::Location;
using wave::detail::Direction;

// The formats that every virtual wave device reports; query does not check this mask.
constexpr std::uint32_t virtual_formats = format_44k_mono_8 | format_44k_stereo_8 | format_44k_mono_16 |
                                          format_44k_stereo_16 | format_48k_stereo_16;

// Test devices come last in the output lists, so adding or clearing them never shifts the ids of
// virtual devices or sound cards.
struct TestDevices {
    std::mutex mutex;
    std::vector<WaveCaps> wave_outputs;
    std::vector<MidiCaps> midi_outputs;
};

TestDevices& test_devices() {
    static TestDevices t;
    return t;
}

// Returns a copy taken under the lock, so callers never hold on to the shared vector.
template <class Caps>
std::vector<Caps> listed(std::vector<Caps> TestDevices::*list) {
    std::lock_guard lock(test_devices().mutex);
    return test_devices().*list;
}

template <class Caps>
void add(std::vector<Caps> TestDevices::*list, Caps caps) {
    std::lock_guard lock(test_devices().mutex);
    (test_devices().*list).push_back(std::move(caps));
}

std::vector<WaveCaps> test_wave_outputs() { return listed(&TestDevices::wave_outputs); }
std::vector<MidiCaps> test_midi_outputs() { return listed(&TestDevices::midi_outputs); }

// A device's position here is its id, since in_id_order puts these first.
std::vector<WaveCaps> virtual_outputs() {
    return {
        {"Virtual Output (real-time)", virtual_formats, 2, support_volume | support_lr_volume},
        {"Virtual Output (capture to WAV)", virtual_formats, 2, support_volume | support_lr_volume},
        {"Virtual Output (manual steps)", virtual_formats, 2, support_volume | support_lr_volume},
    };
}

std::vector<WaveCaps> virtual_inputs() {
    return {
        {"Virtual Input (WAV file)", virtual_formats, 2, 0},
        {"Virtual Input (440 Hz tone)", virtual_formats, 2, 0},
    };
}

std::vector<MidiCaps> virtual_midi_outputs() {
    return {
        {"Virtual loopback", midi_port},
        {"Virtual recorder", midi_port},
    };
}

std::vector<MidiCaps> virtual_midi_inputs() { return {{"Virtual loopback", midi_port}}; }

// Any id past the end of the list gives nothing instead of failing.
template <class T>
std::optional<T> at(const std::vector<T>& list, std::uint32_t id) {
    return id < list.size() ? std::optional<T>(list[id]) : std::nullopt;
}

// A device list in id order.
template <class T>
std::vector<T> in_id_order(std::vector<T> virtual_devices, const std::vector<T>& real,
                           const std::vector<T>& test = {}) {
    virtual_devices.insert(virtual_devices.end(), real.begin(), real.end());
    virtual_devices.insert(virtual_devices.end(), test.begin(), test.end());
    return virtual_devices;
}

// Walks the families in list order, each given by its size.
std::optional<Location> locate(std::uint32_t id, std::size_t virtual_count, std::size_t card_count,
                               std::size_t test_count) {
    // Example with 3 virtual devices, 2 cards and 1 test device: id 4 is past the virtual ones and
    // 4 - 3 = 1 < 2 gives sound_card index 1, while id 6 leaves 0 after all three families and
    // gives nothing.
    const std::pair<Family, std::size_t> families[] = {
        {Family::virtual_device, virtual_count}, {Family::sound_card, card_count}, {Family::test_device, test_count}};
    for (auto [family, count] : families) {
        if (id < count) return Location{family, id};
        id -= static_cast<std::uint32_t>(count);
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

std::optional<Location> locate_output(std::uint32_t id) {
    // The count of virtual devices is a constant, while the cards and test devices are counted
    // afresh on every call.
    return locate(id, virtual_output_count, wave::portaudio::outputs().size(), test_wave_outputs().size());
}

std::optional<Location> locate_input(std::uint32_t id) {
    return locate(id, virtual_input_count, wave::portaudio::inputs().size(), 0);
}

std::optional<Location> locate_midi_output(std::uint32_t id) {
    return locate(id, virtual_midi_output_count, midi::rtmidi::outputs().size(), test_midi_outputs().size());
}

std::optional<Location> locate_midi_input(std::uint32_t id) {
    return locate(id, virtual_midi_input_count, midi::rtmidi::inputs().size(), 0);
}

// Only uncompressed PCM with 1 or 2 channels, 8, 16 or 24 bits and 8000 to 192000 Hz, with block
// alignment and byte rate derived exactly from them. For example, 16-bit stereo at 44100 Hz needs
// a block_align of 4 and an average_bytes_per_second of 176400.
bool is_plain_pcm(const PcmFormat& f) {
    if (f.format_tag != 1 || f.channels < 1 || f.channels > 2) return false;
    if (f.bits_per_sample != 8 && f.bits_per_sample != 16 && f.bits_per_sample != 24) return false;
    if (f.samples_per_second < 8000 || f.samples_per_second > 192000) return false;
    return f.block_align == f.channels * f.bits_per_sample / 8 &&
           f.average_bytes_per_second == f.block_align * f.samples_per_second;
}

}  // namespace detail

namespace {

// The capabilities decide first; the sound card or the input file have the
// last word.
Result query(Direction direction, std::uint32_t id, const PcmFormat& format) {
    bool output = direction == Direction::output;
    auto where = output ? detail::locate_output(id) : detail::locate_input(id);
    // The device's capabilities supply the channel limit checked below.
    auto device = output ? wave_output(id) : wave_input(id);
    if (!where || !device) return Result::bad_device_id;
    if (!detail::is_plain_pcm(format) || format.channels > device->channels) return Result::bad_format;
    // The card is asked by its index among the cards, not by its list id.
    if (where->family == Family::sound_card) return wave::portaudio::query(direction, where->index, format);
    // Only the file input narrows the format further; every other virtual device accepts any plain
    // PCM within its channel count.
    if (!output && id == virtual_file_input) return wave::virtual_devices::file_input_accepts(format);
    return Result::ok;
}

}  // namespace

// Wave outputs include the test devices; wave inputs never do.
std::vector<WaveCaps> wave_outputs() {
    return in_id_order(virtual_outputs(), wave::portaudio::outputs(), test_wave_outputs());
}
std::vector<WaveCaps> wave_inputs() { return in_id_order(virtual_inputs(), wave::portaudio::inputs()); }
std::vector<MidiCaps> midi_outputs() {
    return in_id_order(virtual_midi_outputs(), midi::rtmidi::outputs(), test_midi_outputs());
}
std::vector<MidiCaps> midi_inputs() { return in_id_order(virtual_midi_inputs(), midi::rtmidi::inputs()); }

std::optional<WaveCaps> wave_output(std::uint32_t id) { return at(wave_outputs(), id); }
std::optional<WaveCaps> wave_input(std::uint32_t id) { return at(wave_inputs(), id); }
std::optional<MidiCaps> midi_output(std::uint32_t id) { return at(midi_outputs(), id); }
std::optional<MidiCaps> midi_input(std::uint32_t id) { return at(midi_inputs(), id); }

Result query_wave_output(std::uint32_t id, const PcmFormat& format) { return query(Direction::output, id, format); }
Result query_wave_input(std::uint32_t id, const PcmFormat& format) { return query(Direction::input, id, format); }

void add_test_wave_output(WaveCaps caps) { add(&TestDevices::wave_outputs, std::move(caps)); }
void add_test_midi_output(MidiCaps caps) { add(&TestDevices::midi_outputs, std::move(caps)); }

// Both test lists are emptied at once, which removes only the ids at the end of the output lists.
void clear_test_devices() {
    std::lock_guard lock(test_devices().mutex);
    test_devices().wave_outputs.clear();
    test_devices().midi_outputs.clear();
}

}  // namespace platform::devices
