/*
 * Renders the published mix offline into WAV data. A Renderer works on a copy of the mix with
 * fresh voices and its own mixer: it mixes each block into one accumulator per port, runs each
 * port's effects and volume stage, sums the ports and converts the result to 8-bit mono or 24-bit
 * when asked. remix keeps a stereo and a mono rendered file in engine-owned sound records. For
 * stereo it reuses the old file's unchanged 10 ms steps, either by rewriting the changed steps in
 * place or by copying the unchanged head or tail into a new file. render_selection writes to a
 * temporary file beside the target and replaces the target only on success.
 */
#include "render.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "aux_sends.h"
#include "elements.h"
#include "engine.h"
#include "kernel.h"
#include "notifications.h"
#include "outside_processor.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "platform/windows.h"
#include "time_units.h"
#include "trv_errors.h"
#include "trvfx32.h"
#include "wave_files.h"
#include "working_copy.h"

namespace trv {
namespace {

namespace mmio = platform::mmio;

// Sentinel for `changed_begin`: no change is recorded.
constexpr std::uint32_t empty_range = 0xFFFFFFFF;
constexpr std::size_t port_accumulators = max_ports;

using Writer = std::function<bool(std::span<const std::byte>)>;

// Bytes of [a, b) rendered in the work format (16-bit stereo).
std::uint64_t work_bytes(const Engine& e, std::uint32_t a, std::uint32_t b) {
    // The `min` makes an inverted range empty: a=500 and b=300 gives 0 bytes.
    return work_bytes_in_ms(b - std::min(a, b), e.work.frequency);
}

struct RenderedLayout {
    bool mono = false;
    bool wide = false;  // 24-bit
    // Work bytes are 4 per stereo 16-bit frame. Mono 8-bit needs 1 byte per frame (/4) and 24-bit
    // stereo needs 6 (×3/2): 4000 work bytes become 1000 or 6000.
    std::uint64_t bytes(std::uint64_t work) const { return mono ? work / 4 : wide ? work / 2 * 3 : work; }
};

// The buffers of one render, and the tracks whose processing it began.
class Renderer {
public:
    Renderer(Engine& e, RenderedLayout layout, std::uint16_t stage_mask) : e_(e), layout_(layout), mask_(stage_mask) {}

