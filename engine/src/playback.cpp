/*
 * Drives audio output: it opens one wave device per used port, prefills that device's buffers and
 * refills each buffer as the device hands it back, until the port has played its byte count.
 * Buffers come from one of three sources: the kernel mix (real-time play), a stored file read as
 * is (a rendered mix or any wave file), or a lone element mixed block by block. Device callbacks
 * only count and route returned buffers; the refill runs either from the hidden window's message
 * or from a worker queue, under refill_mutex, which stopping also takes. A start stops the last
 * play, resets the transport, opens its ports paused and prefills; trvPlayWaveStart then notifies,
 * arms the timer and restarts all devices together.
 */
#include "playback.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

#include "aux_sends.h"
#include "engine.h"
#include "kernel.h"
#include "notifications.h"
#include "outside_processor.h"
#include "platform/memory.h"
#include "platform/timer.h"
#include "platform/windows.h"
#include "recording.h"
#include "sync.h"
#include "time_units.h"
#include "trv_errors.h"
#include "trvfx32.h"
#include "wave_probe.h"

namespace trv::playback {
namespace {

namespace wave = platform::wave;

// Marks a play that runs to the end; start_kernel_play also uses it as the byte count to play.
constexpr std::uint32_t no_end = 0xFFFFFFFF;
// buffer_done adds this many milliseconds to the position for each port-0 buffer that comes back.
constexpr std::uint32_t buffer_ms = 50;
// drain waits at most this long for a reset device to hand back its queued buffers.
constexpr auto drain_limit = std::chrono::seconds(2);

// Milliseconds to bytes of the work format at the work frequency, narrowed to 32 bits.
std::uint32_t work_bytes(const Engine& e, std::uint32_t ms) {
    return static_cast<std::uint32_t>(work_bytes_in_ms(ms, e.work.frequency));
}

// Port 0 always plays; another port plays only if the track port map or an enabled aux bus (within
// its count) sends to it. Example: map {0,2} and one bus on port 3 gives ports 0, 2 and 3, and
// port 1 stays closed.
bool port_used(const Engine& e, std::size_t port) {
    if (port == 0) return true;
    const auto& map = e.settings.tracks.port_map;
    if (std::find(map.begin(), map.end(), static_cast<std::uint8_t>(port)) != map.end()) return true;
    const aux::Settings& buses = *e.model.aux;
    for (std::size_t b = 0; buses.enabled && b < buses.count; ++b)
        if (buses.port[b] == port) return true;
    return false;
}

// With 24-bit output the device gets two channels of 24 bits at the work frequency, otherwise
// play_format; open_port and trvGetWavePos both use this, so they agree on the frame size.
platform::devices::PcmFormat output_device_format(const Engine& e) {
    return device_format(e.settings.output_resolution == 24 ? pcm_format(2, e.work.frequency, 24) : e.play_format);
}

// The driver's side of a kernel fill: the devices and their queued counts.
class DeviceDriver final : public kernel::PlaybackDriver {
public:
    explicit DeviceDriver(Engine& e) : e_(e) {}
    // Reads the count that write raises and buffer_done lowers; the kernel sees from it how far
    // ahead a port is.
    std::uint32_t queued(std::size_t port) const override { return e_.playback.queued[port].load(); }
    void underrun() override {
        // Refills already on their way see the same starved queue: one report.
        if (e_.playback.underrun_reported.exchange(true)) return;
        // The fill runs under the refill mutex that stopping takes: stop from
        // the engine window instead of here.
        if (notification_wanted(trv_notify_underrun))
            e_.refill_helper.notify({false, Delivery::send_notify, trv_notify_underrun, 0, 0});
        e_.refill_helper.notify({true, Delivery::post, msg_stop, 0, 0});
    }
    bool write(std::size_t port, PlayBuffer& buffer) override {
        // A refused write leaves the count unchanged, so drain and buffer_done never wait for that
        // buffer.
        if (wave::write(e_.playback.devices[port], buffer.header) != wave::Result::ok) return false;
        ++e_.playback.queued[port];
        return true;
    }

private:
    Engine& e_;
};

// The speed change of a single-sound buffer, over frames of `frame_bytes`.
std::uint32_t change_speed(Engine& e, std::span<std::byte> data, std::uint32_t length, std::size_t frame_bytes) {
    // speed_for chooses the speed record for the play's mode.
    const kernel::SpeedChange& speed = kernel::speed_for(e.kernel.playback, e.playback.mode);
    // With the speed change off the length stays as it is; otherwise apply rewrites the data in
    // place, using the mixer's element_block as scratch, and returns the new length.
    if (!speed.enabled) return length;
    return speed.apply(data, length, frame_bytes, std::as_writable_bytes(std::span(e.kernel.mixer.element_block)));
}

// Mix mode: up to five 10 ms steps of the rendered file as stored; at the
// loop end the file goes back to the loop start after the gap's silence.
bool fill_from_stored_file(Engine& e, PlayBuffer& buffer) {
    State& s = e.playback;
    kernel::PortPlay& port = e.kernel.playback.ports[0];
    const kernel::Loop& loop = e.kernel.playback.loop;
    platform::memory::Locked data{buffer.data};
    if (!data) return false;
    std::span<std::byte> room = data.bytes();
    buffer.header.loops = 0;
    const std::uint32_t frame = s.stored_frame_bytes;
    // Gap silence still owed from a loop goes first, within at most five steps of room; while
    // silence is left, the reading loop does not run.
    std::uint32_t length = kernel::play_pending_silence(port, room.first(std::min<std::size_t>(room.size(), 5 * s.stored_step)), frame, s.stored_silence);
    for (std::size_t step = 0; step < kernel::blocks_per_buffer && port.bytes_to_play != 0 && port.silence_left == 0; ++step) {
        // Each read is capped by the bytes left, one 10 ms step and the room left. Example: 44100
        // Hz stereo 16-bit gives average 176400 bytes/s, so a step is 1764 bytes.
        const std::uint32_t want = std::min({port.bytes_to_play.get(), s.stored_step,
                                             static_cast<std::uint32_t>(room.size()) - length});
        std::int64_t got = platform::mmio::read(s.stored_file, room.subspan(length, want));
        // A short or failed read (negative becomes 0) is padded with the format's silence byte, so
        // the buffer still grows by want and bytes_to_play stays in step with the file position.
        got = std::max<std::int64_t>(got, 0);
        std::fill(room.begin() + length + got, room.begin() + length + want, s.stored_silence);
        length += want;
        port.bytes_to_play -= want;
        // At the loop end the file seeks back to the data start plus the loop start, the port gets
        // the loop's bytes again and the gap as silence, and loops=1 tells buffer_done to wrap the
        // position.
        if (port.bytes_to_play == 0 && loop.enabled) {
            platform::mmio::seek(s.stored_file, s.stored_data_start + loop.start, platform::mmio::Origin::Begin);
            port.bytes_to_play = loop.bytes;
            port.silence_left = loop.gap;
            length += kernel::play_pending_silence(port, room.subspan(length), frame, s.stored_silence);
            buffer.header.loops = 1;
            break;
        }
    }
    // Nothing read and no silence means there is nothing to give the device.
    if (length == 0) return false;
    buffer.header.data = data.data();
    buffer.header.length = change_speed(e, data.bytes(), length, s.stored_frame_bytes);
    return true;
}

// Mode 1: up to five 10 ms blocks of the element alone, forwards or
// backwards; at its end a loop starts it again from its first block.
bool fill_from_single_element(Engine& e, PlayBuffer& buffer) {
    State& s = e.playback;
    kernel::State& k = e.kernel;
    kernel::PortPlay& port = k.playback.ports[0];
    const kernel::Loop& loop = k.playback.loop;
    platform::memory::Locked data{buffer.data};
    if (!data) return false;
    // Samples of 16 bits in one 10 ms block; the buffer holds blocks_per_buffer of them back to
    // back.
    const std::size_t block_samples = e.work.block_bytes / sizeof(std::int16_t);
    const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(data.data()),
                                          block_samples * kernel::blocks_per_buffer);
    // call carries the forward and backward positions and the direction; advance moves them on
    // after each block.
    kernel::MixCall call{port.position, port.reverse_position, k.playback.reverse};
    std::uint32_t length = 0;
    buffer.header.loops = 0;
    for (std::size_t step = 0; step < kernel::blocks_per_buffer && port.bytes_to_play != 0; ++step) {
        std::span<std::int16_t> block = samples.subspan(step * block_samples, block_samples);
        // Each block starts silent before the element is mixed into it.
        std::fill(block.begin(), block.end(), std::int16_t{0});
        kernel::mix_single_element(e, k.mixer, s.single, call, block);
        // Only the bytes still owed count, so the last block may be partial. Example: 1000 bytes
        // left with 1764-byte blocks adds 1000 to length and ends the loop.
        const std::uint32_t taken = std::min<std::uint32_t>(port.bytes_to_play, e.work.block_bytes);
        length += taken;
        port.bytes_to_play -= taken;
        call.advance();
        // At the end of a looping element the voice stops and both positions go back to the loop
        // start, from which the next block mixes.
        if (port.bytes_to_play == 0 && loop.enabled) {
            kernel::stop_voice(*s.single.voice);
            call.position = call.reverse_position = loop.start;
            port.bytes_to_play = loop.bytes;
            buffer.header.loops = 1;
            break;
        }
    }
    // The positions are written back so that the next refill goes on where this one ended.
    port.position = call.position;
    port.reverse_position = call.reverse_position;
    if (length == 0) return false;
    // The speed change works on 16-bit work frames, before any widening.
    length = change_speed(e, data.bytes(), length, work_frame_bytes);
    if (e.settings.output_resolution == 24) {
        // Each 16-bit sample becomes three bytes, so the length grows by half: 3528 bytes become
        // 5292.
        mixing::expand_to_24_bits(data.bytes(), length / sizeof(std::int16_t));
        length = length / 2 * 3;
    }
    buffer.header.data = data.data();
    buffer.header.length = length;
    return true;
}

// A single-sound buffer the device refused is written again at the next
// refill, ahead of a new one, so that nothing is skipped; a device that
// refuses it twice is gone, and playback stops.
void fill_single_sound(Engine& e, DeviceDriver& driver, PlayBuffer& buffer) {
    State& s = e.playback;
    // A buffer left over from a refused write goes first; if the device has just handed back that
    // same buffer, it is filled afresh instead.
    if (s.unwritten && s.unwritten != &buffer) {
        if (!driver.write(0, *s.unwritten)) {
            // A second refusal posts the stop to the hidden window rather than stopping under the
            // refill lock.
            platform::windows::post(e.session.hidden_window, msg_stop);
            return;
        }
        s.unwritten = nullptr;
    }
    // Without room in the buffer nothing is filled or written.
    if (!kernel::ensure_capacity(e, buffer)) return;
    const bool filled = s.source == State::Source::stored_file ? fill_from_stored_file(e, buffer)
                                                              : fill_from_single_element(e, buffer);
    // Only one refused buffer is kept; the next refill writes it again.
    if (filled && !driver.write(0, buffer)) s.unwritten = &buffer;
}

// Kernel plays fill the buffer's own port through the kernel; the other two sources only ever fill
// port 0.
void fill(Engine& e, PlayBuffer& buffer) {
    DeviceDriver driver(e);
    if (e.playback.source == State::Source::kernel)
        kernel::fill_play_buffer(e, driver, buffer.port, buffer);
    else
        fill_single_sound(e, driver, buffer);
}

// Fills a buffer its device handed back, unless playback stopped meanwhile,
// and notes whether it came too late.
void refill(Engine& e, PlayBuffer& buffer) {
    // stop_playing sets stopped before it takes this mutex, so a refill that gets the lock
    // afterwards sees stopped and does nothing.
    std::lock_guard lock(e.refill_mutex);
    if (e.playback.stopped) return;
    fill(e, buffer);
    // Records whether this refill finished after the due time buffer_done gave it.
    e.playback.late_refills.finished(buffer.due);
}

// Appends to a first-in, first-out list linked through buffer.next, under queue_mutex, then wakes
// the worker if there is one.
void queue_for_worker(Engine& e, PlayBuffer& buffer) {
    State& s = e.playback;
    {
        std::lock_guard lock(s.queue_mutex);
        buffer.next = nullptr;
        (s.queue_tail ? s.queue_tail->next : s.queue_head) = &buffer;
        s.queue_tail = &buffer;
    }
    if (e.worker) e.worker->resume();
}

// Pops the head; taking the last one also clears the tail, so the next append sets the head again.
PlayBuffer* take_queued(State& s) {
    std::lock_guard lock(s.queue_mutex);
    PlayBuffer* buffer = s.queue_head;
    if (buffer) {
        s.queue_head = buffer->next;
        if (!s.queue_head) s.queue_tail = nullptr;
        buffer->next = nullptr;
    }
    return buffer;
}

// Drops every queued buffer without refilling it; stop_playing does this after the devices are
// drained.
void clear_queue(State& s) {
    std::lock_guard lock(s.queue_mutex);
    s.queue_head = s.queue_tail = nullptr;
}

// Mode 1 reports positions in the element's own time.
std::uint32_t element_time(const State& s, std::uint32_t position) {
    // Scales by 1000 over the stretch ratio in 64 bits. Example: ratio 2000 and position 4000
    // report 2000. start_single_play turns a zero ratio into 1000.
    return static_cast<std::uint32_t>(std::uint64_t{position} * 1000 / s.element_ratio);
}

// A buffer came back from its device: count it, move the position on and
// ask for a refill, or for the stop once the port has played everything.
// Runs on the device's notification thread: no audio work here.
void buffer_done(Engine& e, PlayBuffer& buffer) {
    State& s = e.playback;
    const std::size_t port = buffer.port;
    // The count falls even after a stop, so that drain sees it reach zero.
    --s.queued[port];
    if (s.stopped) return;
    if (port == 0) {
        s.position += buffer_ms;
        // Without the timer, a buffer that restarted the loop brings the
        // position back by the loop's length.
        if (buffer.header.loops && !e.settings.internal_timer && s.mode != 0 && s.loop_end > s.loop_start)
            s.position = s.loop_start + (s.position - std::min<std::uint32_t>(s.position, s.loop_end));
        // While mode 0 follows time code, a dropout posts the stop and the reported position is
        // the chased code's.
        const bool chasing = s.mode == 0 && sync::following(e);
        if (chasing && sync::dropped_out(e, s.position)) platform::windows::post(e.session.hidden_window, msg_stop);
        const std::uint32_t reported = chasing ? e.sync.chase.code_position.load() : s.position.load();
        // With the internal timer, on_timer reports the positions instead.
        if (!e.settings.internal_timer)
            notify_application(trv_notify_position, s.mode, static_cast<std::intptr_t>(reported),
                               Delivery::send_notify);
    }
    // A port with nothing left to play waits until every one of its buffers has come back, then
    // ends the play.
    if (e.kernel.playback.ports[port].bytes_to_play == 0) {
        if (s.queued[port] != 0) return;
        // A deck that leads stops the play once its post-roll has run.
        if (slaved::deck_ends_play(e)) return;
        // One element alone at its normal pace and direction ends on its last position.
        if (s.mode == 1 && !s.reverse && !e.kernel.playback.single_speed.enabled)
            notify_application(trv_notify_position, s.mode, static_cast<std::intptr_t>(element_time(s, s.position)),
                               Delivery::send_notify);
        platform::windows::post(e.session.hidden_window, msg_stop);
        return;
    }
    // The due time depends on how many buffers the device still holds for this port.
    buffer.due = LateRefills::due(LateRefills::Clock::now(), s.queued[port]);
    // Method 1 refills from the hidden window's message; any other method goes through the worker
    // queue.
    if (e.settings.output_buffer_method == 1)
        platform::windows::send_notify(e.session.hidden_window, msg_refill, 0,
                                       reinterpret_cast<std::intptr_t>(&buffer));
    else
        queue_for_worker(e, buffer);
}

wave::Callback device_callback(Engine& e) {
    return [&e](wave::Event event, wave::Header* header) {
        // Only finished headers whose user field prepare_buffer set are routed; user holds the
        // PlayBuffer.
        if (event == wave::Event::done && header && header->user) buffer_done(e, *reinterpret_cast<PlayBuffer*>(header->user));
    };
}

void on_timer(Engine& e) {
    State& s = e.playback;
    // Elapsed wall time is scaled to material time when the speed change is on. Example: source 3,
    // output 2 and 1000 ms give 1500 ms.
    std::uint64_t elapsed = platform::timer::now_ms() - s.timer_start_time;
    const kernel::SpeedChange& speed = kernel::speed_for(e.kernel.playback, s.mode);
    if (speed.enabled) elapsed = elapsed * speed.source / speed.output;
    // Backwards, the position stops at zero rather than wrapping.
    std::uint32_t at = s.reverse ? s.timer_start_position - static_cast<std::uint32_t>(std::min<std::uint64_t>(elapsed, s.timer_start_position))
                                 : s.timer_start_position + static_cast<std::uint32_t>(elapsed);
    const kernel::Loop& loop = e.kernel.playback.loop;
    // The timer wraps the loop only when playing forwards.
    if (loop.enabled && !s.reverse && at >= s.loop_end && s.loop_end > s.loop_start) {
        // Slaved devices cannot jump: the whole play starts again.
        if (s.mode == 0 && slaved::any_running(e)) {
            // The exchange posts only one restart per loop end; trvPlayWaveStart clears the flag.
            if (!s.loop_restart_posted.exchange(true))
                platform::windows::post(e.session.hidden_window, msg_loop_restart, 0,
                                        static_cast<std::intptr_t>(s.loop_start));
            return;
        }
        // The jump rebases the timer on the loop start, and clearing last_step makes the next tick
        // report.
        at = s.loop_start;
        s.timer_start_position = s.loop_start;
        s.timer_start_time = platform::timer::now_ms();
        s.last_step = 0xFFFFFFFF;
        elapsed = 0;
    }
    s.timer_position = at;
    // Only mode 0 feeds time-code sync and the slaved devices.
    if (s.mode == 0) {
        sync::on_timer(e, at);
        slaved::on_timer(e, at);
    }
    // A report goes out only when a new 10 ms step begins, and not while the first input records.
    // Example: a start at 1000 with 237 ms elapsed gives step 23, reported as 1230.
    const auto step = static_cast<std::uint32_t>(elapsed / 10);
    if (step == s.last_step || recording::first_input_recording(e)) return;
    s.last_step = step;
    std::uint32_t reported = s.reverse ? s.timer_start_position - std::min(s.timer_start_position, 10 * step)
                                       : s.timer_start_position + 10 * step;
    if (s.mode == 1) reported = element_time(s, reported);
    notify_application(trv_notify_position, s.mode, static_cast<std::intptr_t>(reported), Delivery::send_notify);
}

// The paused devices start together.
void restart_devices(State& s) {
    for (std::size_t port = 0; port < port_count; ++port)
        if (s.devices[port]) wave::restart(s.devices[port]);
}

// The device opens paused, so prefill can queue its buffers before any sound; on success the
// port's bit joins open_mask and its queued count restarts at zero.
bool open_port(Engine& e, std::size_t port, const platform::devices::PcmFormat& format) {
    State& s = e.playback;
    platform::Handle device = 0;
    if (wave::open_output(e.settings.ports[port].device, format, device_callback(e), device) != wave::Result::ok)
        return false;
    s.devices[port] = device;
    s.open_mask |= static_cast<std::uint16_t>(1u << port);
    s.queued[port] = 0;
    wave::pause(device);
    return true;
}

void begin_processing(Engine& e) {
    // Clearing the outside processor's error here lets start_kernel_play's check after prefill see
    // only this play's errors.
    outside::clear_error(e);
    // Processing begins on the latest published mix: its tracks, aux buses and each enabled port
    // effect.
    const std::shared_ptr<const snapshot::Mix> mix = e.model.published.latest();
    kernel::begin_track_processing(e, e.kernel.mixer, *mix);
    aux::begin_processing(e, *mix->aux);
    for (const ProcessingParams& p : mix->settings.port_processing)
        if (p.enable) trvFXBegProcess(p.effect_track);
}

void end_processing(Engine& e) {
    // Closes the voices of the latest mix, collects, then ends track, aux and enabled port-effect
    // processing, matching begin_processing.
    const std::shared_ptr<const snapshot::Mix> mix = e.model.published.latest();
    kernel::close_voices(*mix);
    e.model.published.collect();
    kernel::end_track_processing(e, e.kernel.mixer);
    aux::end_processing(e, *mix->aux);
    for (const ProcessingParams& p : mix->settings.port_processing)
        if (p.enable) trvFXEndProcess(p.effect_track);
}

// Points the buffer's header at its data and prepares it with the device.
bool prepare_buffer(Engine& e, std::size_t port, PlayBuffer& buffer) {
    platform::memory::Locked data{buffer.data};
    if (!data) return false;
    buffer.header.data = data.data();
    // The length is the full buffer size; a fill then sets the real data length.
    buffer.header.length = e.work.buffer_bytes;
    // The buffer's own address travels in the header, so that device_callback can find it again.
    buffer.header.user = reinterpret_cast<std::uintptr_t>(&buffer);
    // A header already prepared is not prepared a second time.
    return (buffer.header.flags & wave::header_prepared) ||
           wave::prepare(e.playback.devices[port], buffer.header) == wave::Result::ok;
}

void prefill(Engine& e) {
    // Late-refill counts start over with each play, and the prefilling flag brackets the first
    // fills.
    e.playback.late_refills.reset();
    kernel::Playback& kp = e.kernel.playback;
    kp.prefilling = true;
    // Every buffer of the play gets its room here, not in the refill.
    for (std::size_t port = 0; port < port_count; ++port)
        if (e.playback.open_mask & (1u << port))
            for (auto& buffer : e.settings.ports[port].buffers) kernel::ensure_capacity(e, *buffer);
    // The buffer count is clamped to 1..play_buffers_per_port (a setting of 0 gives 1), and buffer
    // i of every open port is filled before buffer i+1. Callers hold refill_mutex.
    const std::size_t count = std::clamp<std::size_t>(e.settings.play_buffer_count, 1, play_buffers_per_port);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t port = 0; port < port_count; ++port) {
            if (!(e.playback.open_mask & (1u << port)) || kp.ports[port].bytes_to_play == 0) continue;
            PlayBuffer& buffer = *e.settings.ports[port].buffers[i];
            if (prepare_buffer(e, port, buffer)) fill(e, buffer);
        }
    }
    kp.prefilling = false;
}

