#include "platform/devices.h"

#include <mutex>

#include "wave_device_list.h"
#include "wave_portaudio.h"
#include "wave_virtual.h"

namespace platform::devices {
namespace {

using detail::Family;
using detail::Location;
using wave::detail::Direction;

constexpr std::uint32_t virtual_formats = format_44k_mono_8 | format_44k_stereo_8 | format_44k_mono_16 |
                                          format_44k_stereo_16 | format_48k_stereo_16;

struct TestDevices {
    std::mutex mutex;
    std::vector<WaveCaps> wave_outputs;
    std::vector<MidiCaps> midi_outputs;
};

TestDevices& test_devices() {
    static TestDevices t;
    return t;
}

std::vector<WaveCaps> test_wave_outputs() {
    std::lock_guard lock(test_devices().mutex);
    return test_devices().wave_outputs;
}

std::vector<WaveCaps> virtual_outputs() {
    return {
        {"Virtual Output (real-time)", virtual_formats, 2, support_volume},
        {"Virtual Output (capture to WAV)", virtual_formats, 2, support_volume},
        {"Virtual Output (manual steps)", virtual_formats, 2, support_volume},
    };
}

std::vector<WaveCaps> virtual_inputs() {
    return {
        {"Virtual Input (WAV file)", virtual_formats, 2, 0},
        {"Virtual Input (440 Hz tone)", virtual_formats, 2, 0},
    };
}

template <class T>
std::optional<T> at(const std::vector<T>& list, std::uint32_t id) {
    return id < list.size() ? std::optional<T>(list[id]) : std::nullopt;
}

template <class T>
void append(std::vector<T>& list, const std::vector<T>& more) {
    list.insert(list.end(), more.begin(), more.end());
}

// Walks the families in list order, each given by its size.
std::optional<Location> locate(std::uint32_t id, std::size_t virtual_count, std::size_t card_count,
                               std::size_t test_count) {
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
    return locate(id, virtual_output_count, wave::portaudio::outputs().size(), test_wave_outputs().size());
}

std::optional<Location> locate_input(std::uint32_t id) {
    return locate(id, virtual_input_count, wave::portaudio::inputs().size(), 0);
}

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
    auto device = output ? wave_output(id) : wave_input(id);
    if (!where || !device) return Result::bad_device_id;
    if (!detail::is_plain_pcm(format) || format.channels > device->channels) return Result::bad_format;
    if (where->family == Family::sound_card) return wave::portaudio::query(direction, where->index, format);
    if (!output && id == virtual_file_input) return wave::virtual_devices::file_input_accepts(format);
    return Result::ok;
}

}  // namespace

std::vector<WaveCaps> wave_outputs() {
    auto list = virtual_outputs();
    append(list, wave::portaudio::outputs());
    append(list, test_wave_outputs());
    return list;
}

std::vector<WaveCaps> wave_inputs() {
    auto list = virtual_inputs();
    append(list, wave::portaudio::inputs());
    return list;
}

std::vector<MidiCaps> midi_outputs() {
    std::lock_guard lock(test_devices().mutex);
    return test_devices().midi_outputs;
}

std::vector<MidiCaps> midi_inputs() { return {}; }

std::optional<WaveCaps> wave_output(std::uint32_t id) { return at(wave_outputs(), id); }
std::optional<WaveCaps> wave_input(std::uint32_t id) { return at(wave_inputs(), id); }
std::optional<MidiCaps> midi_output(std::uint32_t id) { return at(midi_outputs(), id); }

Result query_wave_output(std::uint32_t id, const PcmFormat& format) { return query(Direction::output, id, format); }
Result query_wave_input(std::uint32_t id, const PcmFormat& format) { return query(Direction::input, id, format); }

void add_test_wave_output(WaveCaps caps) {
    std::lock_guard lock(test_devices().mutex);
    test_devices().wave_outputs.push_back(std::move(caps));
}

void add_test_midi_output(MidiCaps caps) {
    std::lock_guard lock(test_devices().mutex);
    test_devices().midi_outputs.push_back(std::move(caps));
}

void clear_test_devices() {
    std::lock_guard lock(test_devices().mutex);
    test_devices().wave_outputs.clear();
    test_devices().midi_outputs.clear();
}

}  // namespace platform::devices
