/*
 * Mixes the elements of a published mix snapshot into port blocks, one block per call.
 * mix_elements decides for each element whether it sounds at the call's position and starts its
 * voice. mix_element reads, converts, stretches or reverses a piece and runs it through the
 * equaliser, effects, outside stages, aux sends and fader before adding it to the port.
 * mix_silent_tracks then lets tracks whose elements all stayed out run effect tails and outside
 * stages on silence. Each voice's atomic stage is shared with a helper: prepare_voice and
 * release_voice touch sources only from empty or ready, while start_voice waits out busy and
 * claims the voice as playing.
 */
#include "kernel.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "aux_sends.h"
#include "engine.h"
#include "equaliser.h"
#include "notifications.h"
#include "outside_processor.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "sample_convert.h"
#include "time_stretch.h"
#include "time_units.h"
#include "trvfx32.h"
#include "wave_probe.h"

namespace trv::kernel {
namespace {

namespace mmio = platform::mmio;

// Centre pan gain in 1/128 units, used for the element-volume send instead of the element's own
// pan.
constexpr std::uint32_t pan_centre_gain = 110;
// An element's offline read buffer at most, plus a header: large reads keep the
// render's system time near that of reading the files alone.
constexpr std::uint32_t offline_read_limit = 131072;
// Added to every offline read buffer on top of the sound bytes.
constexpr std::uint32_t offline_read_extra = 44;

// A stored ratio of 0 means the element plays at its own speed.
std::uint16_t stretch_ratio(const TrvElemRecord& el) {
    std::uint16_t ratio = el.stretch_ratio;
    return ratio == 0 ? natural_stretch_ratio : ratio;
}

bool stretched(const TrvElemRecord& el) { return stretch_ratio(el) != natural_stretch_ratio; }

// A stretched element ends at real_end; an unstretched one ends at end.
std::uint32_t element_end(const TrvElemRecord& el) { return stretched(el) ? el.real_end : el.end; }

// Milliseconds of the sound the element plays.
std::uint32_t sound_span_ms(const TrvElemRecord& el) {
    // Zero when the end does not lie after the begin, so the byte span and read buffer sizes
    // derived from it are never negative.
    const std::uint32_t begin = el.begin_in_sound;
    const std::uint32_t end = el.end_in_sound;
    return end > begin ? end - begin : 0;
}

// Bytes of whole frames of `ms` milliseconds of a sound.
std::int64_t sound_bytes(const TrvPcmFormat& format, std::uint32_t ms) {
    return static_cast<std::int64_t>(frame_bytes_in_ms(ms, format));
}

// The read buffer of an element's file: a render reads a short element's
// whole span at once; real time reads through the configured buffer, and
// backwards without one.
std::uint32_t read_buffer_size(std::uint32_t file_buffer, bool offline, bool reverse, const TrvElemRecord& el,
                               const TrvPcmFormat& format) {
    // For example, a span of 40000 bytes gives 40044, while a long span is capped at 131072 + 44.
    if (offline) {
        std::int64_t length = sound_bytes(format, sound_span_ms(el));
        return static_cast<std::uint32_t>(std::min<std::int64_t>(length, offline_read_limit)) + offline_read_extra;
    }
    return reverse ? 0 : file_buffer;
}

// Bytes of work-format input one stretched block consumes; 0 for an unstretched element, and later
// code treats 0 as no stretch.
std::uint16_t stretch_input_of(const WorkFormat& work, const TrvElemRecord& el) {
    return stretched(el) ? static_cast<std::uint16_t>(stretch_input_bytes(work.block_bytes, stretch_ratio(el))) : 0;
}

// Opens the element's sound file and makes its stretch state; an empty
// source when either fails.
VoiceSource open_source(const WorkFormat& work, const snapshot::Element& element, std::uint32_t read_buffer) {
    // An unusable sound, a failed open or a failed stretch creation all give an empty source, so
    // callers only check source.file. The file position right after opening is taken as the start
    // of the sample data.
    const TrvElemRecord& el = element.record;
    const snapshot::Sound& sound = *element.sound;
    if (!sound.usable) return {};
    VoiceSource source;
    source.file = open_sample_data(sound.path, container_of(sound.format.format_tag), read_buffer);
    if (!source.file) return {};
    source.data_start = static_cast<std::uint32_t>(mmio::position(source.file.get()));
    if (stretched(el)) {
        source.stretch = TimeStretch::create({work.frequency, el.stretch_mode, 2, stretch_input_of(work, el), work.block_bytes});
        if (!source.stretch) return {};
    }
    return source;
}

// Positions a voice's source for the call's position, its stretch state
// afresh; false when the file cannot be positioned.
bool position_voice(const WorkFormat& work, const MixCall& call, const snapshot::Element& element) {
    // The offset is in element time; a stretched element maps it to sound time by 1000 / ratio, so
    // with ratio 2000, 4000 ms into the element is 2000 ms into the sound. The stretch state
    // restarts so no earlier input leaks into the new position.
    const TrvElemRecord& el = element.record;
    const TrvPcmFormat& format = element.sound->format;
    Voice& voice = *element.voice;
    std::uint32_t offset = call.at() - el.start;
    voice.stretch_input = stretch_input_of(work, el);
    if (voice.source.stretch) {
        voice.source.stretch->restart();
        offset = static_cast<std::uint32_t>(std::uint64_t{offset} * 1000 / stretch_ratio(el));
    }
    const std::uint32_t data_start = voice.source.data_start;
    const ByteRange range = element_byte_range(el, format);
    const std::int64_t into = sound_bytes(format, offset);
    // The bytes the fine start and end frames add to or take from the millisecond span.
    const std::int64_t trims = range.length - sound_bytes(format, sound_span_ms(el));
    std::int64_t seek = data_start + range.first + into;
    // Reverse counts what lies behind the position back to the range start, plus the trims;
    // forward counts what lies ahead to the range end.
    std::int64_t left = call.reverse ? into + trims : range.length - into;
    // The seek never goes before the data start, and bytes_left is clamped to 0…UINT32_MAX, so a
    // position before the element cannot wrap.
    voice.file_position = static_cast<std::uint32_t>(std::max<std::int64_t>(seek, data_start));
    voice.bytes_left = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, UINT32_MAX));
    // Cleared gains and ramp flag make apply_fader treat the next block as the voice's first and
    // ramp in from silence when transitions are on.
    voice.last_gains = {};
    voice.ramp_started = false;
    // The seek result is the only failure reported; the byte counts above are set either way.
    return mmio::seek(voice.source.file.get(), voice.file_position, mmio::Origin::Begin) >= 0;
}