// Closes the devices, unpreparing every header first.
void release_devices(Engine& e) {
    State& s = e.playback;
    for (std::size_t port = 0; port < port_count; ++port) {
        if (!s.devices[port]) continue;
        for (auto& buffer : e.settings.ports[port].buffers)
            if (buffer->header.flags & wave::header_prepared) wave::unprepare(s.devices[port], buffer->header);
        // Headers are unprepared before the device closes.
        wave::close(s.devices[port]);
        s.devices[port] = 0;
    }
    s.open_mask = 0;
}

// Forgets the ports and the loop of the last play; the speed record is a
// setting and stays.
void reset_transport(kernel::Playback& kp) {
    const kernel::SpeedChange speed = kp.speed, single_speed = kp.single_speed;
    kp = {};
    kp.speed = speed;
    kp.single_speed = single_speed;
}

void drain(State& s, std::size_t port) {
    // Polls every millisecond until buffer_done has brought the count to zero or two seconds pass,
    // then sets it to zero anyway.
    const auto limit = std::chrono::steady_clock::now() + drain_limit;
    while (s.queued[port] != 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.queued[port] = 0;
}

void stop_playing(Engine& e) {
    State& s = e.playback;
    std::lock_guard control(s.control);
    // Only the first stop proceeds; a later one returns at once.
    if (s.stopped.exchange(true)) return;
    // Taking the refill lock waits for any fill in progress; later refills see stopped and return.
    std::lock_guard refill(e.refill_mutex);
    e.refill_helper.end_play();
    if (s.timer) platform::timer::stop(s.timer);
    s.timer = 0;
    sync::on_stop(e, s.mode);
    slaved::on_stop(e);
    // Every device pauses before any is reset.
    for (std::size_t port = 0; port < port_count; ++port)
        if (s.devices[port]) wave::pause(s.devices[port]);
    kernel::Playback& kp = e.kernel.playback;
    kp.stopping = true;
    for (std::size_t port = 0; port < port_count; ++port) {
        if (!s.devices[port]) continue;
        // With the loop off and nothing left to play, a fill can add no more data while the device
        // hands back its buffers.
        kp.loop.enabled = false;
        kp.ports[port].bytes_to_play = 0;
        wave::reset(s.devices[port]);
        drain(s, port);
    }
    // Buffers still queued for the worker are dropped, and a refused single-sound buffer is
    // forgotten.
    clear_queue(s);
    s.unwritten = nullptr;
    release_devices(e);
    if (s.stored_file) platform::mmio::close(s.stored_file);
    s.stored_file = 0;
    // Only kernel plays began processing; a single-element play drops its lone element.
    if (s.source == State::Source::kernel) end_processing(e);
    if (s.source == State::Source::single_element) s.single = {};
    s.source = State::Source::kernel;
    reset_transport(kp);
    notify_application(trv_notify_play_ended, s.mode, 0, Delivery::post);
    s.playing = false;
    // Clearing the flag lets the next play report its own underrun.
    s.underrun_reported = false;
}

// The first input closes while a file plays on its own (a card may not
// play and record at once) and opens again afterwards.
void reopen_input(State& s) {
    if (auto buffer_ms = std::exchange(s.closed_input, std::nullopt)) trvOpenWaveInput(*buffer_ms);
}

void stop(Engine& e) {
    stop_playing(e);
    reopen_input(e.playback);
}

// What every start through the kernel does first: port 0 must have a
// device, the last play stops and the kernel gets its scratch blocks.
std::int32_t prepare_kernel_start(Engine& e) {
    if (e.settings.ports[0].device == no_device || e.settings.ports[0].buffers.empty()) return err_wave_out_port;
    stop(e);
    reset_transport(e.kernel.playback);
    return kernel::prepare(e) ? ok : err_memory;
}

std::int32_t start_kernel_play(Engine& e, std::uint32_t start, std::uint32_t loop_start, std::uint32_t end,
                               bool loop, bool start_now, std::uint32_t gap) {
    State& s = e.playback;
    std::lock_guard control(s.control);
    if (std::int32_t error = prepare_kernel_start(e)) return error;
    kernel::Playback& kp = e.kernel.playback;
    kp.reverse = s.reverse;
    s.mode = 0;
    s.position = start;
    s.stopped = false;
    // The byte count runs from the start to the end. Example: start 2000 and end 5000 give
    // work_bytes(3000); an end before the start gives 0.
    const std::uint32_t bytes = end == no_end ? no_end : work_bytes(e, end - std::min(end, start));
    if (loop && end != no_end) {
        // The loop covers loop_start to the end in work bytes; s.loop_start and s.loop_end keep
        // the loop in milliseconds for position wrapping.
        kp.loop = {true, loop_start == start ? start : loop_start, work_bytes(e, end - std::min(end, loop_start)), gap};
        s.loop_start = kp.loop.start;
        s.loop_end = end;
    }
    // The restart record lets a slaved loop restart replay the same end and gap.
    s.restart = {false, false, end, gap};
    for (std::size_t port = 0; port < port_count; ++port) {
        // A port plays only with buffers, with something routed to it, and when the monitor is not
        // using it.
        if (e.settings.ports[port].buffers.empty() || !port_used(e, port) || recording::monitor_port_in_use(e) == port)
            continue;
        // Failing to open port 0 aborts the play; any other port is just left out.
        if (!open_port(e, port, output_device_format(e))) {
            if (port == 0) {
                s.stopped = true;
                return err_wave_out_port;
            }
            continue;
        }
        kernel::PortPlay& p = kp.ports[port];
        p.open = true;
        p.position = start;
        p.reverse_position = start;
        p.bytes_to_play = bytes;
        // Gain from port volume times master volume over 128: a master of 128 leaves the port
        // volume as it is, e.g. 100.
        p.last_gain = apply_volume_law(e.settings, e.settings.port_volume[port] * e.settings.master_volume >> 7);
    }
    begin_processing(e);
    e.refill_helper.begin_play(e, {kp.reverse, s.open_mask, kp.loop.enabled, kp.loop.start, e.file_open_buffer}, start);
    {
        std::lock_guard refill(e.refill_mutex);
        prefill(e);
    }
    // An error from outside processing during prefill stops the play and cancels the start.
    if (e.outside.error) {
        stop(e);
        outside::report_error(e);
        return err_cancelled;
    }
    s.playing = true;
    // Without start_now the devices stay paused until trvPlayWaveStart, as locate does while
    // following time code.
    if (start_now) trvPlayWaveStart();
    return ok;
}

struct RenderedSound {
    std::string path;
    TrvPcmFormat format{};
    std::uint32_t length = 0;
};

// Reads the mono (index 1) or stereo (index 0) working sound record; a record too small, with no
// data or with an empty path gives nothing.
std::optional<RenderedSound> rendered_sound(const Engine& e, bool mono) {
    platform::memory::Locked record{e.render.working_sounds[mono ? 1 : 0]};
    if (!record || record.bytes().size() < sizeof(TrvSoundRecord)) return std::nullopt;
    const auto* r = record.as<TrvSoundRecord>();
    if (!r->data_length || !r->working_path[0]) return std::nullopt;
    // The path is bounded with strnlen, since the field need not end in a terminator.
    return RenderedSound{std::string(r->working_path, strnlen(r->working_path, sizeof r->working_path)), r->format,
                         r->data_length};
}

// Plays a file's sample data as it is stored, from its current position, on
// port 0 in the file's own format.
std::int32_t play_stored_file(Engine& e, MmioFile file, const TrvPcmFormat& f, std::uint32_t bytes, bool start_now) {
    State& s = e.playback;
    s.source = State::Source::stored_file;
    // One step is a hundredth of a second of the file's data.
    s.stored_step = static_cast<std::uint32_t>(f.average_bytes_per_second / 100);
    // block_align is taken as at least 1, so frames are never zero bytes.
    s.stored_frame_bytes = std::max<std::uint32_t>(f.block_align, 1);
    // 8-bit samples are unsigned, with silence at 0x80; wider ones are signed, with silence at
    // zero.
    s.stored_silence = std::byte{f.bits_per_sample == 8 ? std::uint8_t{0x80} : std::uint8_t{0}};
    s.mode = 0;
    s.stopped = false;
    if (!open_port(e, 0, device_format(f))) {
        s.stopped = true;
        s.source = State::Source::kernel;
        return err_wave_out_port;
    }
    // The file moves into the play state only after the port has opened.
    s.stored_file = file.release();
    kernel::Playback& kp = e.kernel.playback;
    kp.ports[0].open = true;
    kp.ports[0].bytes_to_play = bytes;
    {
        std::lock_guard refill(e.refill_mutex);
        prefill(e);
    }
    s.playing = true;
    if (start_now) trvPlayWaveStart();
    return ok;
}

std::int32_t start_rendered_play(Engine& e, std::uint32_t start, std::uint32_t loop_start, std::uint32_t end,
                                 bool loop, bool start_now, bool mono, std::uint32_t gap) {
    State& s = e.playback;
    std::lock_guard control(s.control);
    if (e.settings.ports[0].device == no_device || e.settings.ports[0].buffers.empty()) return err_wave_out_port;
    // An end at or before the start cannot play.
    if (!e.model.element_table || (end != no_end && end <= start)) return err_no_mix_to_play;
    stop(e);
    const std::optional<RenderedSound> sound = rendered_sound(e, mono);
    if (!sound) return err_no_mix_to_play;
    const TrvPcmFormat& f = sound->format;
    MmioFile file = open_sample_data(sound->path, SampleContainer::riff_wave, 64 * 1024);
    if (!file) return err_disk_read;
    // The rendered file begins at the mix's first position when it was rendered.
    const std::uint32_t first = mono ? e.render.mono_first : e.render.first;
    // The rendered file starts at its first position, so the start is made relative to it.
    // Example: first 1000 and start 3000 give the bytes of 2000 ms.
    const std::uint32_t from = ms_to_bytes(start - std::min(start, first), f);
    // The end is clamped to the rendered data length.
    const std::uint32_t to = end == no_end ? sound->length : std::min(sound->length, ms_to_bytes(end - std::min(end, first), f));
    if (from >= to) return err_no_mix_to_play;
    // The data start is the file's position right after opening, and the loop start is stored
    // relative to it.
    s.stored_data_start = static_cast<std::uint32_t>(platform::mmio::position(file.get()));
    platform::mmio::seek(file.get(), s.stored_data_start + from, platform::mmio::Origin::Begin);

    kernel::Playback& kp = e.kernel.playback;
    reset_transport(kp);
    if (loop && end != no_end) {
        const std::uint32_t loop_from = ms_to_bytes(loop_start - std::min(loop_start, first), f);
        // The loop runs from loop_from to the end in file bytes; the refill seeks to data start
        // plus loop start.
        kp.loop = {true, loop_from, to - std::min(to, loop_from), gap};
        s.loop_start = loop_start;
        s.loop_end = end;
    }
    s.restart = {true, mono, end, gap};
    s.position = start;
    return play_stored_file(e, std::move(file), f, to - from, start_now);
}

std::int32_t start_single_play(Engine& e, TrvElemRecord element, bool loop, std::uint32_t offset) {
    State& s = e.playback;
    std::lock_guard control(s.control);
    if (std::int32_t error = prepare_kernel_start(e)) return error;
    kernel::Playback& kp = e.kernel.playback;
    // A zero stretch ratio means none (1000); a stretched element ends at real_end.
    const std::uint32_t ratio = element.stretch_ratio ? element.stretch_ratio : 1000;
    const std::uint32_t first = element.start;
    const std::uint32_t last = ratio != 1000 ? element.real_end : element.end;
    if (last <= first) return err_no_mix_to_play;
    // The offset must fall inside the element.
    if (offset >= last - first) return err_no_mix_to_play;
    // Backwards, the offset counts from the element's end.
    const std::uint32_t start = s.reverse ? last - offset : first + offset;
    kp.reverse = s.reverse;
    s.single = snapshot::lone_element(element);
    // The sound must open before anything is promised.
    std::vector<std::int16_t> probe(e.work.block_bytes / sizeof(std::int16_t));
    const bool opens = kernel::mix_single_element(e, e.kernel.mixer, s.single, {start, start, s.reverse}, probe);
    // Its source stays open for the refill.
    kernel::stop_voice(*s.single.voice);
    if (!opens) return err_disk_read;
    s.source = State::Source::single_element;
    s.mode = 1;
    s.element_ratio = ratio;
    s.position = start;
    s.stopped = false;
    if (!open_port(e, 0, output_device_format(e))) {
        s.stopped = true;
        s.source = State::Source::kernel;
        return err_wave_out_port;
    }
    kp.ports[0].open = true;
    kp.ports[0].position = kp.ports[0].reverse_position = start;
    // Bytes from the start to the element's far end. Example: first 0, last 4000 and offset 1000
    // play 3000 ms, forwards from 1000 or backwards from 3000.
    kp.ports[0].bytes_to_play = work_bytes(e, last - first - offset);
    // Backwards, the loop starts again at the element's end.
    if (loop) kp.loop = {true, s.reverse ? last : first, work_bytes(e, last - first), 0};
    // Positions wrap at this element's bounds, not at those of an earlier loop.
    s.loop_start = first;
    // Without a loop the end equals the start, which keeps buffer_done's wrap (it needs end >
    // start) from firing.
    s.loop_end = loop ? last : first;
    {
        std::lock_guard refill(e.refill_mutex);
        prefill(e);
    }
    s.playing = true;
    // An element play always starts at once.
    trvPlayWaveStart();
    return ok;
}

std::int32_t play_any(Engine& e, const char* name) {
    State& s = e.playback;
    std::lock_guard control(s.control);
    if (e.settings.ports[0].device == no_device || e.settings.ports[0].buffers.empty()) return err_wave_out_port;
    if (!name) return err_disk_read;
    const WaveInfo info = probe_any_wave(name);
    const TrvPcmFormat& f = info.format;
    // A probe that found neither data nor a frame size counts as unreadable.
    if (!info.data_length && !f.block_align) return err_disk_read;
    // Only PCM (tag 1) at whole-byte depths from 8 to 24 bits plays, and 24-bit needs a
    // block_align that is a multiple of 3.
    if (f.format_tag != 1 || f.bits_per_sample % 8 != 0 || f.bits_per_sample > 24 || f.bits_per_sample == 0 ||
        (f.bits_per_sample == 24 && f.block_align % 3 != 0))
        return err_wave_format;
    MmioFile file = open_sample_data(name, SampleContainer::riff_wave, 64 * 1024);
    if (!file || !info.data_length) return err_disk_read;
    stop(e);
    // If the first input was open, its setting is kept and the input closes; reopen_input opens it
    // again after the stop or a failed start.
    if ((s.closed_input = recording::first_input_open(e))) trvCloseWaveInput();
    reset_transport(e.kernel.playback);
    // A cleared restart record marks this play as not rendered, so stop_rendered_mix leaves it
    // alone.
    s.restart = {};
    s.position = 0;
    const std::int32_t result = play_stored_file(e, std::move(file), f, info.data_length, true);
    if (result != ok) reopen_input(s);
    // A port that will not open is reported as 1, other results as they are.
    return result == err_wave_out_port ? 1 : result;
}

// Plays on from a position, in mix mode or real time as the play status
// says; while following time code it only prepares, and the code's lock
// starts it.
void locate(Engine& e, std::uint32_t position) {
    const std::int32_t start_now = sync::following(e) ? 0 : 1;
    if (e.settings.play_status == 0)
        trvPlayWaveMix(position, position, no_end, 0, start_now, 0, 0);
    else
        trvPlayMixRealTime(position, position, no_end, 0, start_now, 0);
}

// Starts the play again at its loop start, with the same end, loop and gap.
void restart_at_loop_start(Engine& e, std::uint32_t loop_start) {
    const State::Restart r = e.playback.restart;
    if (r.rendered)
        start_rendered_play(e, loop_start, loop_start, r.end, true, true, r.mono, r.gap);
    else
        start_kernel_play(e, loop_start, loop_start, r.end, true, true, r.gap);
}

}  // namespace

