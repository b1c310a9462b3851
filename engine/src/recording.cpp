// The engine's recording calls and the engine window's recording messages.

#include "recording.h"

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"
#include "platform/timer.h"
#include "recording_internal.h"
#include "working_copy.h"

namespace trv::recording {
namespace {

// Implements the exported recording calls by turning an input number into an Input of the engine's
// Recording and passing it to the input, take, player and monitor steps; the plain calls act on
// input 0, and the All calls loop over the inputs. It also dispatches the engine window's
// recording messages, which the device callbacks post, to those steps on the window thread, and
// gives the rest of the engine read-only queries. Each entry point returns an error code, 0 or
// nothing when the engine has no Recording.
constexpr std::int32_t sixteen_bit_codes = 0xCCC;
constexpr std::int32_t stereo_codes = 0xAAA;
constexpr std::size_t max_path_chars = 512;

struct Target {
    Engine& e;
    Input& input;
};

// Empty when the engine has no Recording or the index is 4 or more.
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

// Unlike on_inputs_with_device this includes inputs without a device and collects no result.
template <class Operation>
void on_every_input(Operation operation) {
    Engine& e = engine();
    if (!e.recording) return;
    for (Input& input : of(e).inputs) operation(e, input);
}

}  // namespace

Recording::Recording() {
    // Each input knows its own position, which device_of and the per-input mask bits depend on.
    for (std::size_t i = 0; i < input_count; ++i) inputs[i].index = i;
}

std::uint16_t buffer_duration(std::uint32_t requested_ms) {
    constexpr std::uint32_t default_ms = 100;
    constexpr std::uint32_t step_ms = 10;
    constexpr std::uint32_t longest_ms = 65530;
    if (requested_ms == 0) return default_ms;
    // Worked values: 0 gives 100, 5 gives 10, 123 gives 120, 70000 gives 65530.
    return static_cast<std::uint16_t>(std::clamp(requested_ms / step_ms * step_ms, step_ms, longest_ms));
}

TrvPcmFormat format_of_code(std::int32_t code, std::uint32_t frequency) {
    // The default code 0x800 has a bit in both masks, so it gives 16-bit stereo; a negative code
    // is 24 bits whatever its other bits, and its channel count is still taken from the stereo
    // mask.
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
            // Stops the input named in wparam with mode 0 and no length target; an out-of-range
            // wparam is still reported as handled.
            if (wparam < input_count) stop_take(e, r.inputs[wparam], 0, 0);
            return true;
        case msg_punch_prepare: {
            const TrvRecordSync sync = r.sync;
            // The position comes from lparam only when the sync setting has a play position;
            // otherwise the take has none.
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
    // Cleared before the player stops, since every input is closed right after anyway.
    r.player.reopen_input = false;
    stop_player(e);
    for (Input& input : r.inputs) {
        // Each input is closed before its take is discarded.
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
    // A drop-out time of 0 leaves following off.
    watch.following = following && drop_out_ms != 0;
}

void note_time_code(Engine& e) {
    if (e.recording) e.recording->time_code.last_code_ms = platform::timer::now_ms();
}

bool take_playing(const Engine& e) { return e.recording && e.recording->player.active; }

std::optional<std::size_t> monitor_port_in_use(const Engine& e) {
    // Reported only while the monitor device is open.
    if (!e.recording || !e.recording->monitor.device) return std::nullopt;
    return static_cast<std::size_t>(e.recording->monitor_port);
}

}  // namespace trv::recording

using namespace trv;
using namespace trv::recording;

std::int32_t trvSetWaveInPortEx(std::uint32_t input, std::uint32_t device) {
    auto t = target(input);
    if (!t) return err_wave_in_port;
    // For input 0 this writes the engine's wave-in setting, for the others the input's own device;
    // the value is not checked here.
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
    // Only inputs that have a device are opened.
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
// The last argument is ignored, as it is for the single-input call above.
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
    // A failed prepare on any input stops every input from starting.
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
    // Sums the stopped takes over every input, including inputs without a device; 0 when there is
    // no Recording.
    on_every_input([&](Engine& e, Input& input) { total += stop_take(e, input, mode, length_target); });
    return total;
}

std::int32_t trvSaveRecord(const char* file) { return trvSaveRecordEx(0, file); }
std::int32_t trvSaveRecordEx(std::uint32_t input, const char* file) {
    auto t = target(input);
    return t ? save_take(t->e, t->input, file) : err_wave_in_port;
}
std::int32_t trvSaveAllRecordEx(const char* const files[4]) {
    // The array holds one entry per input; null entries are skipped, later saves still run after a
    // failure, and the first error is returned.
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
    // Only the first input's take is played.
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
    // A null or empty path clears the setting, which is not an error.
    if (!path || !*path) {
        kept.clear();
        return ok;
    }
    // At most 511 characters are accepted.
    if (std::strlen(path) >= max_path_chars) return err_path_too_long;
    std::string folder = path;
    // A trailing slash is dropped except on a one-character path such as "/".
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The folder is checked by creating and deleting a temporary file; when that fails, the
    // setting is cleared as well.
    auto probe = platform::file_system::make_temp_file(folder, "trv");
    if (!probe) {
        kept.clear();
        return err_invalid_path;
    }
    platform::file_system::delete_file(*probe);
    // Leftover temporaries in the folder are removed before the folder is adopted.
    remove_stale_temporaries(folder);
    kept = folder;
    return ok;
}

std::int32_t trvSetAutoRecPath(const char* path) {
    Engine& e = engine();
    if (!e.recording || !path) return err_invalid_path;
    if (std::strlen(path) >= max_path_chars) return err_path_too_long;
    std::error_code error;
    // The error_code overload reports a missing or unreadable path as false instead of throwing;
    // on failure the setting is kept as it was.
    if (!fs::is_directory(path, error)) return err_invalid_path;
    of(e).auto_path = path;
    return ok;
}

void trvSetWaveOutRecMonPort(std::int32_t port) {
    // Only stored here; open_monitor reads it the next time the monitor device is opened.
    if (Engine& e = engine(); e.recording) of(e).monitor_port = port;
}

void trvSetRecProcessingBaseTrack(std::uint32_t track) {
    // Read by effect_track when monitoring starts; 0xFFFF leaves every input without effects.
    if (Engine& e = engine(); e.recording) of(e).processing_base = track;
}

void trvSetQuadRecMode(std::uint32_t flag) {
    if (Engine& e = engine(); e.recording) of(e).quad = flag != 0;
}

void trvSetRecordSync(const TrvRecordSync* sync) {
    Engine& e = engine();
    if (!e.recording || !sync) return;
    // The whole structure is copied, and its enable flag is also kept in an atomic for other
    // threads.
    of(e).sync = *sync;
    of(e).sync_enabled = sync->enable != 0;
}

std::int32_t trvGetRecordLevels(TrvRecordLevels* levels) { return trvGetRecordLevelsEx(0, levels); }
std::int32_t trvGetRecordLevelsEx(std::uint32_t input, TrvRecordLevels* levels) {
    auto t = target(input);
    // Returns 1 after copying the levels, 0 for an unknown input or a null pointer.
    if (!t || !levels) return 0;
    // The input's lock keeps the copy from mixing old and new level values.
    std::lock_guard lock(t->input.lock);
    *levels = t->input.levels;
    return 1;
}