// The mixing run takes a voice to play it from the call's position: with
// the source the helper made ready, or (when none was made in time, and
// always in a render) one it opens itself; false (the element stays
// silent this block) when there is none to be had.
bool start_voice(const Engine& e, const MixCall& call, const snapshot::Element& element) {
    // Spins with yield while the helper holds the voice busy. compare_exchange_weak reloads was on
    // failure, so the loop claims the voice as playing from whichever stage it was last seen in:
    // empty, ready or playing.
    Voice& voice = *element.voice;
    Voice::Stage was = voice.stage.load(std::memory_order_acquire);
    for (;;) {
        if (was == Voice::Stage::busy) {
            std::this_thread::yield();
            was = voice.stage.load(std::memory_order_acquire);
        } else if (voice.stage.compare_exchange_weak(was, Voice::Stage::playing, std::memory_order_acq_rel)) {
            break;
        }
    }
    // Only an empty voice needs its own open; a ready one already holds the helper's source. A
    // failed open puts the stage back to empty so the helper may try again.
    if (was == Voice::Stage::empty) {
        const TrvElemRecord& el = element.record;
        voice.source = open_source(
            e.work, element, read_buffer_size(e.file_open_buffer, call.offline, call.reverse, el, element.sound->format));
        if (!voice.source.file) {
            voice.stage.store(Voice::Stage::empty, std::memory_order_release);
            return false;
        }
    }
    if (position_voice(e.work, call, element)) return true;
    // A failed seek leaves the file open, so stop_voice returns the voice to ready rather than
    // empty.
    stop_voice(voice);
    return false;
}

// Frees a voice's source; only where no other thread can hold the voice.
void close_voice(Voice& voice) {
    voice.source = {};
    voice.stage.store(Voice::Stage::empty, std::memory_order_release);
}

// Forward: elements open on the first block at or after their start and
// close at their end. Reverse: they sound while the reverse position lies
// inside them.
bool element_sounds(const MixCall& call, const TrvElemRecord& el, const Voice& voice) {
    // For example, an element from 1000 to 2000 is not opened at a block starting at 990, because
    // its start lies ahead. It opens at the block at 1010, and once playing it continues until the
    // position reaches 2000. Reverse includes both ends.
    std::uint32_t end = element_end(el);
    if (call.reverse) return call.reverse_position >= el.start && call.reverse_position <= end;
    return end > call.position && (voice.playing() || el.start <= call.position);
}

