#include "kernel.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "aux_sends.h"
#include "engine.h"
#include "equaliser.h"
#include "outside_processor.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "sample_convert.h"
#include "time_stretch.h"
#include "trvfx32.h"
#include "wave_probe.h"

namespace trv::kernel {
namespace {

namespace mmio = platform::mmio;

constexpr std::uint32_t pan_centre_gain = 110;
constexpr std::uint32_t offline_read_limit = 17640;  // bytes of an element's offline read buffer, plus a header
constexpr std::uint32_t offline_read_extra = 44;

// The play state an element keeps in the run-time part of its record while
// its sound file is open.
struct ElementPlay {
    std::uint32_t bytes_left = 0;
    std::uint32_t file_position = 0;  // absolute byte offset of the next read
    std::uint32_t data_start = 0;  // offset of the first sample byte
    std::uint16_t stretch_input = 0;  // work-format bytes per block, 0 without stretching
    StereoGains last_gains;
    bool ramp_started = false;
};

template <class T>
void get(const std::uint8_t* from, T& value) {
    std::memcpy(&value, from, sizeof value);
}
template <class T>
void put(std::uint8_t* to, const T& value) {
    std::memcpy(to, &value, sizeof value);
}

ElementPlay load_play(const TrvElemRecord& el) {
    ElementPlay play;
    get(el.runtime72, play.bytes_left);
    play.stretch_input = el.runtime76;
    play.file_position = el.runtime82;
    std::int16_t left = 0;
    std::int16_t right = 0;
    get(el.runtime90, left);
    get(el.runtime90 + 2, right);
    play.last_gains = {left, right};
    play.ramp_started = el.runtime90[4] != 0;
    get(el.runtime90 + 5, play.data_start);
    return play;
}

void store_play(TrvElemRecord& el, const ElementPlay& play) {
    put(el.runtime72, play.bytes_left);
    el.runtime76 = play.stretch_input;
    el.runtime82 = play.file_position;
    put(el.runtime90, static_cast<std::int16_t>(play.last_gains.left));
    put(el.runtime90 + 2, static_cast<std::int16_t>(play.last_gains.right));
    el.runtime90[4] = play.ramp_started ? 1 : 0;
    put(el.runtime90 + 5, play.data_start);
}

struct SoundFacts {
    TrvPcmFormat format{};
    std::uint16_t bytes_per_10ms = 0;
    bool usable = false;
};

SoundFacts sound_facts(std::uint32_t sound) {
    platform::memory::Locked record{sound};
    if (!record || record.bytes().size() < sizeof(TrvSoundRecord)) return {};
    const auto* r = record.as<TrvSoundRecord>();
    SoundFacts facts{r->format, r->bytes_per_10ms, false};
    facts.usable = SampleLayout::of(facts.format).supported() && facts.format.samples_per_second != 0;
    return facts;
}

std::uint16_t stretch_ratio(const TrvElemRecord& el) {
    std::uint16_t ratio = el.stretch_ratio;
    return ratio == 0 ? natural_stretch_ratio : ratio;
}

bool stretched(const TrvElemRecord& el) { return stretch_ratio(el) != natural_stretch_ratio; }

std::uint32_t element_end(const TrvElemRecord& el) { return stretched(el) ? el.real_end : el.end; }

// Milliseconds of the sound the element plays.
std::uint32_t sound_span_ms(const TrvElemRecord& el) {
    const std::uint32_t begin = el.begin_in_sound;
    const std::uint32_t end = el.end_in_sound;
    return end > begin ? end - begin : 0;
}

// Bytes of whole frames of `ms` milliseconds of a sound.
std::int64_t sound_bytes(const TrvPcmFormat& format, std::uint32_t ms) {
    return std::int64_t{format.block_align} * (std::uint64_t{ms} * format.samples_per_second / 1000);
}

void close_element(TrvElemRecord& el) {
    if (el.file) mmio::close(el.file);
    el.file = 0;
    release_stretch_state(el.stretch_state);
    el.stretch_state = 0;
}

std::uint32_t read_buffer_size(const Engine& e, const TrvElemRecord& el, const TrvPcmFormat& format) {
    if (e.kernel.offline) {
        std::int64_t length = sound_bytes(format, sound_span_ms(el));
        return static_cast<std::uint32_t>(std::min<std::int64_t>(length, offline_read_limit)) + offline_read_extra;
    }
    return e.kernel.reverse ? 0 : e.file_open_buffer;
}

// Opens the element's sound file positioned for the current position; false
// (the element stays silent) when it cannot.
bool open_element(Engine& e, TrvElemRecord& el) {
    std::string path;
    TrvPcmFormat format{};
    {
        platform::memory::Locked record{el.sound};
        if (!record || record.bytes().size() < sizeof(TrvSoundRecord)) return false;
        const auto* r = record.as<TrvSoundRecord>();
        path.assign(r->working_path, strnlen(r->working_path, sizeof r->working_path));
        format = r->format;
    }
    if (!SampleLayout::of(format).supported()) return false;
    MmioFile file = open_sample_data(path, container_of(format.format_tag), read_buffer_size(e, el, format));
    if (!file) return false;

    const State& k = e.kernel;
    ElementPlay play;
    play.data_start = static_cast<std::uint32_t>(mmio::position(file.get()));
    std::uint32_t offset = (k.reverse ? k.reverse_position : k.position) - el.start;
    if (stretched(el)) {
        std::uint16_t ratio = stretch_ratio(el);
        play.stretch_input = static_cast<std::uint16_t>(stretch_input_bytes(e.work.block_bytes, ratio));
        std::uint32_t state = create_stretch_state(
            {e.work.frequency, el.stretch_mode, 2, play.stretch_input, e.work.block_bytes});
        if (!state) return false;
        el.stretch_state = state;
        offset = static_cast<std::uint32_t>(std::uint64_t{offset} * 1000 / ratio);
    }
    const ByteRange range = element_byte_range(el, format);
    const std::int64_t into = sound_bytes(format, offset);
    const std::int64_t trims = range.length - sound_bytes(format, sound_span_ms(el));
    std::int64_t seek = play.data_start + range.first + into;
    std::int64_t left = k.reverse ? into + trims : range.length - into;
    play.file_position = static_cast<std::uint32_t>(std::max<std::int64_t>(seek, play.data_start));
    play.bytes_left = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, UINT32_MAX));
    if (mmio::seek(file.get(), play.file_position, mmio::Origin::Begin) < 0) {
        release_stretch_state(el.stretch_state);
        el.stretch_state = 0;
        return false;
    }
    el.file = file.release();
    store_play(el, play);
    return true;
}