void stop_rendered_mix(Engine& e) {
    State& s = e.playback;
    std::lock_guard control(s.control);
    // Only a rendered mix playing from its stored file stops here; a play_any file, with rendered
    // false, goes on.
    if (!s.stopped && s.source == State::Source::stored_file && s.restart.rendered) stop(e);
}

void run_worker(Engine& e, platform::threads::WorkerThread& self) {
    while (!self.stop_requested()) {
        // The worker refills queued buffers one at a time and suspends on an empty queue until
        // queue_for_worker resumes it.
        PlayBuffer* buffer = take_queued(e.playback);
        if (!buffer) {
            self.suspend();
            continue;
        }
        refill(e, *buffer);
    }
}

void start_devices(Engine& e, std::uint32_t position) {
    State& s = e.playback;
    std::lock_guard control(s.control);
    // Nothing starts if no play is ready or it has already stopped.
    if (!s.playing || s.stopped) return;
    s.position = position;
    restart_devices(s);
}

bool window_message(Engine& e, std::uint32_t message, std::uintptr_t, std::intptr_t lparam) {
    switch (message) {
    case msg_start: trvPlayWaveStart(); return true;
    case msg_stop: stop(e); return true;
    case msg_refill:
        // The refill message carries the buffer's address, as buffer_done sends it.
        if (lparam) refill(e, *reinterpret_cast<PlayBuffer*>(lparam));
        return true;
    case msg_locate: locate(e, static_cast<std::uint32_t>(lparam)); return true;
    case msg_loop_restart: restart_at_loop_start(e, static_cast<std::uint32_t>(lparam)); return true;
    // Other messages are not playback's, and the caller goes on handling them.
    default: return false;
    }
}

}  // namespace trv::playback

