#pragma once

// The audio and MIDI devices of this machine with their capabilities. The
// list always starts with the virtual devices, so playback and tests work on
// machines without sound hardware.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform::devices {

// Wave format capability bits (rate, channels, width).
inline constexpr std::uint32_t format_44k_mono_8 = 0x00000100;
inline constexpr std::uint32_t format_44k_stereo_8 = 0x00000200;
inline constexpr std::uint32_t format_44k_mono_16 = 0x00000400;
inline constexpr std::uint32_t format_44k_stereo_16 = 0x00000800;
inline constexpr std::uint32_t format_48k_stereo_16 = 0x00008000;

// Wave-out support bits.
inline constexpr std::uint32_t support_volume = 0x0004;
inline constexpr std::uint32_t support_lr_volume = 0x0008;  // left and right levels apart
inline constexpr std::uint32_t support_sync = 0x0010;  // a synchronous device: blocks while writing

// MIDI technologies.
inline constexpr std::uint16_t midi_port = 1;
inline constexpr std::uint16_t midi_synth = 2;
inline constexpr std::uint16_t midi_software_synth = 7;

// Auxiliary technologies.
inline constexpr std::uint16_t aux_cd_audio = 1;
inline constexpr std::uint16_t aux_input = 2;

// Result codes of device calls.
enum class Result : std::uint32_t {
    ok = 0,
    error = 1,  // the device failed for a reason of its own (its file, its driver)
    bad_device_id = 2,
    allocated = 4,
    not_supported = 8,  // the device has no volume control
    invalid_parameter = 11,
    bad_format = 32,
};

struct PcmFormat {
    std::uint16_t format_tag = 1;  // 1: PCM
    std::uint16_t channels = 2;
    std::uint32_t samples_per_second = 44100;
    std::uint32_t average_bytes_per_second = 176400;
    std::uint16_t block_align = 4;
    std::uint16_t bits_per_sample = 16;
};

struct WaveCaps {
    std::string name;
    std::uint32_t formats = 0;
    std::uint16_t channels = 0;
    std::uint32_t support = 0;
};

struct MidiCaps {
    std::string name;
    std::uint16_t technology = 0;
};

// An auxiliary device: a line of the sound system's mixer with a volume.
struct AuxCaps {
    std::string name;
    std::uint16_t technology = 0;
    std::uint32_t support = 0;
};

// Device ids are positions in these lists: the virtual devices, then the
// sound cards (for MIDI: the ports of the ALSA sequencer), then the test
// devices; -1 (0xFFFFFFFF) means none.
PLATFORM_API std::vector<WaveCaps> wave_outputs();
PLATFORM_API std::vector<WaveCaps> wave_inputs();
PLATFORM_API std::vector<MidiCaps> midi_outputs();
PLATFORM_API std::vector<MidiCaps> midi_inputs();
PLATFORM_API std::optional<WaveCaps> wave_output(std::uint32_t id);
PLATFORM_API std::optional<WaveCaps> wave_input(std::uint32_t id);
PLATFORM_API std::optional<MidiCaps> midi_output(std::uint32_t id);
PLATFORM_API std::optional<MidiCaps> midi_input(std::uint32_t id);

// Whether a device would accept a format, without opening it for streaming.
PLATFORM_API Result query_wave_output(std::uint32_t id, const PcmFormat& format);
PLATFORM_API Result query_wave_input(std::uint32_t id, const PcmFormat& format);

// Auxiliary devices: the virtual CD audio line, then every mixer element
// with a playback volume of every ALSA card ("card name: element").
PLATFORM_API std::vector<AuxCaps> auxiliary_devices();

// Device volumes. A volume packs the left level in the low word and the
// right level in the high word; 0xFFFF is the full level, 0 silence. A
// device is named as its list names it; the first device of the class with
// that name is meant. Unknown names give bad_device_id, devices without a
// volume control (MIDI ports of the sequencer, sound cards without a mixer
// element, test devices) not_supported.
enum class VolumeClass { auxiliary, wave_output, midi_output };
inline constexpr std::uint32_t full_volume = 0xFFFFFFFF;
constexpr std::uint32_t packed_volume(std::uint16_t left, std::uint16_t right) {
    return std::uint32_t{right} << 16 | left;
}
constexpr std::uint16_t left_level(std::uint32_t volume) { return static_cast<std::uint16_t>(volume); }
constexpr std::uint16_t right_level(std::uint32_t volume) { return static_cast<std::uint16_t>(volume >> 16); }
PLATFORM_API Result get_volume(VolumeClass kind, std::string_view name, std::uint32_t& volume);
PLATFORM_API Result set_volume(VolumeClass kind, std::string_view name, std::uint32_t volume);

// Ids of the virtual devices.
inline constexpr std::uint32_t virtual_realtime_output = 0;  // paced like a sound card, sound discarded
inline constexpr std::uint32_t virtual_capture_output = 1;   // writes what it plays into a WAV file
inline constexpr std::uint32_t virtual_manual_output = 2;    // plays a buffer each time a test steps it
inline constexpr std::uint32_t virtual_file_input = 0;       // plays a WAV file as its input
inline constexpr std::uint32_t virtual_tone_input = 1;       // a 440 Hz sine at -12 dBFS
inline constexpr std::uint32_t virtual_loopback_midi = 0;    // MIDI out 0 sends to MIDI in 0
inline constexpr std::uint32_t virtual_recorder_midi_output = 1;  // MIDI out 1 keeps what it is sent
inline constexpr std::uint32_t virtual_cd_audio_line = 0;  // the level of what the "cdaudio" device plays

// Test seam: extra devices listed last, for capability tests. They stream
// like the virtual real-time output; a MIDI one discards what it is sent.
PLATFORM_API void add_test_wave_output(WaveCaps caps);
PLATFORM_API void add_test_midi_output(MidiCaps caps);
PLATFORM_API void clear_test_devices();

}  // namespace platform::devices