std::uint32_t block_bytes(std::span<const std::int16_t> block) {
    return static_cast<std::uint32_t>(block.size() * sizeof(std::int16_t));
}

// tail_only asks for effect tails on a silent block, and after_fader picks the post-fader effect
// stage; true when trvFXProcessBuf returns nonzero.
bool run_effects(std::size_t track, std::span<std::int16_t> block, bool tail_only, bool after_fader) {
    return trvFXProcessBuf(static_cast<std::uint32_t>(track), block.data(), block_bytes(block), tail_only ? 1 : 0,
                           after_fader ? 1 : 0) != 0;
}

// Negated gains invert the polarity of a track whose phase flag is set.
void multiply_phased(const Mixer& m, std::span<std::int16_t> block, StereoGains gains, bool inverted) {
    m.routines->multiply(block, inverted ? gains.negated() : gains);
}

// The element's gains, and whether it reads and sounds in this block.
struct ElementLevels {
    bool silent = true;
    StereoGains gains;
    std::int32_t level = 0;
    std::uint32_t volume = 0;
};

// The block is silent when the track's volume is 0 and no pre-fader send is active. It is still
// computed when transitions are on and the voice ramped to nonzero gains. With volume 0,
// element_gains returns zero gains, so apply_fader ramps from the last gains down to silence.
ElementLevels element_levels(const snapshot::Mix& mix, const MixCall& call, const TrvElemRecord& el, const Voice& voice) {
    const std::size_t track = el.track;
    const std::uint32_t position = call.at();
    TrackValues values = track_values(mix, track, position, call.record_mute);
    ElementLevels out;
    out.volume = values.volume;
    out.silent = values.volume == 0 && !aux::has_active_pre_fader_send(*mix.aux, track);
    bool ramping_down = mix.settings.volume_transition && voice.ramp_started && voice.last_gains != StereoGains{};
    if (out.silent && !ramping_down) return out;
    out.silent = false;

    const std::uint32_t start = el.start;
    // A position before the element's start counts as 0 ms into it; a stretched element then maps
    // to sound time as in position_voice.
    std::uint32_t into = position - std::min(position, start);
    if (stretched(el)) into = static_cast<std::uint32_t>(std::uint64_t{into} * 1000 / stretch_ratio(el));
    std::uint32_t time = el.begin_in_sound + into;
    // Four-point envelopes run from the sound's begin through the two stored times to its end,
    // with four stored levels each.
    std::array<std::uint32_t, 4> volume_times{el.begin_in_sound, el.volume_time[0], el.volume_time[1], el.end_in_sound};
    std::array<std::uint32_t, 4> pan_times{el.begin_in_sound, el.pan_time[0], el.pan_time[1], el.end_in_sound};
    std::array<std::uint8_t, 4> volume_levels;
    std::array<std::uint8_t, 4> pan_levels;
    std::memcpy(volume_levels.data(), el.volume_level, 4);
    std::memcpy(pan_levels.data(), el.pan_level, 4);
    out.level = envelope_value(volume_times, volume_levels, time);
    std::int32_t balance = envelope_value(pan_times, pan_levels, time);
    out.gains = element_gains(out.level, balance, values.balance, values.volume, mix.settings.tracks.gain[track]);
    return out;
}