// Forward: elements open on the first block at or after their start and
// close at their end. Reverse: they sound while the reverse position lies
// inside them.
bool element_sounds(const State& k, const TrvElemRecord& el) {
    std::uint32_t end = element_end(el);
    if (k.reverse) return k.reverse_position >= el.start && k.reverse_position <= end;
    return end > k.position && (el.file || el.start <= k.position);
}

std::uint32_t block_bytes(std::span<const std::int16_t> block) {
    return static_cast<std::uint32_t>(block.size() * sizeof(std::int16_t));
}

bool run_effects(std::size_t track, std::span<std::int16_t> block, bool tail_only, bool after_fader) {
    return trvFXProcessBuf(static_cast<std::uint32_t>(track), block.data(), block_bytes(block), tail_only ? 1 : 0,
                           after_fader ? 1 : 0) != 0;
}

void multiply_phased(const State& k, std::span<std::int16_t> block, StereoGains gains, bool inverted) {
    k.routines->multiply(block, inverted ? gains.negated() : gains);
}

// The element's gains, and whether it reads and sounds in this block.
struct ElementLevels {
    bool silent = true;
    StereoGains gains;
    std::int32_t level = 0;
    std::uint32_t volume = 0;
};

ElementLevels element_levels(Engine& e, const TrvElemRecord& el, const ElementPlay& play, std::size_t track,
                             std::uint32_t position) {
    TrackValues values = track_values(e, track, position);
    ElementLevels out;
    out.volume = values.volume;
    out.silent = values.volume == 0 && !aux::has_active_pre_fader_send(e, track);
    bool ramping_down = e.settings.volume_transition && play.ramp_started && play.last_gains != StereoGains{};
    if (out.silent && !ramping_down) return out;
    out.silent = false;

    const std::uint32_t start = el.start;
    std::uint32_t into = position - std::min(position, start);
    if (stretched(el)) into = static_cast<std::uint32_t>(std::uint64_t{into} * 1000 / stretch_ratio(el));
    std::uint32_t time = el.begin_in_sound + into;
    std::array<std::uint32_t, 4> volume_times{el.begin_in_sound, el.volume_time[0], el.volume_time[1], el.end_in_sound};
    std::array<std::uint32_t, 4> pan_times{el.begin_in_sound, el.pan_time[0], el.pan_time[1], el.end_in_sound};
    std::array<std::uint8_t, 4> volume_levels;
    std::array<std::uint8_t, 4> pan_levels;
    std::memcpy(volume_levels.data(), el.volume_level, 4);
    std::memcpy(pan_levels.data(), el.pan_level, 4);
    out.level = envelope_value(volume_times, volume_levels, time);
    std::int32_t balance = envelope_value(pan_times, pan_levels, time);
    out.gains = element_gains(out.level, balance, values.balance, values.volume, e.settings.tracks.gain[track]);
    return out;
}

