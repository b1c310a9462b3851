#include "recording.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "engine.h"
#include "platform/devices.h"
#include "platform/file_system.h"
#include "platform/mmio.h"
#include "platform/timer.h"
#include "platform/windows.h"
#include "trvfx32.h"
#include "working_copy.h"

namespace trv::recording {
namespace {

namespace wave = platform::wave;
namespace mmio = platform::mmio;
namespace win = platform::windows;
namespace fs = std::filesystem;

constexpr std::uint32_t notify_levels = 0x403;
constexpr std::uint32_t notify_take_played = 0x404;
constexpr std::uint32_t notify_take_failed = 0x40a;
constexpr std::uintptr_t levels_mix_position = 1;
constexpr std::uintptr_t levels_record_position = 2;
constexpr std::uintptr_t levels_peaks = 4;

constexpr std::int32_t sixteen_bit_codes = 0xCCC;
constexpr std::int32_t stereo_codes = 0xAAA;
constexpr std::uint32_t no_track = 0xFFFF;

constexpr std::size_t take_header_bytes = 44;
constexpr std::size_t take_write_buffer = 17684;
constexpr std::size_t silence_piece = 128;
constexpr std::size_t split_piece = 384;
constexpr std::size_t copy_piece = 65536;
constexpr std::size_t read_buffer = 65536;
constexpr std::uint64_t progress_threshold = 2000000;
constexpr std::uint32_t player_buffer_ms = 50;
constexpr std::size_t effect_piece_bytes = 32768;  // the effects host takes at most 16-bit lengths
constexpr std::size_t max_path_chars = 512;
const TrvPcmFormat quad_take_format = pcm_format(2, 44100, 16);

Recording& of(Engine& e) { return *e.recording; }

std::uint32_t& device_of(Engine& e, Input& input) { return input.index == 0 ? e.settings.wave_in : input.device; }

platform::devices::PcmFormat device_format(const TrvPcmFormat& f) {
    return {f.format_tag, f.channels, f.samples_per_second, f.average_bytes_per_second, f.block_align,
            f.bits_per_sample};
}

// Whole frames of `ms` milliseconds.
std::uint32_t bytes_for_ms(const TrvPcmFormat& f, std::uint32_t ms) {
    auto bytes = static_cast<std::uint32_t>(std::uint64_t{f.average_bytes_per_second} * ms / 1000);
    return f.block_align ? bytes / f.block_align * f.block_align : bytes;
}

std::byte silence_of(const TrvPcmFormat& f) { return f.bits_per_sample == 8 ? std::byte{0x80} : std::byte{0}; }

bool read_exactly(platform::Handle file, std::span<std::byte> out) {
    return mmio::read(file, out) == static_cast<std::int64_t>(out.size());
}

bool write_all(platform::Handle file, std::span<const std::byte> bytes) {
    return mmio::write(file, bytes) == static_cast<std::int64_t>(bytes.size());
}

// ---------------------------------------------------------------- meters

// A sample in the 16-bit scale: 8-bit samples are unsigned, 24-bit ones keep
// their upper two bytes.
std::int32_t sample16(const std::byte* at, std::uint16_t bits) {
    auto byte = [at](std::size_t i) { return std::to_integer<std::int32_t>(at[i]); };
    switch (bits) {
        case 8: return (byte(0) - 128) * 256;
        case 16: return static_cast<std::int16_t>(byte(0) | byte(1) << 8);
        default: return static_cast<std::int16_t>(byte(1) | byte(2) << 8);
    }
}

StereoPeaks peaks_of(std::span<const std::byte> bytes, const TrvPcmFormat& f) {
    const std::size_t width = f.bits_per_sample / 8;
    const std::size_t right_offset = f.channels == 2 ? width : 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    for (std::size_t at = 0; f.block_align && at + f.block_align <= bytes.size(); at += f.block_align) {
        left = std::max(left, std::abs(sample16(&bytes[at], f.bits_per_sample)));
        right = std::max(right, std::abs(sample16(&bytes[at + right_offset], f.bits_per_sample)));
    }
    return {static_cast<std::uint16_t>(std::min(left, 32767)), static_cast<std::uint16_t>(std::min(right, 32767))};
}

// ---------------------------------------------------------------- take files

std::array<std::byte, take_header_bytes> take_header(const TrvPcmFormat& format, std::uint32_t data_bytes) {
    std::array<std::byte, take_header_bytes> header{};
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) header[at + i] = static_cast<std::byte>(value >> (8 * i));
    };
    put(0, mmio::riff_id);
    put(4, static_cast<std::uint32_t>(take_header_bytes - 8) + data_bytes);
    put(8, wave_form);
    put(12, format_chunk);
    put(16, sizeof format);
    std::memcpy(header.data() + 20, &format, sizeof format);
    put(36, data_chunk);
    put(40, data_bytes);
    return header;
}

TemporaryFile new_take_file(const Recording& r) {
    auto made = platform::file_system::make_temp_file(r.temp_path.empty() ? working_copy_folder() : r.temp_path, "trv");
    return made ? TemporaryFile(*made) : TemporaryFile{};
}