// Reads the element's next piece into the scratch block and turns it into
// one block of work frames; false when nothing more can be read.
bool read_element_block(Engine& e, const MixCall& call, Voice& play, const snapshot::Sound& sound, bool silent,
                        std::span<std::int16_t> scratch) {
    // A piece is 10 ms of the sound. For a stretched voice it is instead the frames the stretch
    // consumes, measured in the sound's own frame size.
    const std::uint32_t block = e.work.block_bytes;
    std::uint32_t want = sound.bytes_per_10ms;
    if (play.stretch_input) want = play.stretch_input / work_frame_bytes * sound.format.block_align;
    std::uint32_t size = std::min(play.bytes_left, want);

    // Existing comment aside: a reverse skip stops at the data start, and false makes the caller
    // add nothing for this block.
    if (silent) {
        // Not read, but the file moves on so that the element resumes in place.
        play.file_position = call.reverse ? play.file_position - std::min(play.file_position - play.source.data_start, size)
                                       : play.file_position + size;
        play.bytes_left -= size;
        return false;
    }
    // Reverse reads the piece that ends at the current position, never before the data start, and
    // shortens the size to what lies between them.
    std::int64_t at = call.reverse ? std::max<std::int64_t>(play.source.data_start, std::int64_t{play.file_position} - size)
                                : play.file_position;
    if (call.reverse) size = static_cast<std::uint32_t>(std::min<std::int64_t>(size, play.file_position - at));
    auto bytes = std::as_writable_bytes(scratch);
    std::int64_t got = -1;
    const platform::Handle file = play.source.file.get();
    // Skips the seek when the file already stands where the read begins.
    if (mmio::position(file) == at || mmio::seek(file, at, mmio::Origin::Begin) == at)
        got = mmio::read(file, bytes.first(size));
    // A failed read or end of file zeroes bytes_left, so the element reads nothing more until it
    // is positioned again.
    if (got <= 0) {
        play.bytes_left = 0;
        return false;
    }
    play.bytes_left -= static_cast<std::uint32_t>(got);
    play.file_position = static_cast<std::uint32_t>(call.reverse ? at : at + got);

    std::size_t work_bytes = static_cast<std::size_t>(got);
    // Only a sound whose byte rate differs from the work format is converted, in place in the
    // scratch block. prepare sizes that block for a layout up to twice the work frame.
    if (sound.format.average_bytes_per_second != e.work.bytes_per_second)
        work_bytes = to_work_format(bytes.first(static_cast<std::size_t>(got)), bytes, SampleLayout::of(sound.format));
    std::uint32_t piece = play.stretch_input ? play.stretch_input : block;
    // A short piece is padded with zeros to a full block, or to the stretch input size, so the
    // stages that follow always see whole blocks.
    if (work_bytes < piece) std::memset(bytes.data() + work_bytes, 0, piece - work_bytes);
    if (play.source.stretch) play.source.stretch->process(scratch);
    // Only the first block of frames is reversed; that is the part mix_element takes.
    if (call.reverse) mixing::reverse_frames(scratch.first(block / sizeof(std::int16_t)));
    return true;
}

// Adds the element's next piece times its gains into the target straight
// from the file's buffer, when the sound is stored as work frames and plays
// forward at its own speed; false when the piece has to go through the
// scratch block instead.
bool add_from_file_buffer(const Engine& e, Mixer& m, const MixCall& call, Voice& play,
                          const snapshot::Sound& sound, std::span<std::int16_t> target, StereoGains gains) {
    // Applies only to a forward, unstretched sound already stored at the work byte rate; otherwise
    // false sends the caller through read_element_block.
    if (call.reverse || play.stretch_input || play.source.stretch ||
        sound.format.average_bytes_per_second != e.work.bytes_per_second)
        return false;
    const std::uint32_t size = std::min<std::uint32_t>(play.bytes_left, sound.bytes_per_10ms);
    auto add = [&](std::span<const std::byte> bytes) {
        std::span<std::int16_t> scratch(m.element_block);
        std::span<const std::int16_t> frames;
        // Bytes at an odd address cannot be viewed as int16 samples, so they are copied into the
        // element block first.
        if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(std::int16_t) == 0) {
            frames = {reinterpret_cast<const std::int16_t*>(bytes.data()), bytes.size() / sizeof(std::int16_t)};
        } else {
            std::memcpy(scratch.data(), bytes.data(), bytes.size());
            frames = scratch.first(bytes.size() / sizeof(std::int16_t));
        }
        m.routines->multiply_add(target, frames, gains);
    };
    const std::int64_t got = mmio::read_view(play.source.file.get(), play.file_position, size, add);
    // On a negative result the position and bytes_left stay as they were, so the scratch path
    // reads the same piece.
    if (got < 0) return false;
    // A result of 0 ends the element by zeroing bytes_left.
    play.bytes_left = got == 0 ? 0 : play.bytes_left - static_cast<std::uint32_t>(got);
    play.file_position += static_cast<std::uint32_t>(got);
    return true;
}

// A voice's first block ramps in from silence when transitions are on, or is scaled flat when they
// are off. Later blocks ramp only when the gains changed. Polarity is applied to both ends of the
// ramp, but last_gains stores the unsigned gains so later comparisons ignore the phase.
void apply_fader(const Mixer& m, bool transitions, Voice& play, std::span<std::int16_t> block, StereoGains gains,
                 bool inverted) {
    StereoGains sign_gains = inverted ? gains.negated() : gains;
    StereoGains sign_last = inverted ? play.last_gains.negated() : play.last_gains;
    if (!play.ramp_started) {
        if (transitions) {
            mixing::ramp(block, {}, sign_gains);
            play.ramp_started = true;
        } else {
            m.routines->multiply(block, sign_gains);
        }
    } else if (gains != play.last_gains) {
        mixing::ramp(block, sign_last, sign_gains);
    } else {
        m.routines->multiply(block, sign_gains);
    }
    play.last_gains = gains;
}

