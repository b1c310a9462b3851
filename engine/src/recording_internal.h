#pragma once

// What the recording sources share: the meter flags and layout of takes,
// small helpers, and the steps each source offers the others.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "engine.h"
#include "platform/devices.h"
#include "platform/mmio.h"
#include "platform/wave_header.h"
#include "platform/windows.h"
#include "recording.h"

namespace trv::recording {

namespace wave = platform::wave;
namespace mmio = platform::mmio;
namespace win = platform::windows;
namespace fs = std::filesystem;

inline constexpr std::uintptr_t levels_mix_position = 1;
inline constexpr std::uintptr_t levels_record_position = 2;
inline constexpr std::uintptr_t levels_peaks = 4;

inline constexpr std::size_t take_header_bytes = wave::pcm_header_bytes;

inline Recording& of(Engine& e) { return *e.recording; }

inline std::uint32_t& device_of(Engine& e, Input& input) {
    return input.index == 0 ? e.settings.wave_in : input.device;
}

// Whole frames of `ms` milliseconds.
inline std::uint32_t bytes_for_ms(const TrvPcmFormat& f, std::uint32_t ms) {
    auto bytes = static_cast<std::uint32_t>(std::uint64_t{f.average_bytes_per_second} * ms / 1000);
    return f.block_align ? bytes / f.block_align * f.block_align : bytes;
}

inline std::byte silence_of(const TrvPcmFormat& f) {
    return f.bits_per_sample == 8 ? std::byte{0x80} : std::byte{0};
}

inline bool read_exactly(platform::Handle file, std::span<std::byte> out) {
    return mmio::read(file, out) == static_cast<std::int64_t>(out.size());
}

inline bool write_all(platform::Handle file, std::span<const std::byte> bytes) {
    return mmio::write(file, bytes) == static_cast<std::int64_t>(bytes.size());
}


// Take files (take_file.cpp)

TemporaryFile new_take_file(const Recording& r);
TakeSource open_take(const Input& input, std::uint64_t offset);
void discard_take(Input& input);
std::int32_t create_take(const Recording& r, Input& input);
const TrvPcmFormat& take_format_of(const Recording& r, const Input& input);
// Keeps the error code of the first failed write to the take: 35 for a full
// disk, 4 for a memory take, else 8.
void note_write_failure(Input& input, platform::mmio::Error error);
bool append_to_take(Input& input, std::span<const std::byte> bytes);
bool append_silence(Input& input, std::uint32_t bytes, std::byte silence);
bool move_take_end(const Recording& r, Input& input, std::uint32_t bytes);
bool complete_take_file(Input& input, const TrvPcmFormat& format);

// Inputs, their devices and meters (record_input.cpp)

StereoPeaks peaks_of(std::span<const std::byte> bytes, const TrvPcmFormat& f);
void give_all_back(Input& input);
void recall_buffers(Input& input);
void on_buffer_full(Engine& e, std::uintptr_t index, std::intptr_t header_address);
std::int32_t open_input(Engine& e, Input& input, std::uint32_t buffer_ms);
void close_input(Recording& r, Input& input);
std::int32_t set_format(Engine& e, Input& input, std::int32_t code);

// Closes an input for the time of an operation on its take.
class ClosedWhile {
public:
    ClosedWhile(Engine& e, Input& input) : e_(e), input_(input), was_open_(input.open) { close_input(of(e), input); }
    ~ClosedWhile() {
        if (was_open_) open_input(e_, input_, input_.buffer_ms);
    }
    ClosedWhile(const ClosedWhile&) = delete;
    ClosedWhile& operator=(const ClosedWhile&) = delete;

private:
    Engine& e_;
    Input& input_;
    bool was_open_;
};

// Monitoring and effects on the inputs (record_monitor.cpp)

void release_monitor_buffer(Monitor& m, std::uintptr_t generation, std::intptr_t index);
void start_monitoring(Engine& e, Input& input);
void stop_monitoring(Recording& r, Input& input);
void process_and_monitor(Recording& r, Input& input, std::span<std::byte> recorded);

// The course of a take (take_control.cpp)

std::int32_t prepare_take(Engine& e, Input& input, bool monitor_mix, bool meter, std::uint32_t position);
std::int32_t start_take(Input& input);
void finish_take(Engine& e, Input& input, std::uint32_t length_target);
std::uint32_t stop_take(Engine& e, Input& input, std::int32_t mode, std::uint32_t length_target);
void clear_take(Input& input);

// Saving (take_saving.cpp)

std::int32_t save_take(Engine& e, Input& input, const char* file);
std::int32_t save_split(Engine& e, Input& input, const char* left, const char* right);

// Playing the take (take_player.cpp)

void stop_player(Engine& e);
std::int32_t play_take(Engine& e);
void on_player_buffer_done(Engine& e, std::uintptr_t generation, std::intptr_t index);
void on_player_ended(Engine& e, std::uintptr_t generation);

}  // namespace trv::recording