using namespace trv;
using namespace trv::playback;

std::int32_t trvPlayMixRealTime(std::uint32_t start, std::uint32_t loop_start, std::uint32_t end, std::int32_t loop,
                                std::int32_t start_now, std::uint32_t gap) {
    return start_kernel_play(engine(), start, loop_start, end, loop != 0, start_now != 0, gap);
}

void trvPlayWaveStart(void) {
    Engine& e = engine();
    State& s = e.playback;
    std::lock_guard control(s.control);
    if (!s.playing || s.stopped) return;
    // While the first input records, the start and first position are not reported.
    if (!recording::first_input_recording(e)) {
        notify_application(trv_notify_play_started, s.mode, e.kernel.playback.loop.enabled ? 1 : 0, Delivery::post);
        notify_application(trv_notify_position, s.mode, static_cast<std::intptr_t>(s.position.load()), Delivery::post);
    }
    std::uint32_t preroll = 0;
    if (s.mode == 0) {
        sync::on_play_start(e, s.position);
        preroll = slaved::on_play_start(e, s.position, s.restart.end);
    }
    // A deck that leads runs its pre-roll first: the positions count from
    // its cue, and its steps start the devices.
    s.position -= preroll;
    s.loop_restart_posted = false;
    s.timer_position = s.position.load();
    s.timer_start_position = s.position;
    s.timer_start_time = platform::timer::now_ms();
    s.last_step = 0xFFFFFFFF;
    // The timer period defaults to 10 ms when unset, is at least 1 ms, and a running timer is not
    // armed twice.
    if (e.settings.internal_timer && !s.timer)
        s.timer = platform::timer::start_periodic(std::max(1u, e.settings.timer_period ? e.settings.timer_period : 10u),
                                                  [&e] { on_timer(e); });
    if (preroll == 0) restart_devices(s);
}

