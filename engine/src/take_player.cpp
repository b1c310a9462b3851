// Playing the first input's take on port 0.

#include <algorithm>

#include "notifications.h"
#include "recording_internal.h"

namespace trv::recording {
namespace {

// Plays input 0's finished take on port 0's device through player_buffer_count buffers of about 50
// ms each, but never less than one block. play_take closes the input, opens the take just past its
// header and queues every buffer while the device is paused. Each returned buffer is posted to the
// hidden window, where on_player_buffer_done reports its peaks and position and refills it. Once
// nothing is left and no buffer is queued, on_player_ended releases the device, reopens the input
// if it was open, and notifies the application. A generation number bound into each device's
// callback lets both handlers drop messages from a device that has since been replaced.
constexpr std::uint32_t player_buffer_ms = 50;

// Queues the next part of the take in this buffer; false when nothing is left, the read fails or
// the device refuses it. queued is raised before the write so the done callback's decrement never
// comes first, and lowered again if the write fails.
bool feed_player(Player& p, PlayerBuffer& buffer) {
    const std::uint32_t count = std::min<std::uint32_t>(p.remaining, static_cast<std::uint32_t>(buffer.data.size()));
    auto part = std::span(buffer.data).first(count);
    if (count == 0 || !read_exactly(p.source.handle, part)) return false;
    p.remaining -= count;
    buffer.header.length = count;
    buffer.peaks = peaks_of(part, p.format);
    ++p.queued;
    if (wave::write(p.device, buffer.header) == wave::Result::ok) return true;
    --p.queued;
    return false;
}

bool open_player_device(Engine& e, Player& p, std::uint32_t device) {
    const win::Hwnd window = e.session.hidden_window;
    const std::uint32_t generation = ++p.generation;
    // Counts the buffer as returned and posts its index with this device's generation; while
    // stopping is set, the buffers that reset hands back are counted but not posted.
    auto callback = [&p, window, generation](wave::Event event, wave::Header* header) {
        if (event != wave::Event::done || !header) return;
        --p.queued;
        if (!p.stopping) win::post(window, msg_player_buffer_done, generation, static_cast<win::LParam>(header->user));
    };
    if (wave::open_output(device, device_format(p.format), callback, p.device) != wave::Result::ok) {
        p.device = 0;
        return false;
    }
    const std::uint32_t bytes = std::max<std::uint32_t>(bytes_for_ms(p.format, player_buffer_ms), p.format.block_align);
    for (std::size_t i = 0; i < player_buffer_count; ++i) {
        auto buffer = std::make_unique<PlayerBuffer>();
        buffer->data.resize(bytes);
        buffer->header.data = buffer->data.data();
        buffer->header.length = bytes;
        buffer->header.user = i;
        wave::prepare(p.device, buffer->header);
        p.buffers.push_back(std::move(buffer));
    }
    return true;
}

void release_player(Engine& e) {
    Player& p = of(e).player;
    if (p.device) {
        p.stopping = true;
        wave::reset(p.device);
        for (auto& buffer : p.buffers) wave::unprepare(p.device, buffer->header);
        wave::close(p.device);
        p.device = 0;
        p.stopping = false;
    }
    p.buffers.clear();
    p.source = {};
    p.active = false;
    Input& first = of(e).inputs[0];
    if (std::exchange(p.reopen_input, false)) open_input(e, first, first.buffer_ms);
}

}  // namespace

void stop_player(Engine& e) {
    if (of(e).player.active) release_player(e);
}

std::int32_t play_take(Engine& e) {
    stop_player(e);
    const std::uint32_t device = e.settings.ports[0].device;
    if (device == no_device) return err_wave_out_port;
    Recording& r = of(e);
    Input& input = r.inputs[0];
    std::lock_guard lock(input.lock);
    if (input.file || !input.take_ready) return err_no_mix_to_play;
    Player& p = r.player;
    p.source = open_take(input, take_header_bytes);
    if (!p.source) return err_disk_read;
    p.format = input.take_format;
    p.remaining = input.bytes_recorded;
    p.reopen_input = input.open;
    close_input(r, input);
    if (!open_player_device(e, p, device)) {
        release_player(e);
        return 1;
    }
    input.levels.record_position = 0;
    p.active = true;
    wave::pause(p.device);
    for (auto& buffer : p.buffers) feed_player(p, *buffer);
    wave::restart(p.device);
    // An empty take queues nothing, so no buffer callback would ever end playback; the end is
    // posted here instead.
    if (p.queued == 0) win::post(e.session.hidden_window, msg_player_ended, p.generation, 0);
    return ok;
}

void on_player_buffer_done(Engine& e, std::uintptr_t generation, std::intptr_t index) {
    Recording& r = of(e);
    Player& p = r.player;
    if (!p.active || generation != p.generation || index < 0 || static_cast<std::size_t>(index) >= p.buffers.size())
        return;
    PlayerBuffer& buffer = *p.buffers[static_cast<std::size_t>(index)];
    TrvRecordLevels& levels = r.inputs[0].levels;
    levels.record_position += player_buffer_ms;
    levels.peak_left = buffer.peaks.left;
    levels.peak_right = buffer.peaks.right;
    notify_application(trv_notify_record_levels, levels_peaks | levels_record_position, reinterpret_cast<std::intptr_t>(&levels),
                       Delivery::post);
    if (!feed_player(p, buffer) && p.queued == 0) win::post(e.session.hidden_window, msg_player_ended, p.generation, 0);
}

void on_player_ended(Engine& e, std::uintptr_t generation) {
    if (!of(e).player.active || generation != of(e).player.generation) return;
    release_player(e);
    notify_application(trv_notify_take_played, 0, 0, Delivery::post);
}

}  // namespace trv::recording