    bool allocate() {
        const std::size_t block = e_.work.block_bytes / sizeof(std::int16_t);
        try {
            // A whole buffer of blocks plus half again, because the 24-bit expansion is done in
            // place in this buffer and grows it by 3/2; 8 spare samples follow.
            output_.assign(block * kernel::blocks_per_buffer * 3 / 2 + 8, 0);
            // One block-sized accumulator per port.
            accumulators_.assign(block * port_accumulators, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // False on out-of-memory or when the mixer cannot be prepared.
        return kernel::prepare(mixer_, e_);
    }

    // Renders [a, b) through `write`; 0 or the error code.
    std::int32_t run(std::uint32_t a, std::uint32_t b, const Writer& write) {
        // Its own voices: a render never moves what playback reads.
        std::shared_ptr<const snapshot::Mix> latest = e_.model.published.latest();
        // With no published mix, nothing is written and the render succeeds.
        if (!latest) return ok;
        mix_ = snapshot::with_fresh_voices(*latest);
        call_ = {a, 0, false, true};
        std::uint64_t remaining = work_bytes(e_, a, b);
        begin_processing();
        std::int32_t result = ok;
        // The loop stops at the end or at the first error. A write failure outranks cancellation,
        // and both outrank a source that failed to open.
        while (remaining > 0 && result == ok) {
            std::span<const std::byte> rendered = render_buffer(remaining);
            if (!write(rendered)) result = err_disk_write;
            notify_application(trv_notify_position, 0, static_cast<std::intptr_t>(call_.position), Delivery::post);
            // The pump runs after every buffer, even after a failed write, so a cancel request is
            // still seen.
            if (!pump_render(e_) && result == ok) result = err_cancelled;
            if (result == ok && call_.failed) result = err_source_open;
        }
        // Processing is ended on every path, including errors, before the copy of the mix is
        // dropped.
        end_processing();
        mix_.reset();
        return result;
    }

private:
    std::span<std::int16_t> accumulator(std::size_t port) {
        const std::size_t block = e_.work.block_bytes / sizeof(std::int16_t);
        return std::span<std::int16_t>(accumulators_).subspan(port * block, block);
    }

    std::span<const std::byte> render_buffer(std::uint64_t& remaining) {
        const std::size_t block = e_.work.block_bytes / sizeof(std::int16_t);
        std::span<std::int16_t> out(output_);
        std::size_t length = 0;
        // Every block is rendered whole, but only the remaining bytes count. With block_bytes 1764
        // and 1000 remaining, `taken` is 1000, so the buffer is trimmed.
        for (std::size_t index = 0; index < kernel::blocks_per_buffer && remaining > 0; ++index) {
            std::span<std::int16_t> target = out.subspan(index * block, block);
            std::fill(target.begin(), target.end(), std::int16_t{0});
            // All the ports' accumulators are zeroed for each block because the mix adds into
            // them.
            std::fill(accumulators_.begin(), accumulators_.end(), std::int16_t{0});
            std::array<std::span<std::int16_t>, port_accumulators> ports;
            for (std::size_t p = 0; p < port_accumulators; ++p) ports[p] = accumulator(p);
            kernel::mix_elements(e_, mixer_, *mix_, call_, 0, ports, nullptr, index);
            kernel::mix_silent_tracks(e_, mixer_, *mix_, call_, 0, ports, mask_, index);
            for (std::size_t p = 0; p < port_accumulators; ++p) {
                // Each port runs its own effect and volume stage before being summed into the
                // output block.
                port_stage(p, ports[p]);
                mixer_.routines->add(target, ports[p]);
            }
            std::uint64_t taken = std::min<std::uint64_t>(remaining, e_.work.block_bytes);
            length += static_cast<std::size_t>(taken);
            remaining -= taken;
            call_.advance();
        }
        // `length` is in bytes; `frames` counts 16-bit samples, both channels.
        std::span<std::int16_t> frames = out.first(length / sizeof(std::int16_t));
        // Aux sends are mixed once over the whole buffer, after all its blocks.
        if (mix_->aux->enabled) aux::mix_into_render(e_, *mix_->aux, mix_->settings, mixer_.buses, frames);
        auto bytes = std::as_writable_bytes(out);
        // Returns one byte per frame.
        if (layout_.mono) return bytes.first(to_mono_8_bits(frames));
        if (layout_.wide) {
            // The expansion rewrites the same buffer, which is why output_ was sized at 3/2.
            mixing::expand_to_24_bits(bytes, frames.size());
            return bytes.first(frames.size() * 3);
        }
        return bytes.first(length);
    }

    // Each frame becomes one unsigned byte of the clamped (not halved) sum.
    static std::size_t to_mono_8_bits(std::span<std::int16_t> frames) {
        auto* out = reinterpret_cast<std::uint8_t*>(frames.data());
        const std::size_t count = frames.size() / 2;
        for (std::size_t i = 0; i < count; ++i) {
            // Bytes are written over the samples in place: byte i is written after samples 2i and
            // 2i+1 have been read, and it never reaches a sample still to be read. Example:
            // 20000+20000 clamps to 32767, >>8 gives 127, ^0x80 gives 255; -32768 maps to 0.
            std::int32_t sum = std::clamp<std::int32_t>(std::int32_t{frames[2 * i]} + frames[2 * i + 1], INT16_MIN, INT16_MAX);
            out[i] = static_cast<std::uint8_t>((sum >> 8) ^ 0x80);
        }
        return count;
    }

    void port_stage(std::size_t port, std::span<std::int16_t> block) {
        const MixSettings& settings = mix_->settings;
        const ProcessingParams& processing = settings.port_processing[port];
        const std::size_t track = processing.effect_track;
        const auto length = static_cast<std::uint32_t>(block.size() * sizeof(std::int16_t));
        // The same effect chain runs before the fader (last argument 0) and after it (1), each
        // only when the port's processing is on and the stage mask selects it.
        if (processing.enable && (mask_ & kernel::port_effects_before))
            trvFXProcessBuf(static_cast<std::uint32_t>(track), block.data(), length, 1, 0);
        if (processing.enable && (mask_ & kernel::port_outside_before))
            outside::process(e_, outside::Stage::before_fader, track, block);
        // 128 is unity gain, and master scales by master/128: port 64 with master 128 gives 64.
        // The volume law maps the result, and the multiply is skipped at exactly 128.
        std::uint32_t gain = 128;
        if (mask_ & kernel::port_volumes) gain = settings.port_volume[port];
        if (mask_ & kernel::master_volume) gain = gain * settings.master_volume >> 7;
        gain = apply_volume_law(settings, gain);
        if (gain != 128) mixer_.routines->multiply(block, {static_cast<std::int32_t>(gain), static_cast<std::int32_t>(gain)});
        if (processing.enable && (mask_ & kernel::port_effects_after))
            trvFXProcessBuf(static_cast<std::uint32_t>(track), block.data(), length, 1, 1);
        if (processing.enable && (mask_ & kernel::port_outside_after))
            outside::process(e_, outside::Stage::after_fader, track, block);
    }

    void begin_processing() {
        outside::clear_error(e_);
        aux::begin_processing(e_, *mix_->aux);
        kernel::begin_track_processing(e_, mixer_, *mix_);
        // Effect processing begins for each enabled port here and ends for the same ports in
        // end_processing.
        for (const ProcessingParams& p : mix_->settings.port_processing)
            if (p.enable) trvFXBegProcess(p.effect_track);
    }

    void end_processing() {
        // The copy's own voices are closed first, before the processing they feed is ended.
        kernel::close_voices(*mix_);
        for (const ProcessingParams& p : mix_->settings.port_processing)
            if (p.enable) trvFXEndProcess(p.effect_track);
        kernel::end_track_processing(e_, mixer_);
        aux::end_processing(e_, *mix_->aux);
    }

    Engine& e_;
    RenderedLayout layout_;
    std::uint16_t mask_;
    std::vector<std::int16_t> output_;
    std::vector<std::int16_t> accumulators_;
    std::shared_ptr<const snapshot::Mix> mix_;
    kernel::MixCall call_;
    // Scratch, filters and bus buffers of its own: a render never writes
    // what playback uses.
    kernel::Mixer mixer_;
};

// A render running, told to the application as it starts and ends.
class RenderSession {
public:
    // `run_` is built before this body runs, so `running` is already set when the start is posted.
    // It is also still set while the end notification is sent, because members are destroyed after
    // the destructor body.
    RenderSession(Engine& e, std::uint16_t stage_mask) : run_(e) {
        notify_application(trv_notify_render_started, 0, 0, Delivery::post);
        e.render.failed = false;
        e.render.stage_mask = stage_mask;
    }
    // Sent, not posted: the application handles the end before the render's caller carries on.
    ~RenderSession() { notify_application(trv_notify_render_ended, 0, 0, Delivery::send); }
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

private:
    RenderRun run_;
};

TrvSoundRecord* sound_record(platform::memory::Locked& lock) {
    // Null when the lock failed or the block is too small to hold a record.
    return lock && lock.bytes().size() >= sizeof(TrvSoundRecord) ? lock.as<TrvSoundRecord>() : nullptr;
}

std::filesystem::path rendered_path(platform::Handle sound) {
    platform::memory::Locked lock{sound};
    TrvSoundRecord* r = sound_record(lock);
    // An empty path means not rendered: no working path or zero data length.
    if (!r || !r->working_path[0] || !r->data_length) return {};
    // `strnlen` bounds the name when the array is not terminated.
    return std::filesystem::path(std::string(r->working_path, strnlen(r->working_path, sizeof r->working_path)));
}

// Clears the record's rendered file, deleting it unless it was moved away.
void forget_rendered_sound(platform::Handle sound, bool delete_file) {
    platform::memory::Locked lock{sound};
    TrvSoundRecord* r = sound_record(lock);
    if (!r) return;
    if (r->working_path[0] && delete_file) platform::file_system::delete_file(r->working_path);
    // The path is cleared even when the file was kept, so the record no longer claims it.
    std::memset(r->working_path, 0, sizeof r->working_path);
    r->data_length = 0;
}

bool adopt_rendered_file(platform::Handle sound, const std::filesystem::path& path, const TrvPcmFormat& format,
                         std::uint32_t length) {
    const std::string name = path.string();
    platform::memory::Locked lock{sound};
    TrvSoundRecord* r = sound_record(lock);
    // The name must fit with a terminator; when it does not, the record is left untouched.
    if (!r || name.size() >= sizeof r->working_path) return false;
    // The file the record held before is deleted before the new one is taken over.
    if (r->working_path[0]) platform::file_system::delete_file(r->working_path);
    std::memset(r->working_path, 0, sizeof r->working_path);
    std::memcpy(r->working_path, name.data(), name.size());
    r->format = format;
    // 44100 Hz 16-bit stereo gives 176400 bytes per second and 1764 per 10 ms.
    r->bytes_per_10ms = static_cast<std::uint16_t>(format.average_bytes_per_second / 100);
    r->data_length = length;
    return true;
}

TrvPcmFormat rendered_format(const Engine& e, RenderedLayout layout) {
    if (layout.mono) return pcm_format(1, e.work.frequency, 8);
    return pcm_format(2, e.work.frequency, layout.wide ? 24 : 16);
}

// Stereo is 24-bit when the output resolution is 24, otherwise 16-bit.
RenderedLayout stereo_layout(const Engine& e) { return {false, e.settings.output_resolution == 24}; }

// The render's 10 ms steps, counted from the mix's first position: a block
// sounds alike in every render that steps from the same origin.
struct Steps {
    std::uint32_t origin;
    // Start of the step that holds `t`.
    std::uint32_t holding(std::uint32_t t) const { return t <= origin ? origin : origin + (t - origin) / 10 * 10; }
    // End of the step that holds `t`.
    std::uint32_t after(std::uint32_t t) const { return t < origin ? origin : holding(t) + 10; }
};

// Whether the old render's blocks can stand in for a render that starts at
// `a`: both must step alike, and each step must be a whole number of frames
// so that a step's place in either file is the bytes of its time.
bool old_render_reusable(const Engine& e, std::uint32_t a) {
    const std::uint32_t moved = a > e.render.first ? a - e.render.first : e.render.first - a;
    // The starts must differ by whole steps, and a block must be exactly 10 ms, for example 441
    // samples at 44100 Hz.
    return moved % 10 == 0 && std::uint64_t{e.work.block_samples} * 100 == e.work.frequency;
}

bool enough_space(const std::filesystem::path& file, std::uint64_t bytes) {
    // A bare file name is checked against the current directory.
    return platform::file_system::free_space(file.parent_path().empty() ? "." : file.parent_path()) >= bytes;
}

// Copies [from, to) of the old rendered file (which starts at `origin`).
bool copy_rendered(const Engine& e, const std::filesystem::path& old_file, RenderedLayout layout, std::uint32_t origin,
                   std::uint32_t from, std::uint32_t to, const Writer& write) {
    if (from >= to) return true;
    MmioFile file = open_sample_data(old_file, SampleContainer::riff_wave);
    if (!file) return false;
    // open_sample_data leaves the file at its data, so the seek is relative: the bytes of [origin,
    // from) in the file's layout.
    if (mmio::seek(file.get(), layout.bytes(work_bytes(e, origin, from)), mmio::Origin::Current) < 0) return false;
    std::uint64_t left = layout.bytes(work_bytes(e, from, to));
    // Copied in 64 KiB pieces.
    std::vector<std::byte> piece(std::size_t{64} << 10);
    while (left > 0) {
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        std::int64_t got = mmio::read(file.get(), std::span(piece).first(want));
        // A short file or a read error fails the copy.
        if (got <= 0) return false;
        if (!write(std::span<const std::byte>(piece).first(static_cast<std::size_t>(got)))) return false;
        left -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// Renders the steps that hold the changed range again, into the existing
// rendered file.
std::int32_t rerender_in_place(Engine& e, Renderer& renderer, const std::filesystem::path& file, std::uint32_t a,
                               std::uint32_t b) {
    const Steps steps{a};
    // The steps around the change: with a=0 and a change at 1234..2345, from=1230 and to=2350,
    // capped at b.
    const std::uint32_t from = steps.holding(e.model.changed_begin);
    const std::uint32_t to = std::min(b, steps.after(e.model.changed_end));
    if (from >= to) return ok;
    auto opened = mmio::open(file, mmio::Mode::ReadWrite);
    MmioFile out(opened.handle);
    if (!out) return err_disk_write;
    {
        // A second opening finds where the data chunk starts, so the writable handle can seek to
        // data plus the bytes of [a, from).
        MmioFile probe = open_sample_data(file, SampleContainer::riff_wave);
        if (!probe) return err_disk_write;
        std::int64_t data = mmio::position(probe.get());
        RenderedLayout layout = stereo_layout(e);
        if (mmio::seek(out.get(), data + static_cast<std::int64_t>(layout.bytes(work_bytes(e, a, from))),
                       mmio::Origin::Begin) < 0)
            return err_disk_write;
    }
    std::int32_t result = renderer.run(from, to, [&](std::span<const std::byte> bytes) {
        return mmio::write(out.get(), bytes) == static_cast<std::int64_t>(bytes.size());
    });
    // A failed close is reported only when the render itself succeeded.
    if (!out.close() && result == ok) result = err_disk_write;
    return result;
}

// The new rendered file from the old one and fresh renders, as the extent
// of the mix moved at one end, the other or both.
std::int32_t render_new_file(Engine& e, Renderer& renderer, const std::filesystem::path& old_file, bool reuse,
                             std::uint32_t a, std::uint32_t b, const Writer& write) {
    const RenderedLayout layout = stereo_layout(e);
    const std::uint32_t a0 = e.render.first;
    const std::uint32_t b0 = e.render.last;
    const Steps steps{a};
    // Same start: copy the old head [a, k), then render from k.
    if (reuse && a == a0) {
        // The old render is good up to the step that holds the first change.
        const std::uint32_t k = std::min(steps.holding(e.model.changed_begin), b);
        if (!copy_rendered(e, old_file, layout, a0, a, k, write)) return err_disk_write;
        return renderer.run(k, b, write);
    }
    // Same end: render up to the step after the last change, then copy the old tail. The offsets
    // count from the old origin a0, since a differs from it.
    if (reuse && b == b0) {
        // ... and again from the step after the one that holds the last change.
        const std::uint32_t k = steps.after(e.model.changed_end);
        std::int32_t result = renderer.run(a, std::min(k, b), write);
        if (result != ok) return result;
        return copy_rendered(e, old_file, layout, a0, std::min(k, b), b, write) ? ok : err_disk_write;
    }
    // Neither end matches, or reuse is off: everything is rendered.
    return renderer.run(a, b, write);
}

std::int32_t remix(Engine& e, bool mono) {
    if (!e.model.element_table || element_count(e) == 0) return err_nothing_to_mix;
    // Changed only when a begin is recorded and lies at or before the end.
    const bool changed = e.model.changed_begin != empty_range && e.model.changed_begin <= e.model.changed_end;
    // Stereo with nothing changed and a valid render has nothing to do; mono is always rendered
    // again.
    if (!mono && !changed && e.render.last > e.render.first) return err_nothing_to_mix;
    const RenderedLayout layout = mono ? RenderedLayout{true, false} : stereo_layout(e);
    const std::uint32_t a = trvBegOfTrackPos();
    const std::uint32_t b = trvEndOfTrackPos();

    Renderer renderer(e, layout, kernel::all_stages);
    if (!renderer.allocate()) return err_memory;
    const std::filesystem::path old_file = rendered_path(e.render.working_sounds[mono ? 1 : 0]);
    // Only a stereo render with an existing file, a valid range and aligned steps is reused.
    const bool reuse =
        !mono && !old_file.empty() && e.render.last > e.render.first && old_render_reusable(e, a);
    // Same extent: only the changed steps are rewritten, so the space check counts just the
    // changed range.
    if (reuse && a == e.render.first && b == e.render.last) {
        if (!enough_space(old_file, layout.bytes(work_bytes(e, e.model.changed_begin, e.model.changed_end))))
            return err_disk_space;
        RenderSession session(e, kernel::all_stages);
        std::int32_t result = rerender_in_place(e, renderer, old_file, a, b);
        // The changed range is reset only on success, so a failed or cancelled run retries the
        // same range.
        if (result == ok) reset_changed_range(e);
        return result;
    }

    std::optional<TemporaryFile> file = reserve_working_copy();
    if (!file) return err_disk_write;
    // Room is needed for the whole range, since a new file is written in full.
    if (!enough_space(file->path(), layout.bytes(work_bytes(e, a, b)))) return err_disk_space;
    const TrvPcmFormat format = rendered_format(e, layout);
    std::optional<WaveWriter> writer = WaveWriter::create(file->path(), format, long_file_buffer);
    if (!writer) return err_disk_write;

    RenderSession session(e, kernel::all_stages);
    std::int32_t result = render_new_file(e, renderer, old_file, reuse, a, b,
                                          [&](std::span<const std::byte> bytes) { return writer->write(bytes); });
    if (result != ok) return result;
    if (!writer->finish()) return err_disk_write;
    if (!adopt_rendered_file(e.render.working_sounds[mono ? 1 : 0], file->path(), format, writer->data_bytes()))
        return err_disk_write;
    // Kept only after the record owns the file, so a failed run leaves no file behind.
    file->keep();
    // The mono render records only its start; stereo records its extent and clears the changed
    // range.
    if (mono) {
        e.render.mono_first = a;
    } else {
        e.render.first = a;
        e.render.last = b;
        reset_changed_range(e);
    }
    return ok;
}

std::int32_t render_selection(Engine& e, const char* file, std::uint32_t start, std::uint32_t end,
                              std::uint16_t stage_mask) {
    // A missing or empty name is reported as a write error.
    if (!file || !*file) return err_disk_write;
    if (std::int32_t refused = refuse_save_target(file)) return refused;
    if (!e.model.element_table || element_count(e) == 0 || start >= end) return err_nothing_to_mix;
    const std::filesystem::path target(file);
    const RenderedLayout layout = stereo_layout(e);
    if (!enough_space(target, layout.bytes(work_bytes(e, start, end)))) return err_disk_space;
    Renderer renderer(e, layout, stage_mask);
    if (!renderer.allocate()) return err_memory;
    std::optional<TemporaryFile> temporary = temporary_file_beside(target);
    if (!temporary) return err_disk_write;
    std::optional<WaveWriter> writer = WaveWriter::create(temporary->path(), rendered_format(e, layout), long_file_buffer);
    if (!writer) return err_disk_write;
    RenderSession session(e, stage_mask);
    std::int32_t result =
        renderer.run(start, end, [&](std::span<const std::byte> bytes) { return writer->write(bytes); });
    if (result != ok) return result;
    // The target is replaced only once the temporary file is complete.
    if (!writer->finish() || !platform::file_system::replace_file(temporary->path(), target)) return err_disk_write;
    temporary->keep();
    return ok;
}

bool selected_range(Engine& e, std::uint32_t& start, std::uint32_t& end) {
    // Start at the largest value so `min` works; end at 0.
    start = 0xFFFFFFFF;
    end = 0;
    std::lock_guard lock(e.model.element_mutex);
    if (!e.model.element_table) return false;
    platform::memory::Locked table{e.model.element_table};
    if (!table) return false;
    const auto* elements = table.as<TrvElemRecord>();
    for (std::uint32_t i = 0, n = element_count(e); i < n; ++i) {
        const TrvElemRecord& el = elements[i];
        if (!(el.flags & trv_flag_selected)) continue;
        start = std::min(start, std::uint32_t{el.start});
        // A stretch ratio of 0 or 1000 means unstretched and uses `end`; other ratios end at
        // `real_end`.
        std::uint32_t stop = el.stretch_ratio && el.stretch_ratio != 1000 ? el.real_end : el.end;
        end = std::max(end, stop);
    }
    // False when nothing is selected.
    return start < end;
}

}  // namespace

RenderRun::RenderRun(Engine& e) : e_(e) { e.render.running = true; }

RenderRun::~RenderRun() { e_.render.running = false; }

bool pump_render(Engine& e) {
    platform::windows::dispatch_pending();
    if (e.render.pump) e.render.pump(e.render.pump_context);
    // False once trvStopRemix has cleared `running`.
    return e.render.running;
}

void discard_rendered_mix(Engine& e, bool stereo_file_moved) {
    playback::stop_rendered_mix(e);
    for (platform::Handle sound : e.render.working_sounds)
        if (sound) forget_rendered_sound(sound, !(stereo_file_moved && sound == e.render.working_sounds[0]));
    e.render.first = 0;
    e.render.last = 0;
    e.render.mono_first = 0;
}

}  // namespace trv

using namespace trv;

std::int32_t trvRemix(std::int32_t mono) { return remix(engine(), mono != 0); }

void trvStopRemix(void) { engine().render.running = false; }

std::int32_t trvIsMixMonOK(void) { return rendered_path(engine().render.working_sounds[1]).empty() ? 0 : 1; }

void trvSetRenderPump(TrvRenderPumpProc pump, void* context) {
    RenderState& r = engine().render;
    r.pump = pump;
    // The context is dropped along with the pump.
    r.pump_context = pump ? context : nullptr;
}

std::int32_t trvRemixSelBetweenPos(const char* file, std::uint32_t start, std::uint32_t end, std::uint16_t stage_mask) {
    return render_selection(engine(), file, start, end, stage_mask);
}

std::int32_t trvRemixSel(const char* file, std::uint16_t stage_mask) {
    Engine& e = engine();
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    if (!selected_range(e, start, end)) return err_nothing_to_mix;
    return render_selection(e, file, start, end, stage_mask);
}

std::int32_t trvTracking(const char* file, std::int32_t normalise) {
    Engine& e = engine();
    trvStopWave();
    if (!file || !*file) return err_disk_write;
    if (std::int32_t refused = refuse_save_target(file)) return refused;
    std::int32_t result = trvRemix(0);
    // Nothing to mix is still fine when an earlier stereo render exists; that render is saved
    // instead.
    if (result == err_nothing_to_mix && rendered_path(e.render.working_sounds[0]).empty()) return result;
    if (result != ok && result != err_nothing_to_mix) return result;
    // Read before trvClear, which drops the rendered mix.
    const std::uint32_t start = e.render.first;
    // The mix is cleared next: the rendered file itself can become the target.
    if (normalise != 0 || !move_rendered_mix(e, file, e.play_format)) {
        result = save_rendered_mix(e, file, false, normalise != 0, e.play_format);
        if (result != ok) return result;
    }

    trvClear();
    std::uint32_t sound = 0;
    if ((result = trvRegisterWave(file, &sound)) != ok) return result;
    TrvElemRecord element{};
    if (!trvInitEditElem(&element, sound, 0)) return err_no_sound;
    // The saved file comes back as one element on track 0, at the render's start and with its own
    // length.
    const std::uint32_t length = element.end - element.start;
    element.start = start;
    element.end = start + length;
    element.track = 0;
    trvCalcRealEnd(&element);
    return trvAddElemDirect(element);
}