TakeSource open_take(const Input& input, std::uint64_t offset) {
    TakeSource source;
    if (input.memory_take) {
        source.handle = input.kept;
    } else {
        source.owned = MmioFile::open(input.temp.path(), mmio::Mode::Read, read_buffer);
        source.handle = source.owned.get();
    }
    if (source.handle && mmio::seek(source.handle, static_cast<std::int64_t>(offset), mmio::Origin::Begin) !=
                             static_cast<std::int64_t>(offset))
        source.handle = 0;
    return source;
}

void close_kept(Input& input) {
    if (input.kept) mmio::close(input.kept);
    input.kept = 0;
}

// Drops the take being written and any finished one.
void discard_take(Input& input) {
    if (input.file) mmio::close(input.file);
    input.file = 0;
    close_kept(input);
    input.take_ready = false;
    input.bytes_recorded = 0;
}

std::int32_t create_take(const Recording& r, Input& input) {
    discard_take(input);
    input.memory_take = r.mode != 0;
    if (input.memory_take) {
        input.file = mmio::create_memory().handle;
        if (!input.file) return err_memory;
    } else {
        if (!input.temp) input.temp = new_take_file(r);
        if (input.temp) input.file = mmio::open(input.temp.path(), mmio::Mode::Write, take_write_buffer).handle;
        if (!input.file) return err_disk_write;
    }
    if (!write_all(input.file, std::array<std::byte, take_header_bytes>{})) {
        discard_take(input);
        return err_disk_write;
    }
    return ok;
}

const TrvPcmFormat& take_format_of(const Recording& r, const Input& input) {
    return r.quad ? quad_take_format : input.format;
}

bool append_to_take(Input& input, std::span<const std::byte> bytes) {
    if (!write_all(input.file, bytes)) return false;
    input.bytes_recorded += static_cast<std::uint32_t>(bytes.size());
    return true;
}

bool append_silence(Input& input, std::uint32_t bytes, std::byte silence) {
    std::array<std::byte, silence_piece> piece;
    piece.fill(silence);
    while (bytes > 0) {
        std::uint32_t count = std::min<std::uint32_t>(bytes, silence_piece);
        if (!append_to_take(input, std::span(piece).first(count))) return false;
        bytes -= count;
    }
    return true;
}

// Puts the end of the take at `bytes`: back over what was recorded after
// it, or forward with silence.
bool move_take_end(const Recording& r, Input& input, std::uint32_t bytes) {
    if (bytes > input.bytes_recorded)
        return append_silence(input, bytes - input.bytes_recorded, silence_of(take_format_of(r, input)));
    if (mmio::seek(input.file, static_cast<std::int64_t>(take_header_bytes + bytes), mmio::Origin::Begin) < 0)
        return false;
    input.bytes_recorded = bytes;
    return true;
}

bool write_header_at_start(platform::Handle file, const std::array<std::byte, take_header_bytes>& header) {
    return mmio::seek(file, 0, mmio::Origin::Begin) == 0 && write_all(file, header);
}

// Writes the header and keeps the take: a memory take stays open, a disk
// take is closed, its header written, and cut after its data.
bool complete_take_file(Input& input, const std::array<std::byte, take_header_bytes>& header) {
    const platform::Handle file = std::exchange(input.file, 0);
    if (input.memory_take) {
        input.kept = file;
        return write_header_at_start(file, header);
    }
    bool written = mmio::close(file) == mmio::Error::None;
    MmioFile reopened = MmioFile::open(input.temp.path(), mmio::Mode::ReadWrite, 0);
    written = written && reopened && write_header_at_start(reopened.get(), header) && reopened.close();
    std::error_code error;
    fs::resize_file(input.temp.path(), take_header_bytes + input.bytes_recorded, error);
    return written && !error;
}

// ---------------------------------------------------------------- device buffers

bool give_back(Input& input, InputBuffer& buffer) {
    if (input.stopping || !input.handle) return false;
    buffer.header.recorded = 0;
    buffer.sequence = input.next_sequence++;
    buffer.at_device = true;
    ++input.queued;
    if (wave::add_buffer(input.handle, buffer.header) == wave::Result::ok) return true;
    buffer.at_device = false;
    --input.queued;
    return false;
}

void give_all_back(Input& input) {
    for (auto& buffer : input.buffers) give_back(input, *buffer);
}

// Takes every buffer back from the device, which stops filling.
void recall_buffers(Input& input) {
    input.stopping = true;
    wave::reset(input.handle);
    input.stopping = false;
}

// The buffer a message names, when it is one of the input's and the device
// has handed it back; stale messages of earlier buffers find nothing.
InputBuffer* returned_buffer(Input& input, std::intptr_t header_address) {
    if (!input.open) return nullptr;
    for (auto& buffer : input.buffers)
        if (reinterpret_cast<std::intptr_t>(&buffer->header) == header_address)
            return buffer->at_device ? nullptr : buffer.get();
    return nullptr;
}

bool meters_now(const Recording& r, const Input& input) {
    return !r.player.active && (!input.recording || input.meter_while_recording) && !r.quad;
}

