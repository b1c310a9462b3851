// A take's course: armed, recording, paused and finished, with the mix
// playing alongside when asked.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "notifications.h"
#include "recording_internal.h"

namespace trv::recording {
namespace {

// The monitor mix when asked for; else the rendered mix in mix mode, the
// mix itself in real time otherwise.
std::int32_t cue_playback(const Engine& e, bool monitor_mix, std::uint32_t position) {
    if (monitor_mix || e.settings.play_status == 0)
        return trvPlayWaveMix(position, position, none, 0, 0, monitor_mix ? 1 : 0, 0);
    return trvPlayMixRealTime(position, position, none, 0, 0, 0);
}

}  // namespace

// Opens the take (or keeps a paused one) and arms the input; the first
// input also starts playback at the position.
std::int32_t prepare_take(Engine& e, Input& input, bool monitor_mix, bool meter, std::uint32_t position) {
    std::lock_guard lock(input.lock);
    if (device_of(e, input) == no_device) return err_wave_in_port;
    if (!input.open || input.recording) return err_cannot_record;
    const bool resuming = input.file != 0;
    if (!resuming) {
        if (std::int32_t error = create_take(of(e), input)) return error;
        input.start_position = position;
        input.pause_position.reset();
        input.levels = {};
    }
    const std::uint32_t play_from = resuming ? input.pause_position.value_or(none) : position;
    input.with_play = input.index == 0 && play_from != none;
    if (input.with_play) {
        if (std::int32_t error = cue_playback(e, monitor_mix, play_from)) {
            if (!resuming) discard_take(input);  // else the next prepare would take it for a paused one
            return error;
        }
    }
    recall_buffers(input);
    give_all_back(input);
    input.meter_while_recording = meter;
    input.recording = true;
    if (input.with_play) trvPlayWaveStart();
    return ok;
}

std::int32_t start_take(Input& input) {
    std::lock_guard lock(input.lock);
    if (!input.open || !input.recording) return err_cannot_record;
    return wave::start(input.handle) == wave::Result::ok ? ok : err_cannot_record;
}

namespace {

std::vector<InputBuffer*> in_device_order(Input& input) {
    std::vector<InputBuffer*> order;
    for (auto& buffer : input.buffers) order.push_back(buffer.get());
    std::ranges::sort(order, {}, &InputBuffer::sequence);
    return order;
}

// Writes what the device still holds, up to the target, then silence up to
// the target.
void fill_to_target(const Recording& r, Input& input, std::uint32_t target) {
    if (input.handle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(input.buffer_ms));
        recall_buffers(input);
        for (InputBuffer* buffer : in_device_order(input)) {
            if (input.bytes_recorded >= target) break;
            const std::size_t count = std::min<std::size_t>(buffer->header.recorded, target - input.bytes_recorded);
            if (!append_to_take(input, std::span(buffer->data).first(count))) return;
        }
        give_all_back(input);
        wave::start(input.handle);
    }
    if (target > input.bytes_recorded)
        append_silence(input, target - input.bytes_recorded, silence_of(take_format_of(r, input)));
}

}  // namespace

void finish_take(Engine& e, Input& input, std::uint32_t length_target) {
    Recording& r = of(e);
    input.recording = false;
    if (input.with_play) trvStopWave();
    if (length_target) fill_to_target(r, input, length_target);
    input.take_format = take_format_of(r, input);
    input.take_ready = complete_take_file(input, input.take_format);
    if (!input.take_ready) note_write_failure(input, mmio::Error::WriteError);
    if (input.write_failure != ok)
        notify_application(trv_notify_disk_write_error, input.index, std::exchange(input.write_failure, ok), Delivery::post);
}

namespace {

// Stops writing; with playback the take ends where the mix stopped, so a
// resumed take continues in step with the mix.
void pause_take(Engine& e, Input& input) {
    if (!input.recording.exchange(false) || !input.with_play) return;
    const std::uint32_t position = trvTimerTime();
    trvStopWave();
    input.pause_position = position;
    const std::uint32_t start = input.start_position;
    move_take_end(of(e), input, position > start ? bytes_for_ms(input.format, position - start) : 0);
}

}  // namespace

std::uint32_t stop_take(Engine& e, Input& input, std::int32_t mode, std::uint32_t length_target) {
    std::lock_guard lock(input.lock);
    if (!input.file) return input.bytes_recorded;
    if (mode != 0)
        pause_take(e, input);
    else
        finish_take(e, input, length_target);
    return input.bytes_recorded;
}

void clear_take(Input& input) {
    std::lock_guard lock(input.lock);
    input.recording = false;
    discard_take(input);
    input.temp.remove();
}

}  // namespace trv::recording
