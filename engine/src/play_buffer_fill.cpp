// The real-time fill of one play buffer: blocks of the port's elements, the
// loop and arrangement restarts, then the port stage (buses, port effects,
// port gain, mono folding, speed change, meters, 24-bit expansion) and the
// hand-over to the device.

#include <algorithm>
#include <cstring>

#include "aux_sends.h"
#include "engine.h"
#include "kernel.h"
#include "notifications.h"
#include "outside_processor.h"
#include "platform/memory.h"
#include "sample_convert.h"
#include "trvfx32.h"

namespace trv::kernel {
namespace {

// The levels notification's mask bit; while it is set, each fill hands the buffer's meters over.
constexpr std::uint32_t meter_bit = notify_mask_bit(trv_notify_levels);
// Header flag bit cleared in port_stage before the buffer goes to the driver.
constexpr std::uint32_t header_done = 1;

// Peaks are measured only when the application wants levels and aux::soloed is false for the mix's
// bus settings.
bool metering(const Engine& e, const snapshot::Mix& mix) {
    return (e.settings.notify_mask & meter_bit) && !aux::soloed(*mix.aux);
}

void copy_meters(TrvCurLevels& cur, const TrvBufferLevels& levels) {
    cur.peak = std::max(levels.peak_left, levels.peak_right);
    std::memcpy(cur.bus_peak, levels.bus_peak, sizeof cur.bus_peak);
    std::memcpy(cur.track_peak, levels.track_peak, sizeof cur.track_peak);
    std::memcpy(cur.track_number, levels.track_number, sizeof cur.track_number);
    cur.track_count = levels.track_count;
    cur.peak_left = levels.peak_left;
    cur.peak_right = levels.peak_right;
    std::memcpy(cur.bus_peaks, levels.bus_peaks, sizeof cur.bus_peaks);
    std::memcpy(cur.group_peaks, levels.group_peaks, sizeof cur.group_peaks);
    std::memcpy(cur.track_peaks, levels.track_peaks, sizeof cur.track_peaks);
}

// The meters of this buffer's previous round become the port's current
// meters, unless the application is reading them just now; the buffer
// starts a new round.
void hand_over_meters(Engine& e, std::size_t port_index, TrvBufferLevels& levels) {
    // try_to_lock keeps the real-time fill from ever waiting on the reader. When the lock is busy,
    // this round's meters are dropped, but the resets below still run.
    if (std::unique_lock meters(e.kernel.meter_locks[port_index], std::try_to_lock); meters.owns_lock())
        copy_meters(e.kernel.playback.ports[port_index].current_levels, levels);
    if (notification_wanted(trv_notify_levels))
        e.refill_helper.notify({false, Delivery::post, trv_notify_levels, 0, 0});
    // Only these fields restart at zero. track_peak, track_peaks and track_number keep their
    // values until the kernel writes them again.
    levels.peak_left = 0;
    levels.peak_right = 0;
    std::memset(levels.bus_peak, 0, sizeof levels.bus_peak);
    levels.track_count = 0;
    std::memset(levels.bus_peaks, 0, sizeof levels.bus_peaks);
    // Group meters would otherwise only ever rise.
    std::memset(levels.group_peaks, 0, sizeof levels.group_peaks);
}

// At the end of what the port had to play: a loop or the next arrangement
// segment starts over, after its silence; true when the buffer ends there.
bool restart(Engine& e, const snapshot::Mix* mix, PortPlay& port, MixCall& call, std::span<std::byte> data,
             std::uint32_t& length) {
    std::uint32_t silence = 0;
    Arrangement& arrangement = e.settings.arrangement;
    Playback& play = e.kernel.playback;
    // A loop takes precedence over the arrangement. Each segment plays once: with count 3 and
    // index 2, segment 2 starts and index becomes 3, so the next end of data returns false.
    if (play.loop.enabled) {
        port.position = play.loop.start;
        port.bytes_to_play = play.loop.bytes;
        silence = play.loop.gap;
    } else if (arrangement.segments && arrangement.index < arrangement.count) {
        const TrvArrangeSegment& segment = arrangement.segments[arrangement.index++];
        port.position = segment.start;
        port.bytes_to_play = segment.length;
        silence = segment.leading_silence;
    } else {
        return false;
    }
    // The next block mixes from the new start, not from where the previous data ended.
    call.position = port.position;
    // Each repeat starts its elements and effects afresh.
    if (mix) {
        stop_voices(*mix);
        begin_track_processing(e, e.kernel.mixer, *mix);
    }
    // The silence follows the played data; what the buffer cannot hold
    // opens the next ones.
    port.silence_left = silence;
    // Silence that does not fit in the rest of this buffer stays in silence_left. The next
    // fill_blocks plays it first, before any element is mixed.
    length += play_pending_silence(port, data.subspan(length), work_frame_bytes, std::byte{0});
    return true;
}

struct Filled {
    std::uint32_t length = 0;
    bool restarted = false;
};

// Mixes whole blocks after any pending silence, counting only the bytes the port still had to
// play. It stops at blocks_per_buffer blocks, when a block no longer fits, or at the end of the
// port's data.
Filled fill_blocks(Engine& e, PortPlay& port, std::size_t port_index, MixCall& call, std::span<std::byte> data,
                   TrvBufferLevels& levels) {
    const std::uint32_t block_bytes = e.work.block_bytes;
    const std::size_t block_samples = block_bytes / sizeof(std::int16_t);
    auto samples = std::span(reinterpret_cast<std::int16_t*>(data.data()), data.size() / sizeof(std::int16_t));
    Filled filled;
    filled.length = play_pending_silence(port, data.first(e.work.buffer_bytes), work_frame_bytes, std::byte{0});
    // When pending silence fills the whole buffer, no blocks are mixed this time.
    if (port.silence_left != 0) return filled;
    std::size_t write = filled.length / sizeof(std::int16_t);
    for (std::size_t index = 0; index < blocks_per_buffer && port.bytes_to_play != 0; ++index) {
        if ((write + block_samples) * sizeof(std::int16_t) > data.size()) break;
        std::span<std::int16_t> block = samples.subspan(write, block_samples);
        // Each block starts as silence; only this port's slot in ports is non-empty.
        std::fill(block.begin(), block.end(), std::int16_t{0});
        std::array<std::span<std::int16_t>, max_ports> ports{};
        ports[port_index] = block;
        // Edits publish new copies of the mix; each block plays the newest.
        const snapshot::Publication::Hold hold(e.model.published);
        if (hold.get()) {
            mix_elements(e, e.kernel.mixer, *hold.get(), call, port_index, ports, &levels, index);
            mix_silent_tracks(e, e.kernel.mixer, *hold.get(), call, port_index, ports, all_stages, index);
        }
        // The last block may be partial. With 1000 bytes left and 4096-byte blocks, length grows
        // by 1000 while write still moves a whole block; restart then writes its silence from byte
        // length onward.
        const std::uint32_t taken = std::min(port.bytes_to_play.get(), block_bytes);
        write += block_samples;
        filled.length += taken;
        port.bytes_to_play -= taken;
        call.advance();
        // The loop ends after a restart, so the restart's silence is not overwritten by another
        // block.
        if (port.bytes_to_play == 0 && restart(e, hold.get(), port, call, data, filled.length)) {
            filled.restarted = true;
            break;
        }
    }
    return filled;
}

void run_port_effects(Engine& e, const MixSettings& mix, std::size_t port, std::span<std::int16_t> frames,
                      bool after_fader) {
    const ProcessingParams& processing = mix.port_processing[port];
    if (!processing.enable) return;
    // The built-in effect runs first and the outside processor second, both in place on the same
    // frames, each on the port's effect track.
    trvFXProcessBuf(processing.effect_track, frames.data(), static_cast<std::uint32_t>(frames.size_bytes()), 1,
                    after_fader ? 1 : 0);
    outside::process(e, after_fader ? outside::Stage::after_fader : outside::Stage::before_fader,
                     processing.effect_track, frames);
}

void apply_port_gain(const Mixer& m, const MixSettings& mix, PortPlay& port, std::size_t port_index,
                     std::span<std::int16_t> frames) {
    // Port and master volume combine with 128 as unity: 64 and 128 give 64*128>>7 = 64, which then
    // passes through the volume law.
    const std::uint32_t gain = apply_volume_law(mix, mix.port_volume[port_index] * mix.master_volume >> 7);
    const auto g = static_cast<std::int32_t>(gain);
    const auto last = static_cast<std::int32_t>(port.last_gain);
    // A gain of 128 is left as is, without a multiply. The ramp runs only when transitions are on
    // and the gain changed since the last buffer.
    if (!mix.volume_transition || gain == port.last_gain) {
        if (gain != 128) m.routines->multiply(frames, {g, g});
    } else {
        mixing::ramp(frames, {last, last}, {g, g});
    }
    port.last_gain = gain;
}

// The port stage of a filled buffer; returns the bytes the device plays.
std::uint32_t port_stage(Engine& e, const snapshot::Mix& mix, std::size_t port_index, PlayBuffer& buffer,
                         std::span<std::byte> data) {
    Mixer& m = e.kernel.mixer;
    const MixSettings& settings = mix.settings;
    PortPlay& port = e.kernel.playback.ports[port_index];
    const bool meters = metering(e, mix);
    std::uint32_t length = buffer.header.length;
    // A lambda rather than one span, because the speed change alters length below.
    auto frames = [&] {
        return std::span(reinterpret_cast<std::int16_t*>(data.data()), length / sizeof(std::int16_t));
    };
    // Buses are mixed into the port before its effects and gain; their peaks are recorded only
    // while metering.
    if (mix.aux->enabled) {
        aux::BusLevels bus;
        aux::mix_into_port(e, *mix.aux, m.buses, port_index, frames(), meters ? &bus : nullptr);
        for (std::size_t b = 0; meters && b < aux::max_buses; ++b) {
            buffer.levels.bus_peaks[b][0] = bus.left[b];
            buffer.levels.bus_peaks[b][1] = bus.right[b];
            buffer.levels.bus_peak[b] = std::max(bus.left[b], bus.right[b]);
        }
    }
    buffer.header.flags &= ~header_done;
    run_port_effects(e, settings, port_index, frames(), false);
    apply_port_gain(m, settings, port, port_index, frames());
    run_port_effects(e, settings, port_index, frames(), true);
    if (settings.port_mono[port_index]) mixing::fold_to_mono(frames());
    const SpeedChange& speed = e.kernel.playback.speed;
    // The speed change may alter the byte count, using the mixer's element_block as scratch space.
    if (speed.enabled)
        length = speed.apply(data, length, work_frame_bytes, std::as_writable_bytes(std::span(m.element_block)));
    // Peaks are taken after the speed change and before 24-bit expansion.
    if (meters) {
        StereoPeaks peaks = mixing::peaks(frames());
        buffer.levels.peak_left = peaks.left;
        buffer.levels.peak_right = peaks.right;
    }
    if (e.settings.output_resolution == 24) {
        mixing::expand_to_24_bits(data, length / sizeof(std::int16_t));
        // Each 2-byte sample becomes 3 bytes, so 4096 bytes become 6144.
        length = length / 2 * 3;
    }
    buffer.header.length = length;
    return length;
}

// Bytes a buffer's block must hold: the blocks, at the slowest speed, in
// 24-bit samples.
std::uint32_t needed_bytes(const Engine& e) {
    // The base of 2 × buffer_bytes matches the span fill_blocks gets. With 8192-byte buffers and a
    // 2→3 speed, output_frames(2048) = 3072 frames = 12292 bytes, so 16384 stays, or 24576 at 24
    // bits.
    std::uint64_t bytes = 2ull * e.work.buffer_bytes;
    for (const SpeedChange* speed : {&e.kernel.playback.speed, &e.kernel.playback.single_speed})
        if (speed->enabled)
            bytes = std::max<std::uint64_t>(bytes, speed->output_frames(e.work.buffer_bytes / 4) * 4 + 4);
    if (e.settings.output_resolution == 24) bytes = bytes * 3 / 2;
    return static_cast<std::uint32_t>(bytes);
}

void finish_and_write(Engine& e, PlaybackDriver& driver, std::size_t port, PlayBuffer& buffer) {
    platform::memory::Locked data{buffer.data};
    const snapshot::Publication::Hold hold(e.model.published);
    // Without the locked data or a published mix, the buffer is not written at all.
    if (!data || !hold.get()) return;
    buffer.header.data = data.data();
    port_stage(e, *hold.get(), port, buffer, data.bytes());
    driver.write(port, buffer);
}

bool ports_synchronised(Engine& e) {
    const snapshot::Publication::Hold hold(e.model.published);
    return hold.get() && hold.get()->settings.audio_port_sync;
}

// Audio port sync: buffers wait until every open port has one ready, then
// the oldest of each goes out, in port order.
void write_synchronised(Engine& e, PlaybackDriver& driver, std::size_t port, PlayBuffer& buffer) {
    auto& ports = e.kernel.playback.ports;
    PortPlay& own = ports[port];
    if (own.ready_count == own.ready.size()) return;  // the device holds no more than this
    own.ready[own.ready_count++] = &buffer;
    // Nothing goes out until every open port has at least one buffer queued.
    for (const PortPlay& p : ports)
        if (p.open && p.ready_count == 0) return;
    for (std::size_t p = 0; p < ports.size(); ++p) {
        if (!ports[p].open || ports[p].ready_count == 0) continue;
        PlayBuffer* oldest = ports[p].ready[0];
        // Shifting the rest down keeps each port's queue first in, first out.
        std::copy(ports[p].ready.begin() + 1, ports[p].ready.begin() + ports[p].ready_count, ports[p].ready.begin());
        --ports[p].ready_count;
        finish_and_write(e, driver, p, *oldest);
    }
}

}  // namespace

bool SpeedChange::set(bool enable, std::uint32_t a, std::uint32_t b) {
    // Output counts above 31, or a zero count, are refused; disabling always succeeds and keeps
    // the old table. With 2 and 3, table holds 0, 0, 1, 2.
    if (enable && (a == 0 || b == 0 || b > 31)) return false;
    enabled = enable;
    if (!enable) return true;
    source = a;
    output = b;
    for (std::uint32_t i = 0; i <= b; ++i) table[i] = i * a / b;
    return true;
}

std::size_t SpeedChange::output_frames(std::size_t frames) const {
    // Rounds to the nearest frame: 100 frames at 3 output per 2 source give (300 + 1) / 2 = 150.
    return static_cast<std::size_t>((std::uint64_t{frames} * output + source / 2) / source);
}

std::uint32_t SpeedChange::apply(std::span<std::byte> buffer, std::uint32_t length, std::size_t frame_bytes,
                                 std::span<std::byte> scratch) const {
    if (frame_bytes == 0) return length;
    const std::size_t frames = std::min<std::size_t>(length, scratch.size()) / frame_bytes;
    if (frames == 0) return 0;
    // The output is capped by the room in the buffer, not by the scratch.
    const std::size_t out = std::min(output_frames(frames), buffer.size() / frame_bytes);
    // Slowing down writes ahead of what it reads: work from a copy of the source.
    std::copy_n(buffer.begin(), frames * frame_bytes, scratch.begin());
    for (std::size_t k = 0; k < out; ++k) {
        // With source 2 and output 3, output frames 0 to 5 read source frames 0, 0, 1, 2, 2, 3.
        // Reads past the last frame are clamped to frames - 1.
        const std::size_t from = std::min<std::size_t>((k / output) * source + table[k % output], frames - 1);
        std::memcpy(buffer.data() + k * frame_bytes, scratch.data() + from * frame_bytes, frame_bytes);
    }
    return static_cast<std::uint32_t>(out * frame_bytes);
}

std::uint32_t play_pending_silence(PortPlay& port, std::span<std::byte> room, std::uint32_t frame_bytes,
                                   std::byte value) {
    // Silence is played in whole frames only. With 4-byte frames, a 10-byte room fits 8. A pending
    // 6 bytes plays 4 and clears the rest; a pending 20 plays 8 and leaves 12.
    const std::uint32_t fits = static_cast<std::uint32_t>(room.size()) / frame_bytes * frame_bytes;
    const std::uint32_t whole = port.silence_left / frame_bytes * frame_bytes;
    const std::uint32_t bytes = std::min(whole, fits);
    std::fill_n(room.begin(), bytes, value);
    port.silence_left = whole > fits ? port.silence_left - bytes : 0;
    return bytes;
}

const SpeedChange& speed_for(const Playback& play, std::uint32_t mode) {
    // Mode 1 uses the single speed only while it is enabled, and falls back to the main speed
    // otherwise.
    return mode == 1 && play.single_speed.enabled ? play.single_speed : play.speed;
}

bool ensure_capacity(const Engine& e, PlayBuffer& buffer) {
    const std::uint32_t needed = needed_bytes(e);
    if (buffer.data && buffer.data_size >= needed) return true;
    // Storage only grows. When allocation fails, the buffer's handle and size are left unchanged
    // and the fill is skipped.
    platform::Handle larger = buffer.data ? platform::memory::resize(buffer.data, needed) : platform::memory::alloc(needed);
    if (!larger) return false;
    buffer.data = larger;
    buffer.data_size = needed;
    return true;
}

void fill_play_buffer(Engine& e, PlaybackDriver& driver, std::size_t port_index, PlayBuffer& buffer) {
    Playback& play = e.kernel.playback;
    if (port_index >= play.ports.size()) return;
    PortPlay& port = play.ports[port_index];
    // When the driver's queue falls below the threshold outside prefill and stopping, the buffer
    // is not filled. The underrun is reported, and the helper is still told the current position.
    if (driver.queued(port_index) < underrun_threshold && !play.prefilling && !play.stopping) {
        driver.underrun();
        e.refill_helper.after_refill(port_index, play.reverse ? port.reverse_position : port.position);
        return;
    }
    // Handing over happens before refilling, so the meters passed on are those this buffer
    // measured in its previous round.
    if (e.settings.notify_mask & meter_bit) hand_over_meters(e, port_index, buffer.levels);
    buffer.levels.port = static_cast<std::uint16_t>(port_index);

    MixCall call{port.position, port.reverse_position, play.reverse, false, true};
    if (!ensure_capacity(e, buffer)) return;

    Filled filled;
    {
        platform::memory::Locked data{buffer.data};
        if (!data) return;
        filled = fill_blocks(e, port, port_index, call, data.bytes().first(2u * e.work.buffer_bytes), buffer.levels);
    }
    // After a restart, port.position already holds the loop or segment start that restart set.
    if (!filled.restarted) port.position = call.position;
    port.reverse_position = call.reverse_position;
    e.refill_helper.after_refill(port_index, play.reverse ? port.reverse_position : port.position);
    // An empty fill, with no silence and no data left, is never handed to the driver.
    if (filled.length == 0) return;
    buffer.header.length = filled.length;
    // Marks a buffer in which a loop or segment restart happened.
    buffer.header.loops = filled.restarted ? 1 : 0;
    if (ports_synchronised(e))
        write_synchronised(e, driver, port_index, buffer);
    else
        finish_and_write(e, driver, port_index, buffer);
}

}  // namespace trv::kernel