void trvStopWave(void) { stop(engine()); }

std::int32_t trvIsPlaying(void) {
    const State& s = engine().playback;
    // Playing means port 0 has a device, the timer runs or a take is playing.
    return (s.devices[0] != 0 || s.timer != 0 || recording::take_playing(engine())) ? 1 : 0;
}

std::int32_t trvGetWavePos(std::uint32_t port, TrvTimeRecord* time) {
    Engine& e = engine();
    if (!time || port >= port_count || !e.playback.devices[port]) return -1;
    std::uint64_t bytes = 0;
    if (wave::position_bytes(e.playback.devices[port], bytes) != wave::Result::ok) return -1;
    const platform::devices::PcmFormat format = output_device_format(e);
    // Device bytes divided by the frame size give frames. Example: 176400 bytes at 44100 Hz with
    // 4-byte frames give 44100 frames, reported as 1000 ms.
    const std::uint64_t samples = bytes / format.block_align;
    switch (time->type) {
    case 4: time->u.bytes = static_cast<std::uint32_t>(bytes); break;
    case 2: time->u.samples = static_cast<std::uint32_t>(samples); break;
    default:
        // A type other than bytes (4) or samples (2) is answered in milliseconds, and the type is
        // set to 1.
        time->type = 1;
        time->u.ms = static_cast<std::uint32_t>(ms_in_frames(samples, format.samples_per_second));
        break;
    }
    return 0;
}