bool time_code_dropped_out(const Recording& r) {
    const TimeCodeWatch& watch = r.time_code;
    return r.sync_enabled && watch.following && platform::timer::now_ms() - watch.last_code_ms > watch.drop_out_ms;
}

// Runs in the device's notification thread: counts, meters and passes the
// buffer on to the engine window.
void on_input_buffer(Recording& r, Input& input, win::Hwnd window, wave::Event event, wave::Header* header) {
    if (event != wave::Event::done || !header) return;
    const std::size_t slot = header->user & 0xFFFF;
    if (slot >= input.buffers.size()) return;
    InputBuffer& buffer = *input.buffers[slot];
    buffer.at_device = false;
    --input.queued;
    if (input.stopping) return;
    buffer.metered = meters_now(r, input);
    if (buffer.metered)
        buffer.peaks = peaks_of(std::span(buffer.data).first(std::min<std::size_t>(header->recorded, buffer.data.size())),
                                input.format);
    if (input.recording && time_code_dropped_out(r)) {
        input.recording = false;
        win::post(window, msg_punch_stop, input.index, 0);
    }
    win::send_notify(window, msg_buffer_full, input.index, reinterpret_cast<win::LParam>(header));
}

bool make_input_buffers(Input& input) {
    const std::uint32_t bytes = bytes_for_ms(input.format, input.buffer_ms);
    try {
        input.buffers.clear();
        for (std::size_t i = 0; i < input_buffer_count; ++i) {
            auto buffer = std::make_unique<InputBuffer>();
            buffer->data.resize(bytes);
            buffer->header.data = buffer->data.data();
            buffer->header.length = bytes;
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
    recall_buffers(input);
    for (auto& buffer : input.buffers) wave::unprepare(input.handle, buffer->header);
    wave::close(input.handle);
    input.handle = 0;
}

bool open_device(Engine& e, Input& input, std::uint32_t device) {
    Recording& r = of(e);
    const win::Hwnd window = e.hidden_window;
    auto callback = [&r, &input, window](wave::Event event, wave::Header* header) {
        on_input_buffer(r, input, window, event, header);
    };
    if (wave::open_input(device, device_format(input.format), callback, input.handle) != wave::Result::ok) {
        input.handle = 0;
        return false;
    }
    for (auto& buffer : input.buffers) {
        if (wave::prepare(input.handle, buffer->header) != wave::Result::ok || !give_back(input, *buffer)) {
            close_device(input);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- monitoring

std::uint32_t effect_track(const Recording& r, const Input& input) {
    return r.processing_base == no_track ? no_track : r.processing_base + static_cast<std::uint32_t>(input.index);
}

bool has_effects(std::uint32_t track) {
    if (track >= track_count) return false;
    const std::int32_t plugins = trvFXGetNumber();
    for (std::int32_t plugin = 0; plugin < plugins; ++plugin)
        if (trvFXIsTrackConnected(track, static_cast<std::uint32_t>(plugin))) return true;
    return false;
}

void close_monitor(Monitor& m) {
    if (!m.device) return;
    wave::reset(m.device);
    for (auto& buffer : m.buffers) wave::unprepare(m.device, buffer->header);
    wave::close(m.device);
    m.device = 0;
    m.buffers.clear();
}

void open_monitor(Engine& e, Monitor& m, std::int32_t port, std::uint16_t buffer_ms) {
    if (m.device || port < 0 || static_cast<std::size_t>(port) >= max_ports) return;
    const std::uint32_t device = e.settings.ports[static_cast<std::size_t>(port)].device;
    if (device == no_device) return;
    const win::Hwnd window = e.hidden_window;
    const std::uint32_t generation = ++m.generation;
    auto callback = [window, generation](wave::Event event, wave::Header* header) {
        if (event == wave::Event::done && header) win::post(window, msg_monitor_buffer_done, generation, header->user);
    };
    if (wave::open_output(device, device_format(e.play_format), callback, m.device) != wave::Result::ok) {
        m.device = 0;
        return;
    }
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

std::uint32_t monitored_inputs(const Recording& r) {
    std::uint32_t mask = 0;
    for (const Input& input : r.inputs)
        if (input.monitored) mask |= 1u << input.index;
    return mask;
}

// The monitor buffer an input's next piece goes into: the oldest one that
// other inputs have begun and this one has not, else a free one.
MonitorBuffer* monitor_buffer_for(Monitor& m, std::uint32_t bit) {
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
        buffer->header.length = static_cast<std::uint32_t>(into.size_bytes());
    }
    buffer->contributed |= bit;
    const std::uint32_t everyone = monitored_inputs(r);
    if ((buffer->contributed & everyone) != everyone) return;
    buffer->at_device = true;
    if (wave::write(r.monitor.device, buffer->header) != wave::Result::ok) {
        buffer->at_device = false;
        buffer->contributed = 0;
    }
}

void release_monitor_buffer(Monitor& m, std::uintptr_t generation, std::intptr_t index) {
    if (generation != m.generation || index < 0 || static_cast<std::size_t>(index) >= m.buffers.size()) return;
    m.buffers[static_cast<std::size_t>(index)]->at_device = false;
    m.buffers[static_cast<std::size_t>(index)]->contributed = 0;
}

void start_monitoring(Engine& e, Input& input) {
    Recording& r = of(e);
    open_monitor(e, r.monitor, r.monitor_port, input.buffer_ms);
    const std::uint32_t track = effect_track(r, input);
    input.processing = has_effects(track) && trvFXBegProcess(track) != 0;
    input.monitored = r.monitor.device != 0;
    if (input.processing || input.monitored)
        input.work.assign(bytes_for_ms(e.play_format, input.buffer_ms) / sizeof(std::int16_t), 0);
}

void stop_monitoring(Recording& r, Input& input) {
    if (input.processing) trvFXEndProcess(effect_track(r, input));
    input.processing = false;
    input.monitored = false;
    input.work.clear();
    if (std::ranges::none_of(r.inputs, [](const Input& other) { return other.open.load(); })) close_monitor(r.monitor);
}

void run_effects(std::uint32_t track, std::span<std::int16_t> frames) {
    const std::size_t piece = effect_piece_bytes / sizeof(std::int16_t);
    for (std::size_t at = 0; at < frames.size(); at += piece) {
        auto part = frames.subspan(at, std::min(piece, frames.size() - at));
        trvFXProcessBuf(track, part.data(), static_cast<std::uint32_t>(part.size_bytes()), 0, 0);
    }
}

// The input in the work format goes through its track's effects (the take
// then receives the processed signal) and to the monitor output.
void process_and_monitor(Recording& r, Input& input, std::span<std::byte> recorded) {
    if (input.work.empty()) return;
    const SampleLayout layout = SampleLayout::of(input.format);
    const std::size_t bytes = to_work_format(recorded, std::as_writable_bytes(std::span(input.work)), layout);
    auto frames = std::span(input.work).first(bytes / sizeof(std::int16_t));
    if (input.processing) {
        run_effects(effect_track(r, input), frames);
        if (input.recording) from_work_format(std::as_bytes(frames), recorded, layout);
    }
    if (input.monitored) contribute_to_monitor(r, input, frames);
}

// ---------------------------------------------------------------- inputs

void report_levels(Input& input, const InputBuffer& buffer) {
    std::uintptr_t flags = 0;
    if (buffer.metered) {
        input.levels.peak_left = buffer.peaks.left;
        input.levels.peak_right = buffer.peaks.right;
        flags |= levels_peaks;
    }
    if (input.recording && input.index == 0) {
        input.levels.record_position += input.buffer_ms;
        flags |= levels_record_position;
        if (input.with_play) {
            input.levels.mix_position = trvTimerTime();
            flags |= levels_mix_position;
        }
    }
    notify_application(notify_levels, flags, reinterpret_cast<std::intptr_t>(&input.levels), Delivery::post);
}

void on_buffer_full(Engine& e, std::uintptr_t index, std::intptr_t header_address) {
    if (index >= input_count) return;
    Input& input = of(e).inputs[index];
    std::lock_guard lock(input.lock);
    InputBuffer* buffer = returned_buffer(input, header_address);
    if (!buffer) return;
    auto recorded = std::span(buffer->data).first(std::min<std::size_t>(buffer->header.recorded, buffer->data.size()));
    report_levels(input, *buffer);
    process_and_monitor(of(e), input, recorded);
    if (input.recording && !append_to_take(input, recorded)) {
        input.recording = false;
        win::post(e.hidden_window, msg_take_failed, input.index, 0);
    }
    give_back(input, *buffer);
}

std::int32_t open_input(Engine& e, Input& input, std::uint32_t buffer_ms) {
    std::lock_guard lock(input.lock);
    if (input.open) return ok;
    const std::uint32_t device = device_of(e, input);
    if (device == no_device) return err_wave_in_port;
    Recording& r = of(e);
    r.buffer_ms = input.buffer_ms = buffer_duration(buffer_ms);
    input.format = format_of_code(input.format_code, e.work.frequency);
    if (!make_input_buffers(input)) return err_memory;
    if (!input.temp) input.temp = new_take_file(r);
    if (!open_device(e, input, device)) {
        input.buffers.clear();
        return 1;
    }
    start_monitoring(e, input);
    input.open = true;
    wave::start(input.handle);
    return ok;
}

void close_input(Recording& r, Input& input) {
    std::lock_guard lock(input.lock);
    if (!input.open) return;
    input.recording = false;
    close_device(input);
    input.buffers.clear();
    input.open = false;
    stop_monitoring(r, input);
}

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

std::int32_t set_format(Engine& e, Input& input, std::int32_t code) {
    const std::uint32_t device = device_of(e, input);
    auto caps = platform::devices::wave_input(device);
    if (!caps) return err_wave_in_port;
    const auto bits = static_cast<std::uint32_t>(code);
    const bool listed = code > 0 && (caps->formats & bits) == bits;
    if (!listed && platform::devices::query_wave_input(device, device_format(format_of_code(code, e.work.frequency))) !=
                       platform::devices::Result::ok)
        return err_record_format_card;
    std::lock_guard lock(input.lock);
    input.format_code = code;
    return ok;
}

// ---------------------------------------------------------------- takes

std::int32_t cue_playback(const Engine& e, bool play_variant, std::uint32_t position) {
    if (e.settings.play_status == 0 || play_variant) return trvPlayWaveMix(position, position, none, 0, 0, 0, 0);
    return trvPlayMixRealTime(position, position, none, 0, 0, 0);
}

// Opens the take (or keeps a paused one) and arms the input; the first
// input also starts playback at the position.
std::int32_t prepare_take(Engine& e, Input& input, bool play_variant, bool meter, std::uint32_t position) {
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
        if (std::int32_t error = cue_playback(e, play_variant, play_from)) return error;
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

void finish_take(Engine& e, Input& input, std::uint32_t length_target) {
    Recording& r = of(e);
    input.recording = false;
    if (input.with_play) trvStopWave();
    if (length_target) fill_to_target(r, input, length_target);
    input.take_format = take_format_of(r, input);
    input.take_ready = complete_take_file(input, take_header(input.take_format, input.bytes_recorded));
    if (!input.take_ready) notify_application(notify_take_failed, input.index, 0, Delivery::post);
}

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

// ---------------------------------------------------------------- saving

// The progress window, for takes large enough to need one.
std::optional<ProgressWindow> progress_for(std::uint64_t take_bytes, std::uint64_t steps, const fs::path& target) {
    if (take_bytes <= progress_threshold) return std::nullopt;
    return std::optional<ProgressWindow>(std::in_place, steps, target);
}

void step(std::optional<ProgressWindow>& progress) {
    if (progress) progress->step();
}

std::int32_t copy_take(const Input& input, const fs::path& target) {
    TakeSource source = open_take(input, 0);
    if (!source) return err_disk_read;
    auto temporary = temporary_file_beside(target);
    if (!temporary) return err_disk_write;
    MmioFile out = MmioFile::open(temporary->path(), mmio::Mode::Write);
    if (!out) return err_disk_write;
    std::vector<std::byte> piece(copy_piece);
    std::uint64_t remaining = take_header_bytes + input.bytes_recorded;
    auto progress = progress_for(input.bytes_recorded, (remaining + copy_piece - 1) / copy_piece, target);
    while (remaining > 0) {
        auto part = std::span(piece).first(static_cast<std::size_t>(std::min<std::uint64_t>(remaining, copy_piece)));
        if (!read_exactly(source.handle, part)) return err_disk_read;
        if (!write_all(out.get(), part)) return err_disk_write;
        remaining -= part.size();
        step(progress);
    }
    if (!out.close() || !platform::file_system::replace_file(temporary->path(), target)) return err_disk_write;
    temporary->keep();
    return ok;
}

// A disk take is renamed when the target is on the same file system (the
// input then gets a new temporary file); otherwise, and in quad mode, it is
// copied and stays.
std::int32_t move_or_copy_take(const Recording& r, Input& input, const fs::path& target) {
    if (!input.memory_take && !r.quad) {
        std::error_code error;
        fs::rename(input.temp.path(), target, error);
        if (!error) {
            input.temp.keep();
            input.take_ready = false;
            input.temp = new_take_file(r);
            return ok;
        }
    }
    return copy_take(input, target);
}

void stop_player(Engine& e);

// Finishes a take still being written; true when a finished take exists.
bool finished_take(Engine& e, Input& input) {
    if (input.index == 0) stop_player(e);
    if (input.file) finish_take(e, input, 0);
    return input.take_ready;
}

std::int32_t save_take(Engine& e, Input& input, const char* file) {
    if (!file || !*file) return err_disk_write;
    std::lock_guard lock(input.lock);
    if (!finished_take(e, input)) return err_disk_read;
    ClosedWhile closed(e, input);
    return move_or_copy_take(of(e), input, file);
}

void split_frames(std::span<const std::byte> frames, std::size_t width, std::vector<std::byte>& left,
                  std::vector<std::byte>& right) {
    left.clear();
    right.clear();
    for (std::size_t at = 0; at + 2 * width <= frames.size(); at += 2 * width) {
        left.insert(left.end(), frames.begin() + static_cast<std::ptrdiff_t>(at),
                    frames.begin() + static_cast<std::ptrdiff_t>(at + width));
        right.insert(right.end(), frames.begin() + static_cast<std::ptrdiff_t>(at + width),
                     frames.begin() + static_cast<std::ptrdiff_t>(at + 2 * width));
    }
}

std::int32_t write_split(const Input& input, WaveWriter& left, WaveWriter& right, const fs::path& subject) {
    TakeSource source = open_take(input, take_header_bytes);
    if (!source) return err_disk_read;
    const std::size_t width = input.take_format.bits_per_sample / 8;
    std::vector<std::byte> piece(split_piece);
    std::vector<std::byte> left_samples;
    std::vector<std::byte> right_samples;
    std::uint32_t remaining = input.bytes_recorded;
    auto progress = progress_for(remaining, (remaining + split_piece - 1) / split_piece, subject);
    while (remaining > 0) {
        auto part = std::span(piece).first(std::min<std::size_t>(remaining, split_piece));
        if (!read_exactly(source.handle, part)) return err_disk_read;
        split_frames(part, width, left_samples, right_samples);
        if (!left.write(left_samples) || !right.write(right_samples)) return err_disk_write;
        remaining -= static_cast<std::uint32_t>(part.size());
        step(progress);
    }
    return left.finish() && right.finish() ? ok : err_disk_write;
}

// Both files are written beside their targets first, so a failure leaves
// neither target half written.
std::int32_t save_split(Engine& e, Input& input, const char* left, const char* right) {
    if (!left || !right || !*left || !*right) return err_disk_write;
    std::lock_guard lock(input.lock);
    if (!finished_take(e, input)) return err_disk_read;
    const TrvPcmFormat& format = input.take_format;
    if (format.channels != 2 || format.block_align != 2 * (format.bits_per_sample / 8)) return err_wave_format;
    ClosedWhile closed(e, input);
    auto left_temp = temporary_file_beside(left);
    auto right_temp = temporary_file_beside(right);
    if (!left_temp || !right_temp) return err_disk_write;
    const TrvPcmFormat mono = pcm_format(1, format.samples_per_second, format.bits_per_sample);
    auto left_writer = WaveWriter::create(left_temp->path(), mono);
    auto right_writer = WaveWriter::create(right_temp->path(), mono);
    if (!left_writer || !right_writer) return err_disk_write;
    if (std::int32_t error = write_split(input, *left_writer, *right_writer, left)) return error;
    if (!platform::file_system::replace_file(left_temp->path(), left)) return err_disk_write;
    left_temp->keep();
    if (!platform::file_system::replace_file(right_temp->path(), right)) {
        platform::file_system::delete_file(left);
        return err_disk_write;
    }
    right_temp->keep();
    return ok;
}

// ---------------------------------------------------------------- playing the take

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
    const win::Hwnd window = e.hidden_window;
    const std::uint32_t generation = ++p.generation;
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
    if (p.queued == 0) win::post(e.hidden_window, msg_player_ended, p.generation, 0);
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
    notify_application(notify_levels, levels_peaks | levels_record_position, reinterpret_cast<std::intptr_t>(&levels),
                       Delivery::post);
    if (!feed_player(p, buffer) && p.queued == 0) win::post(e.hidden_window, msg_player_ended, p.generation, 0);
}

void on_player_ended(Engine& e, std::uintptr_t generation) {
    if (!of(e).player.active || generation != of(e).player.generation) return;
    release_player(e);
    notify_application(notify_take_played, 0, 0, Delivery::post);
}

// ---------------------------------------------------------------- exports

struct Target {
    Engine& e;
    Input& input;
};

std::optional<Target> target(std::uint32_t index) {
    Engine& e = engine();
    if (!e.recording || index >= input_count) return std::nullopt;
    return Target{e, of(e).inputs[index]};
}

// Runs an operation on every input that has a device: the first error, or
// 28 when no input has one.
template <class Operation>
std::int32_t on_inputs_with_device(Operation operation) {
    Engine& e = engine();
    if (!e.recording) return err_wave_in_port;
    std::int32_t result = err_wave_in_port;
    bool any = false;
    for (Input& input : of(e).inputs) {
        if (device_of(e, input) == no_device) continue;
        std::int32_t error = operation(e, input);
        if (!any || (result == ok && error != ok)) result = error;
        any = true;
    }
    return result;
}

template <class Operation>
void on_every_input(Operation operation) {
    Engine& e = engine();
    if (!e.recording) return;
    for (Input& input : of(e).inputs) operation(e, input);
}

}  // namespace

Recording::Recording() {
    for (std::size_t i = 0; i < input_count; ++i) inputs[i].index = i;
}

std::uint16_t buffer_duration(std::uint32_t requested_ms) {
    constexpr std::uint32_t default_ms = 100;
    constexpr std::uint32_t step_ms = 10;
    constexpr std::uint32_t longest_ms = 65530;
    if (requested_ms == 0) return default_ms;
    return static_cast<std::uint16_t>(std::clamp(requested_ms / step_ms * step_ms, step_ms, longest_ms));
}

TrvPcmFormat format_of_code(std::int32_t code, std::uint32_t frequency) {
    const std::uint16_t bits = code < 0 ? 24 : (code & sixteen_bit_codes) ? 16 : 8;
    const std::uint16_t channels = (code & stereo_codes) ? 2 : 1;
    return pcm_format(channels, frequency, bits);
}

bool window_message(Engine& e, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (!e.recording) return false;
    Recording& r = of(e);
    switch (message) {
        case msg_buffer_full: on_buffer_full(e, wparam, lparam); return true;
        case msg_player_buffer_done: on_player_buffer_done(e, wparam, lparam); return true;
        case msg_player_ended: on_player_ended(e, wparam); return true;
        case msg_monitor_buffer_done: release_monitor_buffer(r.monitor, wparam, lparam); return true;
        case msg_take_failed:
        case msg_punch_stop:
            if (wparam >= input_count) return true;
            stop_take(e, r.inputs[wparam], 0, 0);
            if (message == msg_take_failed) notify_application(notify_take_failed, wparam, 0, Delivery::post);
            return true;
        case msg_punch_prepare: {
            const TrvRecordSync sync = r.sync;
            const std::uint32_t position = sync.play_position == none ? none : static_cast<std::uint32_t>(lparam);
            prepare_take(e, r.inputs[0], sync.play_variant != 0, sync.meter != 0, position);
            return true;
        }
        case msg_punch_start: start_take(r.inputs[0]); return true;
        default: return false;
    }
}

void shut_down(Engine& e) {
    if (!e.recording) return;
    Recording& r = of(e);
    r.player.reopen_input = false;
    stop_player(e);
    for (Input& input : r.inputs) {
        close_input(r, input);
        clear_take(input);
    }
}

bool first_input_recording(const Engine& e) { return e.recording && e.recording->inputs[0].recording; }

std::optional<std::uint16_t> first_input_open(const Engine& e) {
    if (!e.recording || !e.recording->inputs[0].open) return std::nullopt;
    return e.recording->inputs[0].buffer_ms;
}

bool record_sync_enabled(const Engine& e) { return e.recording && e.recording->sync_enabled; }

void follow_time_code(Engine& e, bool following, std::uint32_t drop_out_ms) {
    if (!e.recording) return;
    TimeCodeWatch& watch = e.recording->time_code;
    watch.drop_out_ms = drop_out_ms;
    watch.following = following && drop_out_ms != 0;
}

void note_time_code(Engine& e) {
    if (e.recording) e.recording->time_code.last_code_ms = platform::timer::now_ms();
}

bool take_playing(const Engine& e) { return e.recording && e.recording->player.active; }

std::optional<std::size_t> monitor_port_in_use(const Engine& e) {
    if (!e.recording || !e.recording->monitor.device) return std::nullopt;
    return static_cast<std::size_t>(e.recording->monitor_port);
}

}  // namespace trv::recording

using namespace trv;
using namespace trv::recording;

std::int32_t trvSetWaveInPortEx(std::uint32_t input, std::uint32_t device) {
    auto t = target(input);
    if (!t) return err_wave_in_port;
    device_of(t->e, t->input) = device;
    return ok;
}

std::int32_t trvSetRecordFormat(std::int32_t code) { return trvSetRecordFormatEx(0, code); }
std::int32_t trvSetRecordFormatEx(std::uint32_t input, std::int32_t code) {
    auto t = target(input);
    return t ? set_format(t->e, t->input, code) : err_wave_in_port;
}

std::int32_t trvOpenWaveInput(std::uint32_t buffer_ms) { return trvOpenWaveInputEx(0, buffer_ms); }
std::int32_t trvOpenWaveInputEx(std::uint32_t input, std::uint32_t buffer_ms) {
    auto t = target(input);
    return t ? open_input(t->e, t->input, buffer_ms) : err_wave_in_port;
}
std::int32_t trvOpenAllWaveInputEx(std::uint32_t buffer_ms) {
    return on_inputs_with_device([buffer_ms](Engine& e, Input& input) { return open_input(e, input, buffer_ms); });
}

void trvCloseWaveInput(void) { trvCloseWaveInputEx(0); }
void trvCloseWaveInputEx(std::uint32_t input) {
    if (auto t = target(input)) close_input(of(t->e), t->input);
}
void trvCloseAllWaveInputEx(void) {
    on_every_input([](Engine& e, Input& input) { close_input(of(e), input); });
}

// The length target of a prepare only sized a memory take in advance; memory
// takes grow as they are written, so it is not needed.
std::int32_t trvPrepareRecord(std::int32_t play_variant, std::int32_t meter, std::uint32_t position, std::uint32_t) {
    return trvPrepareRecordEx(0, play_variant, meter, position, 0);
}
std::int32_t trvPrepareRecordEx(std::uint32_t input, std::int32_t play_variant, std::int32_t meter,
                                std::uint32_t position, std::uint32_t) {
    auto t = target(input);
    return t ? prepare_take(t->e, t->input, play_variant != 0, meter != 0, position) : err_wave_in_port;
}
std::int32_t trvPrepareAllRecordEx(std::int32_t play_variant, std::int32_t meter, std::uint32_t position,
                                   std::uint32_t) {
    return on_inputs_with_device(
        [=](Engine& e, Input& input) { return prepare_take(e, input, play_variant != 0, meter != 0, position); });
}

std::int32_t trvStartRecord(void) { return trvStartRecordEx(0); }
std::int32_t trvStartRecordEx(std::uint32_t input) {
    auto t = target(input);
    return t ? start_take(t->input) : err_wave_in_port;
}
std::int32_t trvStartAllRecordEx(void) {
    return on_inputs_with_device([](Engine&, Input& input) { return start_take(input); });
}

std::int32_t trvDoRecord(std::int32_t play_variant, std::int32_t meter, std::uint32_t position) {
    return trvDoRecordEx(0, play_variant, meter, position);
}
std::int32_t trvDoRecordEx(std::uint32_t input, std::int32_t play_variant, std::int32_t meter, std::uint32_t position) {
    std::int32_t error = trvPrepareRecordEx(input, play_variant, meter, position, 0);
    return error ? error : trvStartRecordEx(input);
}
std::int32_t trvDoAllRecordEx(std::int32_t play_variant, std::int32_t meter, std::uint32_t position) {
    std::int32_t error = trvPrepareAllRecordEx(play_variant, meter, position, 0);
    return error ? error : trvStartAllRecordEx();
}

std::uint32_t trvStopRecord(std::int32_t mode, std::uint32_t length_target) {
    return trvStopRecordEx(0, mode, length_target);
}
std::uint32_t trvStopRecordEx(std::uint32_t input, std::int32_t mode, std::uint32_t length_target) {
    auto t = target(input);
    return t ? stop_take(t->e, t->input, mode, length_target) : 0;
}
std::uint32_t trvStopAllRecordEx(std::int32_t mode, std::uint32_t length_target) {
    std::uint32_t total = 0;
    on_every_input([&](Engine& e, Input& input) { total += stop_take(e, input, mode, length_target); });
    return total;
}

std::int32_t trvSaveRecord(const char* file) { return trvSaveRecordEx(0, file); }
std::int32_t trvSaveRecordEx(std::uint32_t input, const char* file) {
    auto t = target(input);
    return t ? save_take(t->e, t->input, file) : err_wave_in_port;
}
std::int32_t trvSaveAllRecordEx(const char* const files[4]) {
    if (!files) return err_disk_write;
    std::int32_t result = ok;
    for (std::uint32_t input = 0; input < input_count; ++input) {
        if (!files[input]) continue;
        std::int32_t error = trvSaveRecordEx(input, files[input]);
        if (result == ok) result = error;
    }
    return result;
}

std::int32_t trvSaveRecordSplit(const char* left_file, const char* right_file) {
    return trvSaveRecordSplitEx(0, left_file, right_file);
}
std::int32_t trvSaveRecordSplitEx(std::uint32_t input, const char* left_file, const char* right_file) {
    auto t = target(input);
    return t ? save_split(t->e, t->input, left_file, right_file) : err_wave_in_port;
}

void trvClearRecFile(void) { trvClearRecFileEx(0); }
void trvClearRecFileEx(std::uint32_t input) {
    if (auto t = target(input)) clear_take(t->input);
}
void trvClearAllRecFileEx(void) {
    on_every_input([](Engine&, Input& input) { clear_take(input); });
}

std::int32_t trvPlayRecord(void) {
    Engine& e = engine();
    return e.recording ? play_take(e) : err_no_mix_to_play;
}
void trvStopPlayRecord(void) {
    Engine& e = engine();
    if (e.recording) stop_player(e);
}

void trvSetRecordMode(std::uint32_t memory) {
    if (Engine& e = engine(); e.recording) of(e).mode = memory;
}

std::int32_t trvSetRecTempPath(const char* path) {
    Engine& e = engine();
    if (!e.recording) return err_invalid_path;
    fs::path& kept = of(e).temp_path;
    if (!path || !*path) {
        kept.clear();
        return ok;
    }
    if (std::strlen(path) >= max_path_chars) return err_path_too_long;
    std::string folder = path;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    auto probe = platform::file_system::make_temp_file(folder, "trv");
    if (!probe) {
        kept.clear();
        return err_invalid_path;
    }
    platform::file_system::delete_file(*probe);
    remove_stale_temporaries(folder);
    kept = folder;
    return ok;
}

std::int32_t trvSetAutoRecPath(const char* path) {
    Engine& e = engine();
    if (!e.recording || !path) return err_invalid_path;
    if (std::strlen(path) >= max_path_chars) return err_path_too_long;
    std::error_code error;
    if (!fs::is_directory(path, error)) return err_invalid_path;
    of(e).auto_path = path;
    return ok;
}

void trvSetWaveOutRecMonPort(std::int32_t port) {
    if (Engine& e = engine(); e.recording) of(e).monitor_port = port;
}

void trvSetRecProcessingBaseTrack(std::uint32_t track) {
    if (Engine& e = engine(); e.recording) of(e).processing_base = track;
}

void trvSetQuadRecMode(std::uint32_t flag) {
    if (Engine& e = engine(); e.recording) of(e).quad = flag != 0;
}

void trvSetRecordSync(const TrvRecordSync* sync) {
    Engine& e = engine();
    if (!e.recording || !sync) return;
    of(e).sync = *sync;
    of(e).sync_enabled = sync->enable != 0;
}

std::int32_t trvGetRecordLevels(TrvRecordLevels* levels) { return trvGetRecordLevelsEx(0, levels); }
std::int32_t trvGetRecordLevelsEx(std::uint32_t input, TrvRecordLevels* levels) {
    auto t = target(input);
    if (!t || !levels) return 0;
    std::lock_guard lock(t->input.lock);
    *levels = t->input.levels;
    return 1;
}
