/*
 * Implements the application's setting entry points. Each stores a value in the engine's settings
 * or work format. Settings that the mix depends on then call mix_settings_changed, which marks the
 * whole render changed and publishes a settings snapshot for playback. Changes that resize port
 * buffers (work frequency, output resolution) reallocate the used ports first and restore the
 * previous value when that fails. The file also holds the volume law shared with mixing
 * (apply_volume_law, track_volume) and the dB texts shown for volumes.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "elements.h"
#include "engine.h"
#include "platform/timer.h"
#include "ports.h"
#include "render.h"
#include "trvfx32.h"

namespace trv {
namespace {

// This is the top of the volume scale; levels and group volumes above it are clamped to it.
constexpr std::uint32_t max_volume = 128;
// Frequencies whose derived sizes fit the 16-bit fields of the work format.
constexpr std::int32_t min_work_frequency = 100;
constexpr std::int32_t max_work_frequency = 327600;

// dB texts of the volumes 1..128.
constexpr std::array<const char*, 128> volume_texts{
    "-95.0", "-83.2", "-75.1", "-69.3", "-64.9", "-61.2", "-58.1", "-55.5", "-53.1", "-51.0", "-49.1", "-47.3", "-45.7",
    "-44.3", "-42.9", "-41.6", "-40.4", "-39.2", "-38.2", "-37.1", "-36.2", "-35.2", "-34.3", "-33.5", "-32.7", "-31.9",
    "-31.1", "-30.4", "-29.7", "-29.0", "-28.4", "-27.7", "-27.1", "-26.5", "-25.9", "-25.4", "-24.8", "-24.3", "-23.8",
    "-23.3", "-22.8", "-22.3", "-21.8", "-21.4", "-20.9", "-20.5", "-20.0", "-19.6", "-19.2", "-18.8", "-18.4", "-18.0",
    "-17.6", "-17.3", "-16.9", "-16.5", "-16.2", "-15.8", "-15.5", "-15.2", "-14.8", "-14.5", "-14.2", "-13.9", "-13.6",
    "-13.2", "-12.9", "-12.7", "-12.4", "-12.1", "-11.8", "-11.5", "-11.2", "-11.0", "-10.7", "-10.4", "-10.2", "-9.9",
    "-9.7",  "-9.4",  "-9.2",  "-8.9",  "-8.7",  "-8.4",  "-8.2",  "-8.0",  "-7.7",  "-7.5",  "-7.3",  "-7.0",  "-6.8",
    "-6.6",  "-6.4",  "-6.2",  "-6.0",  "-5.8",  "-5.5",  "-5.3",  "-5.1",  "-4.9",  "-4.7",  "-4.5",  "-4.3",  "-4.2",
    "-4.0",  "-3.8",  "-3.6",  "-3.4",  "-3.2",  "-3.0",  "-2.9",  "-2.7",  "-2.5",  "-2.3",  "-2.1",  "-2.0",  "-1.8",
    "-1.6",  "-1.5",  "-1.3",  "-1.1",  "-1.0",  "-0.8",  "-0.6",  "-0.5",  "-0.3",  "-0.2",  "0.0"};

// Copies min(count, destination size) bytes from a caller's array.
template <class T>
void copy_prefix(std::span<T> destination, const void* source, std::uint32_t count) {
    // A null source leaves the table unchanged. A count above the table size is cut to the table
    // size, and a smaller count leaves the remaining entries as they were.
    if (!source) return;
    std::memcpy(destination.data(), source, std::min<std::size_t>(count, destination.size()) * sizeof(T));
}

std::uint16_t gain_of_decibels(std::int8_t decibels) {
    // The gain is scaled so that 256 is 0 dB: +6 dB gives round(510.7) = 511, and -6 dB gives 128.
    // A large positive dB value such as 127 is clamped to 65535, and -60 dB rounds to 0.
    double gain = std::round(256.0 * std::pow(10.0, decibels / 20.0));
    return static_cast<std::uint16_t>(std::min(gain, 65535.0));
}

// A setting the kernel applies: the render's whole mix is changed, and
// playback takes the new value at its next block.
void mix_settings_changed() {
    mark_whole_mix_changed(engine());
    snapshot::publish_settings(engine());
}

// The mix is marked changed even when values is null and nothing was copied.
void set_track_bytes(std::span<std::uint8_t> table, const std::uint8_t* values, std::uint32_t count) {
    copy_prefix(table, values, count);
    mix_settings_changed();
}

// The track is not bounds-checked here, so callers pass only tracks below track_count. No publish
// happens here, which lets trvSetAllTrackGain publish once for all tracks.
void set_track_gain(std::uint32_t track, std::int8_t decibels) {
    engine().settings.tracks.gain[track] = gain_of_decibels(decibels);
}

}  // namespace

std::uint8_t apply_volume_law(const MixSettings& s, std::uint32_t volume) {
    volume = std::min(volume, max_volume);
    // Volume mode 1 squares the level on the 128 scale: 64 becomes 64 * 64 / 128 = 32, and 128
    // stays 128. Any other mode keeps the level linear.
    if (s.volume_mode == 1) volume = volume * volume / 128;
    return static_cast<std::uint8_t>(volume);
}

std::uint8_t track_volume(const MixSettings& s, std::size_t track, std::uint32_t level) {
    std::uint32_t volume = std::min<std::uint32_t>(level, max_volume);
    // A negative group, or one at or above group_count, means the track is in no group and keeps
    // its own level.
    std::int8_t group = s.tracks.group[track];
    if (group >= 0 && static_cast<std::size_t>(group) < group_count)
        volume = std::min<std::uint32_t>(s.group_volume[group], max_volume) * volume >> 7;
    return apply_volume_law(s, volume);
}

}  // namespace trv

using namespace trv;

std::int32_t trvSetBaseWorkFreq(std::int32_t frequency) {
    // Frequencies outside 100 to 327600 are rejected with err_format before anything changes.
    if (frequency < min_work_frequency || frequency > max_work_frequency) return err_format;
    Engine& e = engine();
    WorkFormat saved = e.work;
    e.work = WorkFormat::for_frequency(static_cast<std::uint32_t>(frequency));
    // The ports are reallocated for the new work format before any other state changes. On failure
    // the old format is restored, so everything stays at the previous rate.
    if (std::int32_t error = reallocate_used_ports(e)) {
        e.work = saved;
        return error;
    }
    auto f = static_cast<std::uint32_t>(frequency);
    // The play format is 16-bit stereo and the mono format is 8-bit, both at the new frequency;
    // each port context gets the stereo format too.
    e.play_format = pcm_format(2, f, 16);
    e.mono_format = pcm_format(1, f, 8);
    for (auto& context : e.port_contexts) context->format = pcm_format(2, f, 16);
    trvFXChangeRate(f);
    eq::redesign_all(e);
    outside::tell_work_format(e);
    trvClear();
    return ok;
}

// The count is clamped to 4..30: 2 becomes 4, and 50 becomes 30.
void trvSetPlayBufNumber(std::uint32_t count) { engine().settings.play_buffer_count = std::clamp(count, 4u, 30u); }

void trvSetFileOpenBufSize(std::uint32_t bytes) { engine().file_open_buffer = bytes; }
std::uint32_t trvGetFileOpenBufSize(void) { return engine().file_open_buffer; }

std::uint32_t trvSetTimerFreq(std::uint32_t period_ms) {
    auto caps = platform::timer::caps();
    // The platform timer's capabilities bound the period, and the stored, clamped value is
    // returned to the caller.
    return engine().settings.timer_period = std::clamp(period_ms, caps.min_period_ms, caps.max_period_ms);
}

void trvEnableIntTimer(std::uint32_t flag) { engine().settings.internal_timer = flag; }
void trvSetPlayStatus(std::uint32_t flag) { engine().settings.play_status = flag; }

void trvSetTrackMap(const std::uint8_t* ports, std::uint32_t count) {
    set_track_bytes(engine().settings.tracks.port_map, ports, count);
}
void trvSetTrackVol(const std::uint8_t* volumes, std::uint32_t count) {
    set_track_bytes(engine().settings.tracks.volume, volumes, count);
}
void trvSetTrackPan(const std::uint8_t* balances, std::uint32_t count) {
    set_track_bytes(engine().settings.tracks.balance, balances, count);
}
void trvSetTrackEna(const std::uint8_t* enables, std::uint32_t count) {
    set_track_bytes(engine().settings.tracks.enable, enables, count);
}
void trvSetAllTrackPhase(const std::uint8_t* flags, std::uint32_t count) {
    set_track_bytes(engine().settings.tracks.phase, flags, count);
}

void trvSetTrackGroup(std::uint32_t track, std::int8_t group) {
    Engine& e = engine();
    // An out-of-range track is ignored. The group is stored as given, so a negative value takes
    // the track out of any group in track_volume.
    if (track >= track_count) return;
    e.settings.tracks.group[track] = group;
    mix_settings_changed();
}

void trvSetTrackGroupVol(std::uint32_t group, std::uint8_t volume) {
    Engine& e = engine();
    if (group >= group_count) return;
    e.settings.group_volume[group] = volume;
    mix_settings_changed();
}

void trvSetMasterVol(std::uint16_t volume) {
    Engine& e = engine();
    e.settings.master_volume = volume;
    mix_settings_changed();
}

void trvSetOneTrackPhase(std::uint32_t track, std::uint32_t flag) {
    Engine& e = engine();
    if (track >= track_count) return;
    // Any nonzero flag is stored as 1.
    e.settings.tracks.phase[track] = static_cast<std::uint8_t>(flag != 0);
    mix_settings_changed();
}

void trvSetOneTrackGain(std::uint32_t track, std::int8_t decibels) {
    if (track >= track_count) return;
    set_track_gain(track, decibels);
    mix_settings_changed();
}

void trvSetAllTrackGain(const std::int8_t* decibels, std::uint32_t count) {
    if (!decibels) return;
    // Only the first track_count entries are read, and the mix is marked changed once, after the
    // loop.
    count = std::min<std::uint32_t>(count, track_count);
    for (std::uint32_t track = 0; track < count; ++track) set_track_gain(track, decibels[track]);
    mix_settings_changed();
}

void trvSetTrackSolo(std::uint16_t track) {
    Engine& e = engine();
    // The 16-bit argument is stored as a signed value, so 0xFFFF is kept as -1.
    e.settings.automation_track = static_cast<std::int16_t>(track);
    mix_settings_changed();
}

void trvSetVolMode(std::uint32_t flag) {
    Engine& e = engine();
    e.settings.volume_mode = flag;
    mix_settings_changed();
}
std::uint32_t trvGetVolMode(void) { return engine().settings.volume_mode; }

// Volume 0 gives "-INF", 1..128 give the table text plus " dB" (128 gives "0.0 dB"), and higher
// volumes leave an empty string. The caller's buffer must hold the longest result, "-95.0 dB" and
// its terminator, which is 9 bytes.
void trvGetVolText(std::uint32_t volume, char* text) {
    if (!text) return;
    text[0] = '\0';
    if (volume == 0)
        std::strcpy(text, "-INF");
    else if (volume <= max_volume)
        std::strcat(std::strcpy(text, volume_texts[volume - 1]), " dB");
}

void trvSetVolTransMode(std::uint32_t flag) {
    Engine& e = engine();
    e.settings.volume_transition = flag;
    mix_settings_changed();
}
std::uint32_t trvGetVolTransMode(void) { return engine().settings.volume_transition; }
void trvSetAudioPortSync(std::uint32_t flag) {
    // This setting publishes a snapshot without marking the mix changed.
    engine().settings.audio_port_sync = flag;
    snapshot::publish_settings(engine());
}
std::uint32_t trvGetAudioPortSync(void) { return engine().settings.audio_port_sync; }

std::int32_t trvSetOutputRes(std::uint32_t bits) {
    Engine& e = engine();
    std::uint32_t saved = e.settings.output_resolution;
    e.settings.output_resolution = bits;
    // This follows the same pattern as trvSetBaseWorkFreq: the ports are reallocated first, and
    // the old resolution is restored on failure.
    if (std::int32_t error = reallocate_used_ports(e)) {
        e.settings.output_resolution = saved;
        return error;
    }
    // EQ designs are redone even when the resolution is unchanged; only the rendered mix is kept
    // in that case.
    eq::redesign_all(e);
    // The rendered mix is stored in the output resolution.
    if (bits != saved) discard_rendered_mix(e);
    return ok;
}
std::uint32_t trvGetOutputRes(void) { return engine().settings.output_resolution; }

void trvSetOutputBufferMethod(std::uint32_t method) { engine().settings.output_buffer_method = method; }
std::uint32_t trvGetOutputBufferMethod(void) { return engine().settings.output_buffer_method; }

void trvSetRecMute(const TrvRecMute* window) {
    // A null window is ignored; otherwise the record is copied into the settings and published.
    if (!window) return;
    engine().settings.record_mute = *window;
    snapshot::publish_settings(engine());
}

void trvSetArrange(std::uint16_t index, const TrvArrangeSegment* segments, std::uint16_t count) {
    // A null segments pointer is stored with a count of 0.
    engine().settings.arrangement = {segments, segments ? count : std::uint16_t{0}, index};
}

void trvSetExtMsgMap(std::uint32_t mask) { engine().settings.notify_mask = mask; }
void trvSetSeqHwnd(std::uint32_t window) { engine().settings.sequencer_window = window; }

void trvSetElemProcessingParams(std::uint32_t enable, std::uint32_t effect_track) {
    engine().settings.element_processing = {enable, effect_track};
}

void trvSetPortProcessingParams(std::uint32_t enable, std::uint32_t port, std::uint32_t effect_track) {
    Engine& e = engine();
    // An out-of-range port is ignored without publishing.
    if (port >= max_ports) return;
    e.settings.port_processing[port] = {enable, effect_track};
    mix_settings_changed();
}