// Reads the element's next piece into the scratch block and turns it into
// one block of work frames; false when nothing more can be read.
bool read_element_block(Engine& e, TrvElemRecord& el, ElementPlay& play, const SoundFacts& sound, bool silent,
                        std::span<std::int16_t> scratch) {
    State& k = e.kernel;
    const std::uint32_t block = e.work.block_bytes;
    std::uint32_t want = sound.bytes_per_10ms;
    if (play.stretch_input) want = play.stretch_input / work_frame_bytes * sound.format.block_align;
    std::uint32_t size = std::min(play.bytes_left, want);

    if (silent) {
        // Not read, but the file moves on so that the element resumes in place.
        play.file_position = k.reverse ? play.file_position - std::min(play.file_position - play.data_start, size)
                                       : play.file_position + size;
        play.bytes_left -= size;
        return false;
    }
    std::int64_t at = k.reverse ? std::max<std::int64_t>(play.data_start, std::int64_t{play.file_position} - size)
                                : play.file_position;
    if (k.reverse) size = static_cast<std::uint32_t>(std::min<std::int64_t>(size, play.file_position - at));
    auto bytes = std::as_writable_bytes(scratch);
    std::int64_t got = -1;
    if (mmio::position(el.file) == at || mmio::seek(el.file, at, mmio::Origin::Begin) == at)
        got = mmio::read(el.file, bytes.first(size));
    if (got <= 0) {
        play.bytes_left = 0;
        return false;
    }
    play.bytes_left -= static_cast<std::uint32_t>(got);
    play.file_position = static_cast<std::uint32_t>(k.reverse ? at : at + got);

    std::size_t work_bytes = static_cast<std::size_t>(got);
    if (sound.format.average_bytes_per_second != e.work.bytes_per_second)
        work_bytes = to_work_format(bytes.first(static_cast<std::size_t>(got)), bytes, SampleLayout::of(sound.format));
    std::uint32_t piece = play.stretch_input ? play.stretch_input : block;
    if (work_bytes < piece) std::memset(bytes.data() + work_bytes, 0, piece - work_bytes);
    if (play.stretch_input) process_stretch_state(el.stretch_state, scratch);
    if (k.reverse) mixing::reverse_frames(scratch.first(block / sizeof(std::int16_t)));
    return true;
}

void apply_fader(Engine& e, ElementPlay& play, std::span<std::int16_t> block, StereoGains gains, bool inverted) {
    const State& k = e.kernel;
    StereoGains sign_gains = inverted ? gains.negated() : gains;
    StereoGains sign_last = inverted ? play.last_gains.negated() : play.last_gains;
    if (!play.ramp_started) {
        if (e.settings.volume_transition) {
            mixing::ramp(block, {}, sign_gains);
            play.ramp_started = true;
        } else {
            k.routines->multiply(block, sign_gains);
        }
    } else if (gains != play.last_gains) {
        mixing::ramp(block, sign_last, sign_gains);
    } else {
        k.routines->multiply(block, sign_gains);
    }
    play.last_gains = gains;
}

void note_meters(TrvBufferLevels& levels, std::size_t track, std::int8_t group, StereoPeaks peaks) {
    std::size_t slot = 0;
    while (slot < levels.track_count && levels.track_number[slot] != track) ++slot;
    if (slot == levels.track_count) {
        if (slot >= meter_tracks) return;
        levels.track_number[slot] = static_cast<std::uint8_t>(track);
        levels.track_peaks[slot][0] = 0;
        levels.track_peaks[slot][1] = 0;
        levels.track_peak[slot] = 0;
        levels.track_count = static_cast<std::uint16_t>(slot + 1);
    }
    levels.track_peaks[slot][0] = std::max(levels.track_peaks[slot][0], peaks.left);
    levels.track_peaks[slot][1] = std::max(levels.track_peaks[slot][1], peaks.right);
    levels.track_peak[slot] = std::max(levels.track_peaks[slot][0], levels.track_peaks[slot][1]);
    if (group >= 0 && group < 8) {
        levels.group_peaks[group][0] = std::max(levels.group_peaks[group][0], peaks.left);
        levels.group_peaks[group][1] = std::max(levels.group_peaks[group][1], peaks.right);
    }
}

