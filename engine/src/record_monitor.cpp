// Monitoring the inputs: each input through the effects of its own track,
// and all monitored inputs mixed on the record-monitor port.

#include <algorithm>

#include "recording_internal.h"
#include "trvfx32.h"

namespace trv::recording {
namespace {

// Converts each recorded buffer to the 16-bit work format, runs it through the effects of track
// processing_base + input index when that track has plugins connected, and mixes every monitored
// input into one output device on the record-monitor port. start_monitoring opens the shared
// device when it is not yet open and decides for each input whether it is processed and monitored;
// process_and_monitor then runs once per recorded buffer; stop_monitoring undoes this and closes
// the device once no input is open. A monitor buffer goes from free, to partly filled (bits in
// contributed), to at the device, and back to free when the window thread gets a done message for
// the current generation. no_track equals the default processing_base, so with that default no
// input has effects.
constexpr std::uint32_t no_track = 0xFFFF;
constexpr std::size_t effect_piece_bytes = 32768;  // the effects host takes at most 16-bit lengths

// With processing_base 10, input 2 maps to track 12; with the 0xFFFF default every input maps to
// no_track.
std::uint32_t effect_track(const Recording& r, const Input& input) {
    return r.processing_base == no_track ? no_track : r.processing_base + static_cast<std::uint32_t>(input.index);
}

// Tracks at or above track_count are rejected before the effects host is asked; a plugin count of
// zero or below also gives false.
bool has_effects(std::uint32_t track) {
    if (track >= track_count) return false;
    const std::int32_t plugins = trvFXGetNumber();
    for (std::int32_t plugin = 0; plugin < plugins; ++plugin)
        if (trvFXIsTrackConnected(track, static_cast<std::uint32_t>(plugin))) return true;
    return false;
}

// A closed monitor has device 0, so a second call does nothing. The reset comes first so that
// queued buffers come back from the device and each header can be unprepared before the close.
void close_monitor(Monitor& m) {
    if (!m.device) return;
    wave::reset(m.device);
    for (auto& buffer : m.buffers) wave::unprepare(m.device, buffer->header);
    wave::close(m.device);
    m.device = 0;
    m.buffers.clear();
}

void open_monitor(Engine& e, Monitor& m, std::int32_t port, std::uint16_t buffer_ms) {
    // Nothing happens when the device is already open, the port is outside 0..max_ports-1, or the
    // port has no device.
    if (m.device || port < 0 || static_cast<std::size_t>(port) >= max_ports) return;
    const std::uint32_t device = e.settings.ports[static_cast<std::size_t>(port)].device;
    if (device == no_device) return;
    const win::Hwnd window = e.session.hidden_window;
    // Each open gets a new generation, so done messages still queued from an earlier device are
    // ignored by release_monitor_buffer.
    const std::uint32_t generation = ++m.generation;
    // The device callback changes no state: it only posts the buffer index (header user) and
    // generation to the window, whose thread frees the buffer.
    auto callback = [window, generation](wave::Event event, wave::Header* header) {
        if (event == wave::Event::done && header) win::post(window, msg_monitor_buffer_done, generation, header->user);
    };
    if (wave::open_output(device, device_format(e.play_format), callback, m.device) != wave::Result::ok) {
        // Left at 0 on failure, which makes start_monitoring mark the input as not monitored.
        m.device = 0;
        return;
    }
    // Buffer size is set by the input that opens the device: at 176400 bytes per second and 100 ms
    // this is 17640 bytes, so 8820 samples. Longer pieces from other inputs are cut to this size.
    const std::size_t samples = bytes_for_ms(e.play_format, buffer_ms) / sizeof(std::int16_t);
    for (std::size_t i = 0; i < monitor_buffer_count; ++i) {
        auto buffer = std::make_unique<MonitorBuffer>();
        buffer->frames.resize(samples);
        buffer->header.data = reinterpret_cast<std::byte*>(buffer->frames.data());
        buffer->header.length = static_cast<std::uint32_t>(samples * sizeof(std::int16_t));
        buffer->header.user = i;
        m.buffers.push_back(std::move(buffer));
        wave::prepare(m.device, m.buffers.back()->header);
    }
}

// With inputs 0 and 2 monitored the mask is 0b101.
std::uint32_t monitored_inputs(const Recording& r) {
    std::uint32_t mask = 0;
    for (const Input& input : r.inputs)
        if (input.monitored) mask |= 1u << input.index;
    return mask;
}

// The monitor buffer an input's next piece goes into: the oldest one that
// other inputs have begun and this one has not, else a free one.
MonitorBuffer* monitor_buffer_for(Monitor& m, std::uint32_t bit) {
    // Preferring a buffer that others have started keeps the inputs filling the same buffers in
    // step; null means every buffer is at the device or already holds this input.
    for (auto& buffer : m.buffers)
        if (!buffer->at_device && buffer->contributed && !(buffer->contributed & bit)) return buffer.get();
    for (auto& buffer : m.buffers)
        if (!buffer->at_device && !buffer->contributed) return buffer.get();
    return nullptr;
}

// The first input's piece is copied, the others are added with saturation;
// the buffer plays once every monitored input is in it.
void contribute_to_monitor(Recording& r, const Input& input, std::span<const std::int16_t> frames) {
    const std::uint32_t bit = 1u << input.index;
    MonitorBuffer* buffer = monitor_buffer_for(r.monitor, bit);
    if (!buffer) return;  // the monitor device is behind: this piece is not heard
    auto into = std::span(buffer->frames).first(std::min(frames.size(), buffer->frames.size()));
    auto from = frames.first(into.size());
    if (buffer->contributed) {
        mixing::plain_routines().add(into, from);
    } else {
        std::ranges::copy(from, into.begin());
        // The header length follows the first contributor's piece; a later, shorter piece is added
        // over its own length only.
        buffer->header.length = static_cast<std::uint32_t>(into.size_bytes());
    }
    buffer->contributed |= bit;
    const std::uint32_t everyone = monitored_inputs(r);
    // With contributed 0b001 and everyone 0b101 the buffer waits for input 2.
    if ((buffer->contributed & everyone) != everyone) return;
    buffer->at_device = true;
    if (wave::write(r.monitor.device, buffer->header) != wave::Result::ok) {
        // When the write fails the buffer becomes free again and its mixed pieces are dropped.
        buffer->at_device = false;
        buffer->contributed = 0;
    }
}

}  // namespace

void release_monitor_buffer(Monitor& m, std::uintptr_t generation, std::intptr_t index) {
    // A stale generation or an index outside the buffers is ignored; otherwise both flags are
    // cleared, making the buffer free.
    if (generation != m.generation || index < 0 || static_cast<std::size_t>(index) >= m.buffers.size()) return;
    m.buffers[static_cast<std::size_t>(index)]->at_device = false;
    m.buffers[static_cast<std::size_t>(index)]->contributed = 0;
}

void start_monitoring(Engine& e, Input& input) {
    Recording& r = of(e);
    open_monitor(e, r.monitor, r.monitor_port, input.buffer_ms);
    const std::uint32_t track = effect_track(r, input);
    // Processing needs both a connected plugin and a successful trvFXBegProcess.
    input.processing = has_effects(track) && trvFXBegProcess(track) != 0;
    input.monitored = r.monitor.device != 0;
    // One buffer of samples in the play format; work is left empty when neither applies, which
    // makes process_and_monitor return at once.
    if (input.processing || input.monitored)
        input.work.assign(bytes_for_ms(e.play_format, input.buffer_ms) / sizeof(std::int16_t), 0);
}

void stop_monitoring(Recording& r, Input& input) {
    if (input.processing) trvFXEndProcess(effect_track(r, input));
    input.processing = false;
    input.monitored = false;
    input.work.clear();
    // The shared device closes only when none of the inputs is marked open.
    if (std::ranges::none_of(r.inputs, [](const Input& other) { return other.open.load(); })) close_monitor(r.monitor);
}

namespace {

void run_effects(std::uint32_t track, std::span<std::int16_t> frames) {
    // 16384 samples per call: 40000 samples go as 16384, 16384 and 7232.
    const std::size_t piece = effect_piece_bytes / sizeof(std::int16_t);
    for (std::size_t at = 0; at < frames.size(); at += piece) {
        auto part = frames.subspan(at, std::min(piece, frames.size() - at));
        trvFXProcessBuf(track, part.data(), static_cast<std::uint32_t>(part.size_bytes()), 0, 0);
    }
}

}  // namespace

// The input in the work format goes through its track's effects (the take
// then receives the processed signal) and to the monitor output.
void process_and_monitor(Recording& r, Input& input, std::span<std::byte> recorded) {
    if (input.work.empty()) return;
    const SampleLayout layout = SampleLayout::of(input.format);
    const std::size_t bytes = to_work_format(recorded, std::as_writable_bytes(std::span(input.work)), layout);
    // frames is only the part of work the conversion filled.
    auto frames = std::span(input.work).first(bytes / sizeof(std::int16_t));
    if (input.processing) {
        run_effects(effect_track(r, input), frames);
        // The processed samples replace the recorded bytes only while the input is recording;
        // while only monitoring, the recorded buffer is left unchanged.
        if (input.recording) from_work_format(std::as_bytes(frames), recorded, layout);
    }
    if (input.monitored) contribute_to_monitor(r, input, frames);
}

}  // namespace trv::recording