// Finds the track's slot or appends one while fewer than meter_tracks are in use, starting it at
// zero. Tracks beyond that count are dropped. Peaks only ever rise within one levels record, and
// group peaks are kept for groups 0 to 7 only.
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

// Levels are metered only when the levels notification bit is set in notify_mask and no aux solo
// is active.
bool metering(const Engine& e, const snapshot::Mix& mix) {
    return (e.settings.notify_mask & notify_mask_bit(trv_notify_levels)) && !aux::soloed(*mix.aux);
}

// True when the element's block only passes its fader on its way into the
// port (no equaliser, effect, outside stage or send on the track, no meter
// reading it, no gain ramp in this block): the product then goes straight
// into the port.
bool fader_only(const Engine& e, const Mixer& m, const snapshot::Mix& mix, std::size_t track, const Voice& voice,
                StereoGains gains, bool metered) {
    // A voice that has ramped before ramps again only when its gains change; one that has not
    // ramps in whenever transitions are on, as apply_fader would do.
    const bool ramps = voice.ramp_started ? gains != voice.last_gains : mix.settings.volume_transition != 0;
    return !metered && !ramps && !eq::shapes(m.filters, *mix.equaliser, track) &&
           trvFXIsTrackProcessed(static_cast<std::uint32_t>(track)) == 0 &&
           !outside::runs(e, outside::Stage::before_fader, track) &&
           !outside::runs(e, outside::Stage::after_fader, track) && !aux::has_active_send(*mix.aux, track);
}

// The gains of a non-silent block are kept per track in current_gains, and mix_silent_tracks
// scales that track's silent blocks by them. A fader-only block goes straight into the port: from
// the file's buffer when possible, else through the scratch block. Every other block passes, in
// order, through the equaliser, the pre-fader effects and outside stage, the pre-fader and
// element-volume sends, the fader, the post-fader effects and outside stage and the post-fader
// send, then is added and metered.
void mix_element(Engine& e, Mixer& m, const snapshot::Mix& mix, const MixCall& call, const snapshot::Element& element,
                 std::span<std::int16_t> target, TrvBufferLevels* levels, std::size_t block_index) {
    const TrvElemRecord& el = element.record;
    const std::size_t track = el.track;
    Voice& voice = *element.voice;
    ElementLevels lv = element_levels(mix, call, el, voice);
    if (!lv.silent) m.current_gains[track] = lv.gains;

    const Tracks& tracks = mix.settings.tracks;
    const bool inverted = tracks.phase[track] != 0;
    const bool metered = levels && metering(e, mix);
    const bool straight = !lv.silent && fader_only(e, m, mix, track, voice, lv.gains, metered);
    const StereoGains sign_gains = inverted ? lv.gains.negated() : lv.gains;
    if (straight && add_from_file_buffer(e, m, call, voice, *element.sound, target, sign_gains)) {
        voice.last_gains = lv.gains;
        return;
    }

    std::span<std::int16_t> scratch(m.element_block);
    // A silent block returns here, after read_element_block has moved the file on.
    if (!read_element_block(e, call, voice, *element.sound, lv.silent, scratch)) return;
    std::span<std::int16_t> block = scratch.first(target.size());
    if (straight) {
        m.routines->multiply_add(target, block, sign_gains);
        voice.last_gains = lv.gains;
        return;
    }
    eq::process(m.filters, *mix.equaliser, track, block, element.sound->format.channels == 1);
    run_effects(track, block, false, false);
    outside::process(e, outside::Stage::before_fader, track, block);
    aux::send(*mix.aux, m.buses, track, block_index, block, aux::SendMode::before_fader, 0);
    // The element-volume send uses the element's envelope level and the track volume with a fixed
    // centre pan. For example, level 255 and volume 128 give 255 × 110 >> 7 = 219, then 219 × 128
    // >> 7 = 219, and the send gain is the track gain × 219 >> 8.
    const std::int64_t centred = ((std::int64_t{std::max(lv.level, 0)} * pan_centre_gain) >> 7) * lv.volume >> 7;
    auto send_gain = static_cast<std::int32_t>(tracks.gain[track] * centred >> 8);
    aux::send(*mix.aux, m.buses, track, block_index, block, aux::SendMode::element_volume,
              inverted ? -send_gain : send_gain);

    apply_fader(m, mix.settings.volume_transition != 0, voice, block, lv.gains, inverted);

    run_effects(track, block, false, true);
    outside::process(e, outside::Stage::after_fader, track, block);
    aux::send(*mix.aux, m.buses, track, block_index, block, aux::SendMode::after_fader, 0);
    m.routines->add(target, block);

    if (metered) note_meters(*levels, track, tracks.group[track], mixing::peaks(block));
}