bool metering(const Engine& e) {
    return (e.settings.notify_mask & notify_mask_bit(trv_notify_levels)) && !aux::soloed(e);
}

void mix_element(Engine& e, TrvElemRecord& el, std::span<std::int16_t> target, TrvBufferLevels* levels,
                 std::size_t block_index) {
    State& k = e.kernel;
    const std::size_t track = el.track;
    SoundFacts sound = sound_facts(el.sound);
    if (!sound.usable) return;
    ElementPlay play = load_play(el);
    std::uint32_t position = k.reverse ? k.reverse_position : k.position;
    ElementLevels lv = element_levels(e, el, play, track, position);
    if (!lv.silent) k.current_gains[track] = lv.gains;

    std::span<std::int16_t> scratch(k.element_block);
    bool have_block = read_element_block(e, el, play, sound, lv.silent, scratch);
    if (!have_block) return store_play(el, play);

    std::span<std::int16_t> block = scratch.first(target.size());
    const bool inverted = e.settings.tracks.phase[track] != 0;
    eq::process(e, track, block, sound.format.channels == 1);
    run_effects(track, block, false, false);
    outside::process(e, outside::Stage::before_fader, track, block);
    aux::send(e, track, block_index, block, aux::SendMode::before_fader, 0);
    const std::int64_t centred = ((std::int64_t{std::max(lv.level, 0)} * pan_centre_gain) >> 7) * lv.volume >> 7;
    auto send_gain = static_cast<std::int32_t>(e.settings.tracks.gain[track] * centred >> 8);
    aux::send(e, track, block_index, block, aux::SendMode::element_volume, inverted ? -send_gain : send_gain);

    apply_fader(e, play, block, lv.gains, inverted);
    store_play(el, play);

    run_effects(track, block, false, true);
    outside::process(e, outside::Stage::after_fader, track, block);
    aux::send(e, track, block_index, block, aux::SendMode::after_fader, 0);
    k.routines->add(target, block);

    if (levels && metering(e)) note_meters(*levels, track, e.settings.tracks.group[track], mixing::peaks(block));
    ++k.mixed;
}

std::span<std::int16_t> port_block(std::span<std::span<std::int16_t>> ports, std::size_t port) {
    return port < ports.size() ? ports[port] : std::span<std::int16_t>();
}

}  // namespace

ByteRange element_byte_range(const TrvElemRecord& el, const TrvPcmFormat& format) {
    const std::int64_t align = format.block_align;
    return {sound_bytes(format, el.begin_in_sound) + std::int64_t{el.fine_start} * align,
            sound_bytes(format, sound_span_ms(el)) + (std::int64_t{el.fine_end} - el.fine_start) * align};
}