std::int32_t trvGetCurLevels(TrvCurLevels* destination, std::uint32_t port) {
    Engine& e = engine();
    if (!destination || port >= port_count || !e.playback.devices[port]) return 0;
    // Levels are copied under the port's meter lock; no device means 0 and nothing copied.
    std::lock_guard meters(e.kernel.meter_locks[port]);
    std::memcpy(destination, &e.kernel.playback.ports[port].current_levels, sizeof *destination);
    return 1;
}

void trvSetPlaySpeedAndReverse(std::uint32_t which, std::uint32_t enable, std::uint32_t source_count,
                               std::uint32_t output_count, std::uint32_t reverse) {
    Engine& e = engine();
    kernel::Playback& kp = e.kernel.playback;
    // which 0 sets the mix speed and 1 the single-element speed; any other value sets neither, but
    // reverse is still set, and the next start reads it.
    if (which <= 1) (which == 0 ? kp.speed : kp.single_speed).set(enable != 0, source_count, output_count);
    e.playback.reverse = reverse != 0;
}

std::int32_t trvPlayWaveMix(std::uint32_t start, std::uint32_t loop_start, std::uint32_t end, std::int32_t loop,
                            std::int32_t start_now, std::int32_t mono, std::uint32_t gap) {
    return start_rendered_play(engine(), start, loop_start, end, loop != 0, start_now != 0, mono != 0, gap);
}

std::int32_t trvPlayWaveElemDirect(TrvElemRecord element, std::int32_t loop, std::uint32_t offset) {
    return start_single_play(engine(), element, loop != 0, offset);
}

std::int32_t trvPlayWaveElemIndirect(std::int32_t index, std::int32_t loop) {
    TrvElemRecord element{};
    // Looks the element up by index and plays it from its beginning.
    if (std::int32_t error = trvGetElemInfo(&element, index)) return error;
    return trvPlayWaveElemDirect(element, loop, 0);
}

std::int32_t trvPlayAny(const char* file) { return play_any(engine(), file); }

void trvStopPlayAny(void) { stop(engine()); }

// The position on_timer last computed; it does not change while no timer runs.
std::uint32_t trvTimerTime(void) { return engine().playback.timer_position; }
