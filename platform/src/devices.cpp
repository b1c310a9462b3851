#include "platform/devices.h"

#include <mutex>

namespace platform::devices {
namespace {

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

template <class T>
std::optional<T> at(const std::vector<T>& list, std::uint32_t id) {
    return id < list.size() ? std::optional<T>(list[id]) : std::nullopt;
}

bool plain_pcm(const PcmFormat& f) {
    if (f.format_tag != 1 || f.channels < 1 || f.channels > 2) return false;
    if (f.bits_per_sample != 8 && f.bits_per_sample != 16 && f.bits_per_sample != 24) return false;
    if (f.samples_per_second < 8000 || f.samples_per_second > 192000) return false;
    return f.block_align == f.channels * f.bits_per_sample / 8 &&
           f.average_bytes_per_second == f.block_align * f.samples_per_second;
}

Result query(const std::optional<WaveCaps>& device, const PcmFormat& format) {
    if (!device) return Result::bad_device_id;
    if (!plain_pcm(format) || format.channels > device->channels) return Result::bad_format;
    return Result::ok;
}

}  // namespace

std::vector<WaveCaps> wave_outputs() {
    std::vector<WaveCaps> list{
        {"Virtual Output (real-time)", virtual_formats, 2, support_volume},
        {"Virtual Output (capture to WAV)", virtual_formats, 2, support_volume},
    };
    std::lock_guard lock(test_devices().mutex);
    list.insert(list.end(), test_devices().wave_outputs.begin(), test_devices().wave_outputs.end());
    return list;
}

std::vector<WaveCaps> wave_inputs() { return {{"Virtual Input (WAV file)", virtual_formats, 2, 0}}; }

std::vector<MidiCaps> midi_outputs() {
    std::lock_guard lock(test_devices().mutex);
    return test_devices().midi_outputs;
}

std::vector<MidiCaps> midi_inputs() { return {}; }

std::optional<WaveCaps> wave_output(std::uint32_t id) { return at(wave_outputs(), id); }
std::optional<WaveCaps> wave_input(std::uint32_t id) { return at(wave_inputs(), id); }
std::optional<MidiCaps> midi_output(std::uint32_t id) { return at(midi_outputs(), id); }

Result query_wave_output(std::uint32_t id, const PcmFormat& format) { return query(wave_output(id), format); }
Result query_wave_input(std::uint32_t id, const PcmFormat& format) { return query(wave_input(id), format); }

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