// A port outside the list gives an empty span, which callers treat as no target.
std::span<std::int16_t> port_block(std::span<std::span<std::int16_t>> ports, std::size_t port) {
    return port < ports.size() ? ports[port] : std::span<std::int16_t>();
}

}  // namespace

// Fine start and end are whole frames of block_align bytes. For example, fine_start 3, fine_end 5
// and block_align 4 move the first byte on by 12 and lengthen the range by 8.
ByteRange element_byte_range(const TrvElemRecord& el, const TrvPcmFormat& format) {
    const std::int64_t align = format.block_align;
    return {sound_bytes(format, el.begin_in_sound) + std::int64_t{el.fine_start} * align,
            sound_bytes(format, sound_span_ms(el)) + (std::int64_t{el.fine_end} - el.fine_start) * align};
}

// Allocates the scratch blocks that mix_element and mix_silent_tracks use, picks the sample
// routines for the session's SIMD level and clears the saved gains; false on allocation failure or
// when the aux buses cannot be allocated.
bool prepare(Mixer& m, const Engine& e) {
    const std::size_t block_samples = e.work.block_bytes / sizeof(std::int16_t);
    try {
        // The largest piece an element reads: ten blocks of input at the
        // fastest stretch, in a sound layout up to twice the work frame.
        m.element_block.assign(block_samples * 20 + 64, 0);
        m.silence_block.assign(block_samples, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m.routines = &mixing::routines_for(e.session.simd);
    m.current_gains.fill({});
    return aux::allocate(m.buses, block_samples);
}

bool prepare(Engine& e) { return prepare(e.kernel.mixer, e); }

// presence is cleared on every call, so mix_silent_tracks sees only this block's tracks. A render
// sends every element to its track's port. Real time takes only elements flagged real-time whose
// track maps to the port being mixed. A track is marked sounded once mix_element ran for it, even
// when its block turned out silent.
void mix_elements(Engine& e, Mixer& m, const snapshot::Mix& mix, MixCall& call, std::size_t port,
                  std::span<std::span<std::int16_t>> ports, TrvBufferLevels* levels, std::size_t block_index) {
    m.presence.fill(0);
    for (const snapshot::Element& element : *mix.elements) {
        const TrvElemRecord& el = element.record;
        Voice& voice = *element.voice;
        const std::size_t track = el.track;
        if (track >= kernel_tracks) continue;
        m.presence[track] |= has_elements;
        const std::size_t element_port = mix.settings.tracks.port_map[track];
        std::span<std::int16_t> target;
        if (call.offline) {
            target = port_block(ports, element_port);
        } else if (element_port == port && (el.flags & trv_flag_real_time)) {
            target = port_block(ports, port);
        }
        // An element taken out of play starts afresh when it comes back.
        if (target.empty() || !element_sounds(call, el, voice)) {
            // A render frees what it no longer plays; real time keeps it.
            if (voice.playing() && (call.offline || element_port == port))
                call.offline ? close_voice(voice) : stop_voice(voice);
            continue;
        }
        // A voice that cannot start fails the whole render; in real time the element just stays
        // out of this block.
        if (!voice.playing() && !start_voice(e, call, element)) {
            if (call.offline) call.failed = true;
            continue;
        }
        mix_element(e, m, mix, call, element, target, levels, block_index);
        m.presence[track] |= sounded;
    }
}

// Handles tracks that have elements but none that sounded. Real time looks only at the first
// meter_tracks tracks on the current port, and only when effect tails or an outside stage would
// run. A render runs the stages its stage_mask selects, and always adds the block.
void mix_silent_tracks(Engine& e, Mixer& m, const snapshot::Mix& mix, const MixCall& call, std::size_t port,
                       std::span<std::span<std::int16_t>> ports, std::uint16_t stage_mask, std::size_t block_index) {
    const bool offline = call.offline;
    const std::size_t last_track = offline ? kernel_tracks : meter_tracks;
    for (std::size_t track = 0; track < last_track; ++track) {
        if (m.presence[track] != has_elements) continue;
        const std::size_t track_port = mix.settings.tracks.port_map[track];
        if (!offline && track_port != port) continue;
        std::span<std::int16_t> target = port_block(ports, track_port);
        if (target.empty()) continue;
        const bool tails = trvFXIsTrackProcessSilence(static_cast<std::uint32_t>(track)) != 0;
        const bool outside_before = outside::runs(e, outside::Stage::before_fader, track);
        const bool outside_after = outside::runs(e, outside::Stage::after_fader, track);
        if (!offline && !tails && !outside_before && !outside_after) continue;

        std::span<std::int16_t> block = std::span<std::int16_t>(m.silence_block).first(target.size());
        std::fill(block.begin(), block.end(), std::int16_t{0});
        const bool inverted = mix.settings.tracks.phase[track] != 0;
        // Real time runs every stage; a render runs only those whose bit is set in stage_mask.
        auto stage = [&](Stage s) { return !offline || (stage_mask & s); };
        bool before = false;
        if (tails && stage(silent_effects_before)) before = run_effects(track, block, true, false);
        if (stage(silent_outside_before)) before |= outside::process(e, outside::Stage::before_fader, track, block);
        if (offline && stage(silent_sends_before)) {
            aux::send(*mix.aux, m.buses, track, block_index, block, aux::SendMode::before_fader, 0);
            aux::send(*mix.aux, m.buses, track, block_index, block, aux::SendMode::element_volume, 0);
        }
        // In real time, the saved track gains scale the block only when a before-fader stage
        // reported output.
        if (offline ? bool(stage_mask & silent_gains) : before)
            multiply_phased(m, block, m.current_gains[track], inverted);
        bool after = false;
        if (tails && stage(silent_effects_after)) after = run_effects(track, block, true, true);
        if (stage(silent_outside_after)) after |= outside::process(e, outside::Stage::after_fader, track, block);
        if (offline && (stage_mask & sends_after))
            aux::send(*mix.aux, m.buses, track, block_index, block, aux::SendMode::after_fader, 0);
        if (offline || before || after) m.routines->add(target, block);
    }
}

// The equaliser's running filters start first, then every kernel track's effects and outside
// stage.
void begin_track_processing(Engine& e, Mixer& m, const snapshot::Mix& mix) {
    eq::begin_processing(m.filters, *mix.equaliser);
    for (std::size_t track = 0; track < kernel_tracks; ++track) {
        trvFXBegProcess(static_cast<std::uint32_t>(track));
        outside::begin_processing(e, track);
    }
}

// The reverse of begin_track_processing: effects and outside stages end first, then the equaliser
// stops processing.
void end_track_processing(Engine& e, Mixer& m) {
    for (std::size_t track = 0; track < kernel_tracks; ++track) {
        trvFXEndProcess(static_cast<std::uint32_t>(track));
        outside::end_processing(e, track);
    }
    eq::end_processing(m.filters);
}

// Plays one element alone through its volume envelope only, with both channels scaled by the same
// level, clamped to 0–255. Track settings, pan, equaliser and effects play no part; false when the
// voice cannot start or nothing can be read.
bool mix_single_element(Engine& e, Mixer& m, const snapshot::Element& element, const MixCall& call,
                        std::span<std::int16_t> block) {
    const TrvElemRecord& el = element.record;
    Voice& voice = *element.voice;
    if (!voice.playing() && !start_voice(e, call, element)) return false;
    std::span<std::int16_t> scratch(m.element_block);
    if (!read_element_block(e, call, voice, *element.sound, false, scratch)) return false;
    const std::uint32_t at = call.at();
    std::uint32_t into = at - std::min(at, el.start);
    if (stretched(el)) into = static_cast<std::uint32_t>(std::uint64_t{into} * 1000 / stretch_ratio(el));
    std::array<std::uint8_t, 4> levels;
    std::memcpy(levels.data(), el.volume_level, 4);
    const std::int32_t level = std::clamp(
        envelope_value({el.begin_in_sound, el.volume_time[0], el.volume_time[1], el.end_in_sound}, levels,
                       el.begin_in_sound + into),
        0, 255);
    std::span<std::int16_t> own = scratch.first(block.size());
    m.routines->multiply(own, {level, level});
    m.routines->add(block, own);
    return true;
}

// A voice with an open file goes back to ready, so the next start reuses the file and only seeks
// again.
void stop_voice(Voice& voice) {
    if (voice.playing()) voice.stage.store(voice.source.file ? Voice::Stage::ready : Voice::Stage::empty, std::memory_order_release);
}

void stop_voices(const snapshot::Mix& mix) {
    for (const snapshot::Element& element : *mix.elements) stop_voice(*element.voice);
}

// Frees every voice's source unconditionally, so it must only run while no helper or mixing run
// holds any voice.
void close_voices(const snapshot::Mix& mix) {
    for (const snapshot::Element& element : *mix.elements) close_voice(*element.voice);
}

// The helper's side: it acts only on an empty voice and holds it busy while opening, so
// start_voice waits rather than opening the same file again. It always sizes the read buffer for
// real time, and a failed open leaves the voice empty.
void prepare_voice(const Engine& e, const snapshot::Element& element, bool reverse, std::uint32_t file_buffer) {
    Voice& voice = *element.voice;
    Voice::Stage was = Voice::Stage::empty;
    if (!voice.stage.compare_exchange_strong(was, Voice::Stage::busy, std::memory_order_acq_rel)) return;
    const TrvElemRecord& el = element.record;
    voice.source =
        open_source(e.work, element, read_buffer_size(file_buffer, false, reverse, el, element.sound->format));
    voice.stage.store(voice.source.file ? Voice::Stage::ready : Voice::Stage::empty, std::memory_order_release);
}

// Frees only a ready voice; a voice that is playing, busy or empty is left as it is.
void release_voice(Voice& voice) {
    Voice::Stage was = Voice::Stage::ready;
    if (!voice.stage.compare_exchange_strong(was, Voice::Stage::busy, std::memory_order_acq_rel)) return;
    voice.source = {};
    voice.stage.store(Voice::Stage::empty, std::memory_order_release);
}

// Forward: the element overlaps [position, position + span). Reverse: it started at or before the
// position and ended at most one span before it. The 64-bit sums keep position + span from
// wrapping.
bool sounds_within(const TrvElemRecord& el, std::uint32_t position, std::uint32_t span, bool reverse) {
    const std::uint64_t end = element_end(el);
    if (reverse) return el.start <= position && end + span >= position;
    return el.start < std::uint64_t{position} + span && end > position;
}

// A track outside track_count has zero volume and balance. Automation events are scanned from the
// end of the list back. For each of volume (1), balance (2) and enable (3), the last event at or
// before the position wins, with the kind's high bit ignored, and the scan stops once all three
// are found. A record mute inside [begin, end) disables the track, and a disabled track returns
// zero volume and balance.
TrackValues track_values(const snapshot::Mix& mix, std::size_t track, std::uint32_t position, bool record_mute) {
    const MixSettings& s = mix.settings;
    if (track >= track_count) return {};
    std::uint32_t volume = s.tracks.volume[track];
    std::uint32_t balance = s.tracks.balance[track];
    std::uint32_t enable = s.tracks.enable[track];
    const AutomationList& a = *mix.automation;
    if (a.applies_to(track, s.automation_track)) {
        std::array<bool, 4> found{};
        for (std::size_t i = a.events.size(); i-- > 0 && !(found[1] && found[2] && found[3]);) {
            const AutomationEvent& event = a.events[i];
            const unsigned kind = event.kind & 0x7Fu;
            if (event.time > position || event.track != track || kind < 1 || kind > 3 || found[kind]) continue;
            found[kind] = true;
            (kind == 1 ? volume : kind == 2 ? balance : enable) = event.value;
        }
    }
    const TrvRecMute& mute = s.record_mute;
    if (record_mute && mute.enable && position >= mute.begin && position < mute.end &&
        (mute.track_mask[track / 32] >> (track % 32) & 1))
        enable = 0;
    if (!enable) return {0, 0};
    return {track_volume(s, track, volume), std::min<std::uint32_t>(balance, 128)};
}

// Starts at the last segment and steps back to the one whose start is at or before the time, then
// interpolates linearly. For example, times {0, 100, 200, 300}, levels {0, 128, 128, 0} and time
// 250 give segment 2 and 128 + 50 × (−128) / 100 = 64.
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

// Level is scaled by the element's pan entry and then the track's, both in 1/128 units. Only a
// volume below 128 scales it further. The result is capped at 128 before the track gain, in 1/256
// units, is applied. For example, level 200 with both pan entries at 128 gives 200, capped to 128,
// and gain 256 keeps it at 128.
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
