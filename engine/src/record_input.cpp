// The recording inputs: their devices and buffers, meters, and the engine
// window's handling of a full buffer.

#include <algorithm>

#include "notifications.h"
#include "platform/timer.h"
#include "recording_internal.h"

namespace trv::recording {
namespace {

// A sample in the 16-bit scale: 8-bit samples are unsigned, 24-bit ones keep
// their upper two bytes.
std::int32_t sample16(const std::byte* at, std::uint16_t bits) {
    // Bytes are read as 0 to 255. 8-bit samples are centred on 128 and scaled by 256, so byte 0
    // gives -32768 and byte 255 gives 32512. 16-bit samples are little-endian signed. Every other
    // width takes bytes 1 and 2 and drops byte 0.
    auto byte = [at](std::size_t i) { return std::to_integer<std::int32_t>(at[i]); };
    switch (bits) {
        case 8: return (byte(0) - 128) * 256;
        case 16: return static_cast<std::int16_t>(byte(0) | byte(1) << 8);
        default: return static_cast<std::int16_t>(byte(1) | byte(2) << 8);
    }
}

}  // namespace

StereoPeaks peaks_of(std::span<const std::byte> bytes, const TrvPcmFormat& f) {
    const std::size_t width = f.bits_per_sample / 8;
    const std::size_t right_offset = f.channels == 2 ? width : 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    // Only whole frames are scanned, and a trailing partial frame is ignored. A zero block_align
    // scans nothing and gives peaks of 0. For mono, right_offset is 0, so both sides read the same
    // sample.
    for (std::size_t at = 0; f.block_align && at + f.block_align <= bytes.size(); at += f.block_align) {
        left = std::max(left, std::abs(sample16(&bytes[at], f.bits_per_sample)));
        right = std::max(right, std::abs(sample16(&bytes[at + right_offset], f.bits_per_sample)));
    }
    // The absolute value of -32768 is 32768, which is clamped to 32767 to fit the peak.
    return {static_cast<std::uint16_t>(std::min(left, 32767)), static_cast<std::uint16_t>(std::min(right, 32767))};
}

namespace {

bool give_back(Input& input, InputBuffer& buffer) {
    // A buffer is refused while a recall is running or the device is closed.
    if (input.stopping || !input.handle) return false;
    buffer.header.recorded = 0;
    // The buffer is numbered, marked as at the device and counted before add_buffer. All of this
    // except the sequence number is undone when the device refuses it.
    buffer.sequence = input.next_sequence++;
    buffer.at_device = true;
    ++input.queued;
    if (wave::add_buffer(input.handle, buffer.header) == wave::Result::ok) return true;
    buffer.at_device = false;
    --input.queued;
    return false;
}

}  // namespace

void give_all_back(Input& input) {
    // A buffer the device refuses is skipped without any report.
    for (auto& buffer : input.buffers) give_back(input, *buffer);
}

// Takes every buffer back from the device, which stops filling.
void recall_buffers(Input& input) {
    // While the reset runs, stopping makes on_input_buffer forward nothing and give_back queue
    // nothing, so returned buffers are not requeued.
    input.stopping = true;
    wave::reset(input.handle);
    input.stopping = false;
}

namespace {

// The buffer a message names, when it is one of the input's and the device
// has handed it back; stale messages of earlier buffers find nothing.
InputBuffer* returned_buffer(Input& input, std::intptr_t header_address) {
    // A closed input matches no message.
    if (!input.open) return nullptr;
    for (auto& buffer : input.buffers)
        if (reinterpret_cast<std::intptr_t>(&buffer->header) == header_address)
            return buffer->at_device ? nullptr : buffer.get();
    return nullptr;
}

bool meters_now(const Recording& r, const Input& input) {
    // No metering while the player is active, in quad mode, or while recording unless
    // meter_while_recording is set.
    return !r.player.active && (!input.recording || input.meter_while_recording) && !r.quad;
}

bool time_code_dropped_out(const Recording& r) {
    const TimeCodeWatch& watch = r.time_code;
    // True only with sync enabled and the watch following, once no time code has come for longer
    // than drop_out_ms.
    return r.sync_enabled && watch.following && platform::timer::now_ms() - watch.last_code_ms > watch.drop_out_ms;
}

// Runs in the device's notification thread: counts, meters and passes the
// buffer on to the engine window.
void on_input_buffer(Recording& r, Input& input, win::Hwnd window, wave::Event event, wave::Header* header) {
    if (event != wave::Event::done || !header) return;
    // The low 16 bits of user hold the buffer's slot, and make_input_buffers puts the input index
    // above them.
    const std::size_t slot = header->user & 0xFFFF;
    if (slot >= input.buffers.size()) return;
    InputBuffer& buffer = *input.buffers[slot];
    buffer.at_device = false;
    --input.queued;
    // During a recall the queued count still drops, but nothing is metered or forwarded.
    if (input.stopping) return;
    buffer.metered = meters_now(r, input);
    if (buffer.metered)
        buffer.peaks = peaks_of(std::span(buffer.data).first(std::min<std::size_t>(header->recorded, buffer.data.size())),
                                input.format);
    // Recording is switched off right here in the notification thread, and the engine window
    // learns of it by a posted message.
    if (input.recording && time_code_dropped_out(r)) {
        input.recording = false;
        win::post(window, msg_punch_stop, input.index, 0);
    }
    // The header address is passed on, and on_buffer_full matches it against the input's buffers.
    win::send_notify(window, msg_buffer_full, input.index, reinterpret_cast<win::LParam>(header));
}

bool make_input_buffers(Input& input) {
    const std::uint32_t bytes = bytes_for_ms(input.format, input.buffer_ms);
    // Any failed allocation discards every buffer made so far and reports false. Each header
    // points into its own buffer's vector.
    try {
        input.buffers.clear();
        for (std::size_t i = 0; i < input_buffer_count; ++i) {
            auto buffer = std::make_unique<InputBuffer>();
            buffer->data.resize(bytes);
            buffer->header.data = buffer->data.data();
            buffer->header.length = bytes;
            // The input index goes in the upper 16 bits and the slot in the lower 16 bits.
            buffer->header.user = input.index << 16 | i;
            input.buffers.push_back(std::move(buffer));
        }
    } catch (const std::bad_alloc&) {
        input.buffers.clear();
        return false;
    }
    return true;
}

void close_device(Input& input) {
    if (!input.handle) return;
    // Buffers are recalled before they are unprepared, so none is still at the device.
    recall_buffers(input);
    for (auto& buffer : input.buffers) wave::unprepare(input.handle, buffer->header);
    wave::close(input.handle);
    input.handle = 0;
}

bool open_device(Engine& e, Input& input, std::uint32_t device) {
    Recording& r = of(e);
    const win::Hwnd window = e.session.hidden_window;
    // The callback holds references to r and input, so both must outlive the device handle.
    auto callback = [&r, &input, window](wave::Event event, wave::Header* header) {
        on_input_buffer(r, input, window, event, header);
    };
    if (wave::open_input(device, device_format(input.format), callback, input.handle) != wave::Result::ok) {
        input.handle = 0;
        return false;
    }
    for (auto& buffer : input.buffers) {
        // A failed prepare or queue closes the device, which also recalls the buffers queued so
        // far.
        if (wave::prepare(input.handle, buffer->header) != wave::Result::ok || !give_back(input, *buffer)) {
            close_device(input);
            return false;
        }
    }
    return true;
}

void report_levels(Input& input, const InputBuffer& buffer) {
    std::uintptr_t flags = 0;
    if (buffer.metered) {
        input.levels.peak_left = buffer.peaks.left;
        input.levels.peak_right = buffer.peaks.right;
        flags |= levels_peaks;
    }
    // Only input 0 advances the record position, by one buffer duration for each full buffer.
    if (input.recording && input.index == 0) {
        input.levels.record_position += input.buffer_ms;
        flags |= levels_record_position;
        if (input.with_play) {
            input.levels.mix_position = trvTimerTime();
            flags |= levels_mix_position;
        }
    }
    // The flags say which fields of the levels record were updated by this buffer.
    notify_application(trv_notify_record_levels, flags, reinterpret_cast<std::intptr_t>(&input.levels), Delivery::post);
}

}  // namespace

void on_buffer_full(Engine& e, std::uintptr_t index, std::intptr_t header_address) {
    if (index >= input_count) return;
    Input& input = of(e).inputs[index];
    // The lock is held while matching and requeuing, so close_input cannot free the buffers in
    // between.
    std::lock_guard lock(input.lock);
    InputBuffer* buffer = returned_buffer(input, header_address);
    if (!buffer) return;
    // The recorded count is clamped to the buffer's size.
    auto recorded = std::span(buffer->data).first(std::min<std::size_t>(buffer->header.recorded, buffer->data.size()));
    report_levels(input, *buffer);
    process_and_monitor(of(e), input, recorded);
    // A failed append stops recording and posts msg_take_failed. The buffer still goes back to the
    // device, so metering goes on.
    if (input.recording && !append_to_take(input, recorded)) {
        input.recording = false;
        win::post(e.session.hidden_window, msg_take_failed, input.index, 0);
    }
    give_back(input, *buffer);
}

std::int32_t open_input(Engine& e, Input& input, std::uint32_t buffer_ms) {
    std::lock_guard lock(input.lock);
    // Opening an input that is already open returns ok and changes nothing.
    if (input.open) return ok;
    const std::uint32_t device = device_of(e, input);
    if (device == no_device) return err_wave_in_port;
    Recording& r = of(e);
    // The rounded duration is stored in both the recording and the input.
    r.buffer_ms = input.buffer_ms = buffer_duration(buffer_ms);
    input.format = format_of_code(input.format_code, e.work.frequency);
    if (!make_input_buffers(input)) return err_memory;
    // The take file is created once and kept when the input is reopened.
    if (!input.temp) input.temp = new_take_file(r);
    if (!open_device(e, input, device)) {
        input.buffers.clear();
        // When the device will not open, the buffers are dropped and the result is 1.
        return 1;
    }
    start_monitoring(e, input);
    input.open = true;
    // Every buffer was queued in open_device before this start, so the device begins with all of
    // them in place.
    wave::start(input.handle);
    return ok;
}

void close_input(Recording& r, Input& input) {
    std::lock_guard lock(input.lock);
    if (!input.open) return;
    // Recording is cleared first so no more data is appended. The device is closed before the
    // buffers are freed, because the headers point into them.
    input.recording = false;
    close_device(input);
    input.buffers.clear();
    input.open = false;
    stop_monitoring(r, input);
}

std::int32_t set_format(Engine& e, Input& input, std::int32_t code) {
    const std::uint32_t device = device_of(e, input);
    auto caps = platform::devices::wave_input(device);
    if (!caps) return err_wave_in_port;
    const auto bits = static_cast<std::uint32_t>(code);
    // The code is read as a bit mask of the formats the device lists. Any code that is not a
    // positive, fully listed mask is accepted only when the device accepts that format on query.
    const bool listed = code > 0 && (caps->formats & bits) == bits;
    if (!listed && platform::devices::query_wave_input(device, device_format(format_of_code(code, e.work.frequency))) !=
                       platform::devices::Result::ok)
        return err_record_format_card;
    std::lock_guard lock(input.lock);
    // The new code takes effect at the next open_input, which derives the format from it.
    input.format_code = code;
    return ok;
}

}  // namespace trv::recording