bool prepare(Engine& e) {
    State& k = e.kernel;
    const std::size_t block_samples = e.work.block_bytes / sizeof(std::int16_t);
    try {
        // The largest piece an element reads: ten blocks of input at the
        // fastest stretch, in a sound layout up to twice the work frame.
        k.element_block.assign(block_samples * 20 + 64, 0);
        k.silence_block.assign(block_samples, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    k.routines = &mixing::routines_for(e.simd);
    k.current_gains.fill({});
    return true;
}

void mix_elements(Engine& e, std::size_t port, std::span<std::span<std::int16_t>> ports, TrvBufferLevels* levels,
                  std::size_t block_index) {
    State& k = e.kernel;
    k.presence.fill(0);
    k.mixed = 0;
    if (!e.element_table) return;
    platform::memory::Locked table{e.element_table};
    if (!table) return;
    auto* elements = table.as<TrvElemRecord>();
    const std::uint32_t count = element_count(e);
    for (std::uint32_t i = 0; i < count; ++i) {
        TrvElemRecord& el = elements[i];
        const std::size_t track = el.track;
        if (track >= kernel_tracks) continue;
        k.presence[track] |= has_elements;
        const std::size_t element_port = e.settings.tracks.port_map[track];
        std::span<std::int16_t> target;
        if (k.offline) {
            target = port_block(ports, element_port);
        } else if (element_port == port && (el.flags & trv_flag_real_time)) {
            target = port_block(ports, port);
        }
        if (target.empty()) continue;
        if (!element_sounds(k, el)) {
            if (el.file) close_element(el);
            continue;
        }
        if (!el.file && !open_element(e, el)) {
            if (k.offline) k.failed = true;
            continue;
        }
        mix_element(e, el, target, levels, block_index);
        k.presence[track] |= sounded;
    }
}

void mix_silent_tracks(Engine& e, std::size_t port, std::span<std::span<std::int16_t>> ports,
                       std::uint16_t stage_mask, std::size_t block_index) {
    State& k = e.kernel;
    const std::size_t last_track = k.offline ? kernel_tracks : meter_tracks;
    for (std::size_t track = 0; track < last_track; ++track) {
        if (k.presence[track] != has_elements) continue;
        const std::size_t track_port = e.settings.tracks.port_map[track];
        if (!k.offline && track_port != port) continue;
        std::span<std::int16_t> target = port_block(ports, track_port);
        if (target.empty()) continue;
        const bool tails = trvFXIsTrackProcessSilence(static_cast<std::uint32_t>(track)) != 0;
        const bool outside_before = outside::runs(e, outside::Stage::before_fader, track);
        const bool outside_after = outside::runs(e, outside::Stage::after_fader, track);
        if (!k.offline && !tails && !outside_before && !outside_after) continue;

        std::span<std::int16_t> block = std::span<std::int16_t>(k.silence_block).first(target.size());
        std::fill(block.begin(), block.end(), std::int16_t{0});
        const bool inverted = e.settings.tracks.phase[track] != 0;
        auto stage = [&](Stage s) { return !k.offline || (stage_mask & s); };
        bool before = false;
        if (tails && stage(silent_effects_before)) before = run_effects(track, block, true, false);
        if (stage(silent_outside_before)) before |= outside::process(e, outside::Stage::before_fader, track, block);
        if (k.offline && stage(silent_sends_before)) {
            aux::send(e, track, block_index, block, aux::SendMode::before_fader, 0);
            aux::send(e, track, block_index, block, aux::SendMode::element_volume, 0);
        }
        if (k.offline ? bool(stage_mask & silent_gains) : before)
            multiply_phased(k, block, k.current_gains[track], inverted);
        bool after = false;
        if (tails && stage(silent_effects_after)) after = run_effects(track, block, true, true);
        if (stage(silent_outside_after)) after |= outside::process(e, outside::Stage::after_fader, track, block);
        if (k.offline && (stage_mask & sends_after)) aux::send(e, track, block_index, block, aux::SendMode::after_fader, 0);
        if (k.offline || before || after) k.routines->add(target, block);
    }
}

void begin_track_processing(Engine& e) {
    eq::begin_processing(e);
    for (std::size_t track = 0; track < kernel_tracks; ++track) {
        trvFXBegProcess(static_cast<std::uint32_t>(track));
        outside::begin_processing(e, track);
    }
}

void end_track_processing(Engine& e) {
    for (std::size_t track = 0; track < kernel_tracks; ++track) {
        trvFXEndProcess(static_cast<std::uint32_t>(track));
        outside::end_processing(e, track);
    }
    eq::end_processing(e);
}

bool mix_single_element(Engine& e, TrvElemRecord& el, std::span<std::int16_t> block) {
    State& k = e.kernel;
    if (!el.file && !open_element(e, el)) return false;
    const SoundFacts sound = sound_facts(el.sound);
    if (!sound.usable) return false;
    ElementPlay play = load_play(el);
    std::span<std::int16_t> scratch(k.element_block);
    const bool read = read_element_block(e, el, play, sound, false, scratch);
    store_play(el, play);
    if (!read) return false;
    const std::uint32_t at = k.reverse ? k.reverse_position : k.position;
    std::uint32_t into = at - std::min(at, el.start);
    if (stretched(el)) into = static_cast<std::uint32_t>(std::uint64_t{into} * 1000 / stretch_ratio(el));
    std::array<std::uint8_t, 4> levels;
    std::memcpy(levels.data(), el.volume_level, 4);
    const std::int32_t level = std::clamp(
        envelope_value({el.begin_in_sound, el.volume_time[0], el.volume_time[1], el.end_in_sound}, levels,
                       el.begin_in_sound + into),
        0, 255);
    std::span<std::int16_t> own = scratch.first(block.size());
    k.routines->multiply(own, {level, level});
    k.routines->add(block, own);
    return true;
}

void close_single_element(TrvElemRecord& el) { close_element(el); }

void close_element_files(Engine& e) {
    if (!e.element_table) return;
    std::lock_guard lock(e.element_mutex);
    platform::memory::Locked table{e.element_table};
    if (!table) return;
    auto* elements = table.as<TrvElemRecord>();
    const std::uint32_t count = element_count(e);
    for (std::uint32_t i = 0; i < count; ++i) close_element(elements[i]);
}

TrackValues track_values(Engine& e, std::size_t track, std::uint32_t position) {
    const Settings& s = e.settings;
    if (track >= track_count) return {};
    std::uint32_t volume = s.tracks.volume[track];
    std::uint32_t balance = s.tracks.balance[track];
    std::uint32_t enable = s.tracks.enable[track];
    const Automation& a = s.automation;
    const bool automated = a.enable && a.event_list && (s.automation_track == -1 || s.automation_track == static_cast<std::int16_t>(track)) &&
                           track / 8 < a.track_bits.size() && (a.track_bits[track / 8] >> (track % 8) & 1);
    if (automated) {
        std::unique_lock<std::recursive_mutex> guard;
        if (a.lock) guard = std::unique_lock(*a.lock);
        platform::memory::Locked list{a.event_list};
        const std::size_t events = std::min<std::size_t>(a.event_count, list.bytes().size() / 8);
        std::array<bool, 4> found{};
        for (std::size_t i = events; i-- > 0 && !(found[1] && found[2] && found[3]);) {
            const std::byte* event = list.data() + 8 * i;
            std::uint32_t time;
            std::uint16_t value;
            std::memcpy(&time, event, 4);
            std::memcpy(&value, event + 4, 2);
            auto event_track = std::to_integer<std::uint8_t>(event[6]);
            auto kind = std::to_integer<std::uint8_t>(event[7]) & 0x7F;
            if (time > position || event_track != track || kind < 1 || kind > 3 || found[kind]) continue;
            found[kind] = true;
            (kind == 1 ? volume : kind == 2 ? balance : enable) = value;
        }
    }
    if (!enable) return {0, 0};
    return {track_volume(e, track, volume), std::min<std::uint32_t>(balance, 128)};
}

std::int32_t envelope_value(const std::array<std::uint32_t, 4>& times, const std::array<std::uint8_t, 4>& levels,
                            std::uint32_t time) {
    std::size_t i = 2;
    while (time < times[i] && i > 0) --i;
    const std::int64_t from = levels[i];
    const std::int64_t to = levels[i + 1];
    if (to == from || time == times[i]) return static_cast<std::int32_t>(from);
    // Points out of order or on top of each other: no slope to follow.
    if (times[i + 1] <= times[i]) return static_cast<std::int32_t>(time >= times[i + 1] ? to : from);
    std::int64_t value = from + (std::int64_t{time} - times[i]) * (to - from) /
                                    (std::int64_t{times[i + 1]} - times[i]);
    return static_cast<std::int32_t>(value);
}

StereoGains element_gains(std::int32_t level, std::int32_t balance, std::uint32_t track_balance, std::uint32_t volume,
                          std::uint32_t gain) {
    // Stored levels and balances beyond their ranges would index past the pan
    // table or turn the gains negative.
    level = std::clamp(level, 0, 255);
    const PanGains element_pan = pan_law[static_cast<std::size_t>(std::clamp(balance, 0, 128))];
    const PanGains track_pan = pan_law[std::min<std::uint32_t>(track_balance, 128)];
    std::int32_t left = ((level * element_pan.left >> 7) * track_pan.left) >> 7;
    std::int32_t right = ((level * element_pan.right >> 7) * track_pan.right) >> 7;
    if (volume < 128) {
        left = left * static_cast<std::int32_t>(volume) >> 7;
        right = right * static_cast<std::int32_t>(volume) >> 7;
    }
    left = std::min(left, 128);
    right = std::min(right, 128);
    return {static_cast<std::int32_t>(std::int64_t{left} * gain >> 8), static_cast<std::int32_t>(std::int64_t{right} * gain >> 8)};
}

}  // namespace trv::kernel
