/*
 * Drives external devices that follow the engine's playback. The MIDI file sequencer, audio disc,
 * video file and V-LAN recorder are run through platform::media; the RS-422 deck is run through a
 * bound deck-control library. State lives in e.slaved: devices holds each device's id, offset,
 * enable flag and settings, and schedule holds the start times and deck steps the position timer
 * watches. on_play_start stops, seeks and starts or schedules each following device. on_timer then
 * posts messages to the hidden window when their times come, and window_message carries them out.
 * The exported trvMidiFile, trvCd, trvVideoFile, trvVlan and trvEp functions each operate one
 * device directly and return a media error code or an engine error.
 */
#include "slaved_devices.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "deck_control.h"
#include "engine.h"
#include "notifications.h"
#include "platform/windows.h"
#include "playback.h"
#include "trvmix32.h"

namespace trv::slaved {
namespace {

namespace media = platform::media;

constexpr std::int32_t code(media::Error error) { return static_cast<std::int32_t>(error); }
// This is returned when a device has no id.
constexpr std::int32_t not_open = code(media::Error::invalid_device_id);
// This is returned when the caller's output pointer is null.
constexpr std::int32_t no_destination = code(media::Error::missing_parameter);

// The recorder is opened under this alias, and every recorder command string names it.
constexpr const char* recorder_alias = "kvcr";
constexpr int cd_open_tries = 5;  // the first and up to four retries
// This is the most read-and-step rounds trvEpGoto makes before giving up.
constexpr int goto_tries = 20;
constexpr std::uint32_t never = 0xFFFFFFFF;  // a mix position no play reaches; also "no end"

// ---- Media devices -----------------------------------------------------

MediaDevice& media_device(Engine& e, Device which) {
    Devices& d = e.slaved.devices;
    // Every other value, including vlan, maps to the recorder. Callers pass only the four media
    // devices; start_device handles the deck before ever reaching here.
    switch (which) {
        case midi_file: return d.midi_file;
        case cd: return d.cd;
        case video: return d.video;
        default: return d.vlan;
    }
}

// on_close and on_play_start visit the devices in this order.
constexpr std::array<Device, 4> media_devices{midi_file, cd, video, vlan};

// A value the engine keeps for a device, open or not.
template <class T>
std::int32_t keep(T& field, T value) {
    // The value is stored whether or not the device is open, and the result is always 0.
    field = value;
    return 0;
}

std::int32_t close_device(MediaDevice& device) {
    // An id of 0 means no device is open; closing also clears playing.
    if (device.id) media::close(device.id);
    device.id = 0;
    device.playing = 0;
    return 0;
}

// Open closes the device first and counts in milliseconds.
std::int32_t open_device(MediaDevice& device, const media::OpenParams& params) {
    // Any previous device is closed first. If either the open or the time format fails, the device
    // is closed again, so its id is back to 0.
    close_device(device);
    media::Error error = media::open(params, device.id);
    if (error == media::Error::ok) error = media::set_time_format(device.id, media::TimeFormat::milliseconds);
    if (error != media::Error::ok) close_device(device);
    return code(error);
}

void close_video(VideoFile& video) {
    close_device(video);
    video.file.clear();
    video.frame_period = 0;
}

// A video counts in ms, else in frames of the device's rate.
media::Error count_video_time(VideoFile& video) {
    // The frames path stores frame_period = 1,000,000 / rate, and seek_device divides millisecond
    // targets by it. A rate of 25000 gives 40. The max keeps the period at least 1, and a rate of
    // 0 fails with bad_time_format.
    if (media::set_time_format(video.id, media::TimeFormat::milliseconds) == media::Error::ok) return media::Error::ok;
    media::Error error = media::set_time_format(video.id, media::TimeFormat::frames);
    std::uint32_t rate = 0;
    if (error == media::Error::ok) error = media::status(video.id, media::Item::frame_rate, rate);
    if (error == media::Error::ok && rate == 0) error = media::Error::bad_time_format;
    if (error == media::Error::ok) video.frame_period = std::max(1u, 1'000'000 / rate);
    return error;
}

// The video device first, else the device the file's extension names; when
// no device takes that extension, the video device's answer stands.
media::Error open_video(VideoFile& video, const std::filesystem::path& file, platform::windows::Hwnd parent,
                        std::uint32_t style) {
    media::Error error = media::open({.type = "mpegvideo", .element = file, .parent = parent, .style = style}, video.id);
    if (error != media::Error::ok) {
        const media::Error by_extension = media::open({.element = file}, video.id);
        // invalid_device_name from the extension open means no device takes that extension. In
        // that case the error from the first open is returned instead.
        if (by_extension != media::Error::invalid_device_name) error = by_extension;
    }
    return error == media::Error::ok ? count_video_time(video) : error;
}

std::int32_t play_device(MediaDevice& device) {
    // Playing or stopping a closed device does nothing and returns 0.
    if (!device.id) return 0;
    const media::Error error = media::play(device.id);
    if (error == media::Error::ok) device.playing = 1;
    return code(error);
}

std::int32_t stop_device(MediaDevice& device) {
    if (!device.id) return 0;
    const media::Error error = media::stop(device.id);
    if (error == media::Error::ok) device.playing = 0;
    return code(error);
}

std::uint32_t device_time(std::uint32_t offset, std::uint32_t mix_position) {
    // The device's time is the mix position minus the device's offset, held at 0 before the
    // offset. With offset 5000, position 3000 gives 0 and position 8000 gives 3000.
    return mix_position > offset ? mix_position - offset : 0;
}

// The disc counts from the start of the selected track, and a disc that was
// playing plays on from the new place.
std::int32_t seek_device(Engine& e, Device which, std::uint32_t mix_position, const media::Flags& flags) {
    MediaDevice& device = media_device(e, which);
    if (!device.id) return 0;
    std::uint32_t target = device_time(device.offset, mix_position);
    // With a frame period set, the video is counted in frames, so the millisecond target is
    // divided by the period.
    if (which == video && e.slaved.devices.video.frame_period) target /= e.slaved.devices.video.frame_period;
    if (which == cd) {
        // The start of the selected disc track is queried and added to the target. A failed query
        // ends the seek with that error.
        std::uint32_t track_start = 0;
        const media::Error error =
            media::status(device.id, media::Item::track_start, track_start, e.slaved.devices.cd_track);
        if (error != media::Error::ok) return code(error);
        target += track_start;
    }
    media::Error error = media::seek(device.id, target, flags);
    if (error == media::Error::ok && which == cd && device.playing) error = media::play(device.id);
    return code(error);
}

std::int32_t query(const MediaDevice& device, media::Item item, std::uint32_t* value) {
    // A null destination is reported before the open state is checked.
    if (!value) return no_destination;
    if (!device.id) return not_open;
    return code(media::status(device.id, item, *value));
}

std::int32_t change(const MediaDevice& device, media::Setting setting, std::uint32_t value) {
    return device.id ? code(media::set(device.id, setting, value)) : not_open;
}

// ---- The V-LAN recorder ------------------------------------------------

std::int32_t recorder_command(const std::string& text, const media::Yield& yield = {}) {
    std::string answer;
    // The recorder's answer text is discarded; only the error code is returned.
    return code(media::command(text, answer, yield));
}

bool track_listed(const std::string& list, int track) {
    // The list is read as whitespace-separated integers, and reading stops at the first word that
    // is not a number. "1 3" lists tracks 1 and 3.
    std::istringstream words(list);
    for (int listed = 0; words >> listed;)
        if (listed == track) return true;
    return false;
}

// The recorder's settings for an edit, in the order they are sent.
std::vector<std::string> edit_setup(const Recorder& r) {
    // The commands start with "set kvcr clear times", then the four points in the order of
    // points[], then the edit mode. The insert-mode track settings follow when they apply, and the
    // record setting comes last.
    const std::string set = std::string("set ") + recorder_alias + " ";
    constexpr std::array<const char*, 4> point_names{"in", "out", "audioin", "audioout"};
    std::vector<std::string> commands{set + "clear times"};
    for (std::size_t i = 0; i < point_names.size(); ++i)
        commands.push_back(set + point_names[i] + " point " + std::to_string(r.points[i]));
    commands.push_back(set + "edit mode " + r.edit_mode);
    if (r.edit_mode == "insert") {
        commands.push_back(set + "assemble record off");
        commands.push_back(std::string("setvideo ") + recorder_alias + " record track off");
        // Audio tracks 1 to 4 are each switched on or off explicitly, according to whether
        // audio_tracks lists them.
        for (int track = 1; track <= 4; ++track)
            commands.push_back(std::string("setaudio ") + recorder_alias + " record track " + std::to_string(track) +
                               (track_listed(r.audio_tracks, track) ? " on" : " off"));
    }
    commands.push_back(set + "record " + r.record);
    return commands;
}

std::int32_t run_edit(Engine& e, const char* verb) {
    Recorder& r = e.slaved.devices.vlan;
    if (!r.id) return not_open;
    // The edit command is not sent if any setup command fails; that command's error is returned.
    for (const std::string& command : edit_setup(r))
        if (std::int32_t error = recorder_command(command)) return error;
    // The abort flag and mix_started are reset, and mode_text is cleared, so the first mode the
    // yield proc reads is reported. editing stays true during the waiting command, so follows()
    // leaves the recorder out while the edit starts playback itself.
    e.slaved.schedule.abort_edit = false;
    r.mix_started = false;
    r.mode_text.clear();
    r.editing = true;
    const std::int32_t result = recorder_command(std::string(verb) + " " + recorder_alias + " wait",
                                                 [](media::DeviceId id) { return trvVlanEditYieldProc(id, 0) != 0; });
    // editing is cleared whatever the command returned.
    r.editing = false;
    return result;
}

// Sends the recorder's mode text to the application when it changed.
void report_mode(Recorder& r) {
    std::string mode;
    // A failed status query, or a mode equal to the last one reported, sends nothing.
    if (media::command(std::string("status ") + recorder_alias + " mode", mode) != media::Error::ok ||
        mode == r.mode_text)
        return;
    r.mode_text = mode;
    // The address passed points into r.mode_text, which holds this text until the next change.
    notify_application(trv_notify_vlan_mode, 1, reinterpret_cast<std::intptr_t>(r.mode_text.c_str()), Delivery::send);
}

// The prepared mix starts once the recorder runs past the audio start point.
void start_mix_at_audio_start(Recorder& r) {
    if (r.mix_started || (r.mode_text != "playing" && r.mode_text != "recording")) return;
    // The audio in point counts when it is nonzero; otherwise the in point is used. Points {1000,
    // 9000, 0, 0} give 1000.
    const std::uint32_t audio_start = r.points[2] ? r.points[2] : r.points[0];
    std::uint32_t position = 0;
    if (media::status(r.id, media::Item::position, position) != media::Error::ok || position < audio_start) return;
    // mix_started makes the mix start at most once per edit.
    r.mix_started = true;
    trvPlayWaveStart();
}

// ---- The RS-422 deck ---------------------------------------------------

deck::CommandProc deck_entry(const Engine& e) {
    // The command procedure is the first entry of the bound deck library; it is null when no
    // library is bound.
    return e.deck_control.bound() ? reinterpret_cast<deck::CommandProc>(e.deck_control.entries[0]) : nullptr;
}

// One deck operation through the library.
std::int32_t deck_call(Engine& e, deck::Command command, std::int32_t first = 0, std::int32_t second = 0,
                       void* reply = nullptr, std::uint32_t reply_size = 0) {
    // Errors are checked in a fixed order: a missing library comes first, then a closed deck for
    // any command except open, and any nonzero result from the library becomes err_no_deck.
    const deck::CommandProc entry = deck_entry(e);
    if (!entry) return err_no_deck_library;
    if (!e.slaved.devices.deck.open && command != deck::open) return err_no_deck;
    return entry(command, first, second, reply, reply_size) == 0 ? 0 : err_no_deck;
}

// A setting of the engine's own.
template <class T>
std::int32_t deck_keep(Engine& e, T Deck::*field, T value) {
    // The library must be bound even though only the engine's copy changes.
    if (!deck_entry(e)) return err_no_deck_library;
    e.slaved.devices.deck.*field = value;
    return 0;
}

// A deck setting is kept by the engine and sent to an open deck.
template <class T>
std::int32_t deck_set(Engine& e, T Deck::*field, deck::Command command, T value) {
    // The value is stored even when the deck is closed and is sent to the deck only while it is
    // open.
    if (std::int32_t error = deck_keep(e, field, value)) return error;
    const Deck& d = e.slaved.devices.deck;
    return d.open ? deck_call(e, command, static_cast<std::int32_t>(value)) : 0;
}

template <class T>
std::int32_t deck_get(Engine& e, T Deck::*field, T* value) {
    // A missing library is reported before a null destination.
    if (!deck_entry(e)) return err_no_deck_library;
    if (!value) return no_destination;
    *value = e.slaved.devices.deck.*field;
    return 0;
}

void close_deck(Engine& e) {
    Deck& d = e.slaved.devices.deck;
    // The close command is sent only to an open deck, but open is cleared either way.
    if (d.open) deck_call(e, deck::close);
    d.open = false;
}

// Mode 0 checks that a deck answers: fast forward, status, pause.
bool deck_answers(Engine& e) {
    std::array<std::uint8_t, deck::status_size> status{};
    // The calls short-circuit: the status bit in byte 1 is examined only when all three calls
    // succeeded.
    return deck_call(e, deck::fast_forward) == 0 &&
           deck_call(e, deck::status, 0, 0, status.data(), deck::status_size) == 0 && deck_call(e, deck::pause) == 0 &&
           (status[1] & deck::status_deck_answers);
}

// Only an open deck in mode 0 follows playback; other modes leave the deck to the caller.
bool deck_follows(const Engine& e) { return e.slaved.devices.deck.open && e.slaved.devices.deck.mode == 0; }

// The deck reached the time when it reports it within half a frame.
bool near_enough(const Engine& e, std::int64_t difference) {
    // This tests |difference| < 500 / rate. At 25 frames per second, a difference of 19 ms passes
    // (950) and 20 ms does not (1000).
    return std::llabs(difference) * 2 * e.time_code.smpte_rate < 1000;
}

// ---- Following playback ------------------------------------------------

// An enabled open device follows playback; the recorder not while it runs
// an edit, which starts and stops playback itself.
bool follows(Engine& e, Device which) {
    const MediaDevice& device = media_device(e, which);
    return device.id && device.enabled && !(which == vlan && e.slaved.devices.vlan.editing);
}

void start_device(Engine& e, Device which) {
    // The deck is started through its library, and every other device through platform::media.
    if (which == deck)
        deck_call(e, deck::play);
    else
        play_device(media_device(e, which));
}

// Starts the device now, or has the timer start it at its start time.
void start_or_wait(Engine& e, Device which, std::uint32_t start_at, std::uint32_t position) {
    Schedule& s = e.slaved.schedule;
    // A device whose start time is already reached starts at once. Otherwise on_timer starts it
    // once the position reaches start_at.
    if (start_at <= position) {
        start_device(e, which);
        return;
    }
    s.start_at[which] = start_at;
    s.waiting[which] = true;
}

// The deck leads a start when it must run up to the position first: for
// its pre-roll play time, or less when its time at the position is
// shorter. The position timer posts its steps, so it leads only with it.
std::uint32_t deck_preroll(const Engine& e, std::uint32_t position) {
    const Deck& d = e.slaved.devices.deck;
    // No pre-roll applies without a following deck, without the internal timer, or during reverse
    // play. With preroll_play 3000 and offset 0, position 2000 gives 2000 and position 10000 gives
    // 3000.
    if (!deck_follows(e) || !e.settings.internal_timer || e.playback.reverse) return 0;
    return std::min(d.preroll_play, device_time(d.offset, position));
}

// Rolls from the cue, the mix at the position, the stop once the post-roll
// after the end has run.
void arm_deck_steps(Engine& e, std::uint32_t cue, std::uint32_t position, std::uint32_t end) {
    Schedule& s = e.slaved.schedule;
    // The sum is formed in 64 bits and clamped to never, so end + postroll cannot wrap. An end of
    // never stays never.
    const std::uint64_t stop_at = end == never ? never : std::uint64_t{end} + e.slaved.devices.deck.postroll;
    s.deck_step_at[0] = cue;
    s.deck_step_at[1] = position;
    s.deck_step_at[2] = static_cast<std::uint32_t>(std::min<std::uint64_t>(stop_at, never));
    // Step 0 is the next step to post; reset_schedule parks this index at deck_steps.size(), which
    // means no step is armed.
    s.deck_next_step = 0;
}

// A step counts only while the play that posted it runs.
void run_deck_step(Engine& e, std::uint32_t message) {
    const Schedule& s = e.slaved.schedule;
    // step is the message's index in deck_steps. A message is stale when on_timer has not yet
    // posted that step or the schedule was reset since; stale messages and those arriving while
    // nothing follows are ignored.
    const auto step = static_cast<std::size_t>(std::ranges::find(deck_steps, message) - deck_steps.begin());
    if (!s.following || s.deck_next_step <= step) return;
    switch (message) {
        case msg_deck_rolls: deck_call(e, deck::play); break;
        // The second step starts the media devices from the position stored as step 1.
        case msg_deck_starts_mix: playback::start_devices(e, s.deck_step_at[1]); break;
        // The last step, after the post-roll, stops playback.
        default: trvStopWave(); break;
    }
}

void cue_deck(Engine& e, std::uint32_t position) {
    const Deck& d = e.slaved.devices.deck;
    const std::uint32_t at = device_time(d.offset, position);
    deck_call(e, deck::pause);
    // The deck is paused and sent pre-roll ahead of the position: device time 10000 with
    // preroll_play 3000 goes to 7000, and times within the pre-roll go to 0.
    deck_call(e, deck::go_to, static_cast<std::int32_t>(at > d.preroll_play ? at - d.preroll_play : 0));
}

void reset_schedule(Schedule& s) {
    // abort_edit is not touched here; on_open and run_edit reset it themselves.
    for (auto& waiting : s.waiting) waiting = false;
    s.deck_next_step = deck_steps.size();
    s.following = false;
}

}  // namespace

void on_open(Engine& e) {
    // Every device record goes back to its defaults without closing anything; on_close closes the
    // devices before calling this.
    e.slaved.devices = Devices{};
    reset_schedule(e.slaved.schedule);
    e.slaved.schedule.abort_edit = false;
}

void on_close(Engine& e) {
    for (Device which : media_devices) close_device(media_device(e, which));
    close_deck(e);
    on_open(e);
}

std::uint32_t on_play_start(Engine& e, std::uint32_t position, std::uint32_t end) {
    // Only playback mode 0 drives the slaved devices, and 0 is returned otherwise.
    if (e.playback.mode != 0) return 0;
    reset_schedule(e.slaved.schedule);
    const std::uint32_t preroll = deck_preroll(e, position);
    // preroll is at most device_time(offset, position), which is at most position, so this cannot
    // underflow.
    const std::uint32_t now = position - preroll;
    bool following = false;
    for (Device which : media_devices) {
        if (!follows(e, which)) continue;
        MediaDevice& device = media_device(e, which);
        following = true;
        // Each device is stopped and seeked, waiting for the seek to finish. It then starts at the
        // later of its offset and the position, measured against now, so during a pre-roll it
        // waits until the mix reaches the position.
        stop_device(device);
        seek_device(e, which, position, {.wait = true});
        start_or_wait(e, which, std::max(device.offset, position), now);
    }
    if (deck_follows(e)) {
        following = true;
        // With a pre-roll, the three deck steps are armed from now. Without one, the deck starts
        // when the position reaches its offset.
        cue_deck(e, position);
        if (preroll)
            arm_deck_steps(e, now, position, end);
        else
            start_or_wait(e, deck, e.slaved.devices.deck.offset, position);
    }
    // When nothing follows, on_timer does nothing and pending start messages are ignored.
    e.slaved.schedule.following = following;
    return preroll;
}

void on_timer(Engine& e, std::uint32_t position) {
    Schedule& s = e.slaved.schedule;
    if (!s.following) return;
    // exchange(false) clears each waiting flag as its message is posted, so a device's start is
    // posted only once.
    for (std::uint32_t which = 0; which < device_count; ++which)
        if (s.waiting[which] && position >= s.start_at[which] && s.waiting[which].exchange(false))
            platform::windows::post(e.session.hidden_window, msg_start_device, which);
    // Steps are posted in order, and one tick posts several if the position has passed several
    // step times. deck_next_step advances before each post, so run_deck_step accepts the message.
    for (std::size_t step = s.deck_next_step; step < deck_steps.size() && position >= s.deck_step_at[step]; ++step) {
        s.deck_next_step = step + 1;
        platform::windows::post(e.session.hidden_window, deck_steps[step]);
    }
}

// This is true until the stop step has been posted.
bool deck_ends_play(const Engine& e) { return e.slaved.schedule.deck_next_step < deck_steps.size(); }

void on_stop(Engine& e) {
    // The schedule is reset first, so start and step messages already posted are ignored by
    // window_message and run_deck_step.
    reset_schedule(e.slaved.schedule);
    for (Device which : media_devices)
        if (follows(e, which)) stop_device(media_device(e, which));
    if (deck_follows(e)) deck_call(e, deck::pause);
}

bool any_running(const Engine& e) { return e.slaved.schedule.following; }

const std::filesystem::path& open_video_file(const Engine& e) { return e.slaved.devices.video.file; }

// The result is true when the message was handled here. A media notification counts only when it
// comes from the open recorder, and its code is kept for trvVlanInfos.
bool window_message(Engine& e, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    Recorder& recorder = e.slaved.devices.vlan;
    switch (message) {
        case msg_start_device:
            if (wparam < device_count && e.slaved.schedule.following) start_device(e, static_cast<Device>(wparam));
            return true;
        case msg_deck_rolls:
        case msg_deck_starts_mix:
        case msg_deck_ends_play: run_deck_step(e, message); return true;
        case media::msg_notify:
            if (!recorder.id || lparam != static_cast<std::intptr_t>(recorder.id)) return false;
            recorder.last_notification = static_cast<std::uint16_t>(wparam);
            return true;
        default: return false;
    }
}

}  // namespace trv::slaved

using namespace trv;
using namespace trv::slaved;

// ---- MIDI file -----------------------------------------------------------

std::int32_t trvMidiFileOpen(const char* file) {
    Engine& e = engine();
    MediaDevice& device = e.slaved.devices.midi_file;
    // A null file is rejected before any existing sequencer is closed.
    if (!file) return no_destination;
    if (std::int32_t error = open_device(device, {.type = "sequencer", .element = file})) return error;
    // With a MIDI output set in the settings, the sequencer is routed to it. An error from that is
    // returned even though the file stays open.
    if (e.settings.midi_out != no_device) return change(device, platform::media::Setting::port, e.settings.midi_out);
    return 0;
}

std::int32_t trvMidiFileClose(void) { return close_device(engine().slaved.devices.midi_file); }

std::int32_t trvMidiFileSeek(std::uint32_t position) {
    return seek_device(engine(), midi_file, position, {.wait = true});
}
std::int32_t trvMidiFilePlay(void) { return play_device(engine().slaved.devices.midi_file); }
std::int32_t trvMidiFileStop(void) { return stop_device(engine().slaved.devices.midi_file); }

std::int32_t trvMidiFileSetOffset(std::uint32_t offset) {
    return keep(engine().slaved.devices.midi_file.offset, offset);
}

std::int32_t trvMidiFileEnable(std::uint32_t flag) { return keep(engine().slaved.devices.midi_file.enabled, flag); }

std::int32_t trvMidiFileGetTempo(std::uint32_t* tempo) {
    return query(engine().slaved.devices.midi_file, platform::media::Item::tempo, tempo);
}
std::int32_t trvMidiFileSetTempo(std::uint32_t tempo) {
    return change(engine().slaved.devices.midi_file, platform::media::Setting::tempo, tempo);
}
std::int32_t trvMidiFileGetPort(std::uint32_t* port) {
    return query(engine().slaved.devices.midi_file, platform::media::Item::port, port);
}
std::int32_t trvMidiFileSetPort(std::uint32_t port) {
    return change(engine().slaved.devices.midi_file, platform::media::Setting::port, port);
}

// ---- Disc ----------------------------------------------------------------

std::int32_t trvCdOpen(void) {
    MediaDevice& device = engine().slaved.devices.cd;
    std::int32_t error = 0;
    // Up to five opens are tried, stopping at the first success; the last error is returned.
    for (int attempt = 0; attempt < cd_open_tries; ++attempt)
        if ((error = open_device(device, {.type = "cdaudio"})) == 0) break;
    return error;
}

std::int32_t trvCdClose(void) { return close_device(engine().slaved.devices.cd); }

std::int32_t trvCdSeek(std::uint32_t position) { return seek_device(engine(), cd, position, {.wait = true}); }
std::int32_t trvCdPlay(void) { return play_device(engine().slaved.devices.cd); }
std::int32_t trvCdStop(void) { return stop_device(engine().slaved.devices.cd); }

std::int32_t trvCdFileSetOffset(std::uint32_t offset) { return keep(engine().slaved.devices.cd.offset, offset); }

std::int32_t trvCdFileEnable(std::uint32_t flag) { return keep(engine().slaved.devices.cd.enabled, flag); }

std::int32_t trvCdFileSetTrack(std::uint32_t track) { return keep(engine().slaved.devices.cd_track, track); }

// ---- Video file ----------------------------------------------------------

namespace {

std::int32_t video_rectangle(platform::media::Area area, TrvRect* rect) {
    const VideoFile& video = engine().slaved.devices.video;
    // A null destination is checked before the open state.
    if (!rect) return no_destination;
    if (!video.id) return not_open;
    platform::media::Rect found;
    const platform::media::Error error = platform::media::rectangle(video.id, area, found);
    *rect = {found.left, found.top, found.right, found.bottom};
    return code(error);
}

}  // namespace

std::int32_t trvVideoFileOpen(const char* file, std::uint32_t parent, std::uint32_t style) {
    VideoFile& video = engine().slaved.devices.video;
    if (!file) return no_destination;
    // The previous video is closed first. A failed open closes it again, so the id, file and frame
    // period are cleared, and the file name is kept only after success.
    close_video(video);
    if (const platform::media::Error error = open_video(video, file, parent, style); error != platform::media::Error::ok) {
        close_video(video);
        return code(error);
    }
    video.file = file;
    return 0;
}

std::int32_t trvVideoFileClose(void) {
    close_video(engine().slaved.devices.video);
    return 0;
}

std::int32_t trvVideoFileSeek(std::uint32_t position) {
    return seek_device(engine(), video, position, {.wait = true});
}
std::int32_t trvVideoFilePlay(void) { return play_device(engine().slaved.devices.video); }
std::int32_t trvVideoFileStop(void) { return stop_device(engine().slaved.devices.video); }

std::int32_t trvVideoFileShow(std::uint32_t flag) {
    // Any nonzero flag shows the video; 0 hides it.
    return change(engine().slaved.devices.video, platform::media::Setting::shown, flag ? 1 : 0);
}

std::int32_t trvVideoFileGetWindow(std::uint32_t* window) {
    return query(engine().slaved.devices.video, platform::media::Item::window, window);
}
std::int32_t trvVideoFileSetWindow(std::uint32_t window) {
    return change(engine().slaved.devices.video, platform::media::Setting::window, window);
}

std::int32_t trvVideoFileGetBestRectangle(TrvRect* rect) { return video_rectangle(platform::media::Area::best, rect); }
std::int32_t trvVideoFileGetPlacement(TrvRect* rect) {
    return video_rectangle(platform::media::Area::placement, rect);
}

std::int32_t trvVideoFileSetPlacement(const TrvRect* rect) {
    const VideoFile& video = engine().slaved.devices.video;
    if (!rect) return no_destination;
    if (!video.id) return not_open;
    return code(platform::media::set_placement(video.id, {rect->left, rect->top, rect->right, rect->bottom}));
}

std::int32_t trvVideoFileSetOffset(std::uint32_t offset) { return keep(engine().slaved.devices.video.offset, offset); }

std::int32_t trvVideoFileEnable(std::uint32_t flag) { return keep(engine().slaved.devices.video.enabled, flag); }

// ---- V-LAN recorder ------------------------------------------------------

std::int32_t trvVlanOpen(std::uint32_t device, const char* edit_mode, const char* record, const char* audio_tracks) {
    Engine& e = engine();
    Recorder& r = e.slaved.devices.vlan;
    // The device number picks the device type: 2 gives "vcr2". The recorder always gets the fixed
    // alias.
    const std::int32_t error = open_device(r, {.type = "vcr" + std::to_string(device), .alias = recorder_alias});
    if (error) return error;
    r.device_number = device;
    // A null or empty text keeps the value the recorder already held.
    for (auto [text, kept] : {std::pair{edit_mode, &r.edit_mode}, {record, &r.record}, {audio_tracks, &r.audio_tracks}})
        if (text && *text) *kept = text;
    std::uint32_t ready = 0;
    // The status error is not checked. If the query fails, ready stays 0 and the recorder is
    // calibrated.
    platform::media::status(r.id, platform::media::Item::ready, ready);
    return ready ? 0 : recorder_command(std::string("calibrate ") + recorder_alias + " wait");
}

std::int32_t trvVlanClose(void) { return close_device(engine().slaved.devices.vlan); }

// The recorder winds without holding the caller; the engine window hears
// when it arrives.
std::int32_t trvVlanSeek(std::uint32_t position) {
    Engine& e = engine();
    // The recorder is not waited for; its arrival comes as a media notification that
    // window_message stores.
    return seek_device(e, vlan, position, {.notify = e.session.hidden_window});
}
std::int32_t trvVlanPlay(void) { return play_device(engine().slaved.devices.vlan); }
std::int32_t trvVlanStop(void) { return stop_device(engine().slaved.devices.vlan); }

std::int32_t trvVlanStep(std::int32_t frames) {
    const Recorder& r = engine().slaved.devices.vlan;
    // Stepping or shuttling a closed recorder does nothing and returns 0.
    return r.id ? code(platform::media::step(r.id, frames)) : 0;
}

std::int32_t trvVlanShuttle(std::int32_t speed) {
    const Recorder& r = engine().slaved.devices.vlan;
    if (!r.id) return 0;
    // Speed 0 pauses; any other speed plays at that speed.
    return code(speed == 0 ? platform::media::pause(r.id) : platform::media::play(r.id, {.speed = speed}));
}

// A nonzero perform runs the "perform" edit; otherwise the edit is "preview".
std::int32_t trvVlanEdit(std::int32_t perform) { return run_edit(engine(), perform ? "perform" : "preview"); }
std::int32_t trvVlanReview(void) { return run_edit(engine(), "review"); }

std::int32_t trvVlanEditAbort(void) {
    // The flag is read by trvVlanEditYieldProc during a running edit, and run_edit clears it when
    // an edit starts.
    engine().slaved.schedule.abort_edit = true;
    return 0;
}

// This is called repeatedly while an edit command waits. It reports mode changes, starts the mix
// at the audio start point and dispatches pending window messages, so timer posts and UI calls
// such as trvVlanEditAbort still run. After an abort it stops playback and returns 1.
std::int32_t trvVlanEditYieldProc(std::uint32_t, std::uint32_t) {
    Engine& e = engine();
    Recorder& r = e.slaved.devices.vlan;
    report_mode(r);
    start_mix_at_audio_start(r);
    platform::windows::dispatch_pending();
    if (!e.slaved.schedule.abort_edit) return 0;
    trvStopWave();
    return 1;
}

std::int32_t trvVlanSetParams(std::uint32_t in, std::uint32_t out, std::uint32_t audio_in, std::uint32_t audio_out) {
    // The points are kept in the order in, out, audio in, audio out, which is the order edit_setup
    // sends them.
    return keep(engine().slaved.devices.vlan.points, {in, out, audio_in, audio_out});
}

std::int32_t trvVlanPosition(std::uint32_t* position) {
    return query(engine().slaved.devices.vlan, platform::media::Item::position, position);
}

std::int32_t trvVlanInfos(TrvVlanInfo* info) {
    const Recorder& r = engine().slaved.devices.vlan;
    if (!info) return no_destination;
    if (!r.id) return not_open;
    // Status errors are ignored, so a failed query leaves that field at 0.
    std::uint32_t position = 0, mode = 0, ready = 0;
    platform::media::status(r.id, platform::media::Item::position, position);
    platform::media::status(r.id, platform::media::Item::mode, mode);
    platform::media::status(r.id, platform::media::Item::ready, ready);
    *info = TrvVlanInfo{position,
                        r.points[0],
                        r.points[1],
                        r.points[2],
                        r.points[3],
                        r.offset,
                        static_cast<std::uint16_t>(mode),
                        static_cast<std::uint16_t>(r.device_number),
                        r.last_notification,
                        static_cast<std::uint8_t>(r.enabled != 0),
                        static_cast<std::uint8_t>(r.playing),
                        static_cast<std::uint8_t>(ready),
                        static_cast<std::uint8_t>(r.editing)};
    return 0;
}

std::int32_t trvVlanSetOffset(std::uint32_t offset) { return keep(engine().slaved.devices.vlan.offset, offset); }

std::int32_t trvVlanEnable(std::uint32_t flag) { return keep(engine().slaved.devices.vlan.enabled, flag); }

// ---- RS-422 deck -----------------------------------------------------------

std::int32_t trvEpOpen(std::uint32_t port, std::uint32_t mode) {
    Engine& e = engine();
    // Any open deck is closed before the port is opened. A nonzero mode sets the deck's post-roll
    // to edit_postroll_ms. Mode 0 keeps the deck only if it answers, and closes it otherwise.
    if (!deck_entry(e)) return err_no_deck_library;
    close_deck(e);
    if (deck_call(e, deck::open, static_cast<std::int32_t>(port))) return err_no_deck;
    Deck& d = e.slaved.devices.deck;
    d.open = true;
    d.mode = mode;
    if (mode != 0) return deck_set(e, &Deck::postroll, deck::set_postroll, edit_postroll_ms);
    if (deck_answers(e)) return 0;
    close_deck(e);
    return err_no_deck;
}

std::int32_t trvEpClose(void) {
    Engine& e = engine();
    if (!deck_entry(e)) return err_no_deck_library;
    close_deck(e);
    return 0;
}

std::int32_t trvEpIsExtPilot(void) { return deck_entry(engine()) ? 1 : 0; }

std::int32_t trvEpGetStatus(std::uint8_t* status) {
    Engine& e = engine();
    // Without a library, a null pointer falls through to deck_call, which reports
    // err_no_deck_library, matching deck_call's error order.
    if (!status && deck_entry(e)) return no_destination;
    return deck_call(e, deck::status, 0, 0, status, deck::status_size);
}

std::int32_t trvEpGetTime(std::uint32_t* time) {
    Engine& e = engine();
    if (!time && deck_entry(e)) return no_destination;
    return deck_call(e, deck::read_time, 0, 0, time, sizeof *time);
}

// Sends the deck to the time, then steps it by what it still lacks until it
// reports the time.
std::int32_t trvEpGoto(std::uint32_t time) {
    Engine& e = engine();
    if (std::int32_t error = deck_call(e, deck::go_to, static_cast<std::int32_t>(time))) return error;
    // Each round reads the deck's time and steps it by the signed difference, so a negative
    // difference steps back. If the deck is not near enough after 20 rounds, err_no_deck is
    // returned.
    for (int attempt = 0; attempt < goto_tries; ++attempt) {
        std::uint32_t at = 0;
        if (std::int32_t error = deck_call(e, deck::read_time, 0, 0, &at, sizeof at)) return error;
        const std::int64_t lacking = std::int64_t{time} - at;
        if (near_enough(e, lacking)) return 0;
        if (std::int32_t error = deck_call(e, deck::step, static_cast<std::int32_t>(lacking))) return error;
    }
    return err_no_deck;
}

std::int32_t trvEpPlay(void) { return deck_call(engine(), deck::play); }
std::int32_t trvEpStop(void) { return deck_call(engine(), deck::stop); }
std::int32_t trvEpPause(void) { return deck_call(engine(), deck::pause); }
std::int32_t trvEpEject(void) { return deck_call(engine(), deck::eject); }
std::int32_t trvEpFastForward(void) { return deck_call(engine(), deck::fast_forward); }
std::int32_t trvEpFastRewind(void) { return deck_call(engine(), deck::fast_rewind); }
std::int32_t trvEpJogForward(std::uint32_t frames) {
    return deck_call(engine(), deck::jog, static_cast<std::int32_t>(frames));
}
std::int32_t trvEpJogReverse(std::uint32_t frames) {
    // Reverse jogging sends the negated frame count.
    return deck_call(engine(), deck::jog, -static_cast<std::int32_t>(frames));
}
std::int32_t trvEpShuttle(std::int32_t speed) { return deck_call(engine(), deck::shuttle, speed); }
std::int32_t trvEpRecord(void) { return deck_call(engine(), deck::record); }
std::int32_t trvEpRehearse(void) { return deck_call(engine(), deck::rehearse); }
std::int32_t trvEpPerform(void) { return deck_call(engine(), deck::perform); }
std::int32_t trvEpReview(void) { return deck_call(engine(), deck::review); }

std::int32_t trvEpSetIn(std::uint32_t time) { return deck_set(engine(), &Deck::in, deck::set_in, time); }
std::int32_t trvEpGetIn(std::uint32_t* time) { return deck_get(engine(), &Deck::in, time); }
std::int32_t trvEpSetOut(std::uint32_t time) { return deck_set(engine(), &Deck::out, deck::set_out, time); }
std::int32_t trvEpGetOut(std::uint32_t* time) { return deck_get(engine(), &Deck::out, time); }
std::int32_t trvEpSetAudioIn(std::uint32_t time) {
    return deck_set(engine(), &Deck::audio_in, deck::set_audio_in, time);
}
std::int32_t trvEpGetAudioIn(std::uint32_t* time) { return deck_get(engine(), &Deck::audio_in, time); }
std::int32_t trvEpSetAudioOut(std::uint32_t time) {
    return deck_set(engine(), &Deck::audio_out, deck::set_audio_out, time);
}
std::int32_t trvEpGetAudioOut(std::uint32_t* time) { return deck_get(engine(), &Deck::audio_out, time); }

std::int32_t trvEpSetPreRoll(std::uint32_t ms) { return deck_set(engine(), &Deck::preroll, deck::set_preroll, ms); }
std::int32_t trvEpGetPreRoll(std::uint32_t* ms) { return deck_get(engine(), &Deck::preroll, ms); }
std::int32_t trvEpSetPostRoll(std::uint32_t ms) { return deck_set(engine(), &Deck::postroll, deck::set_postroll, ms); }
std::int32_t trvEpGetPostRoll(std::uint32_t* ms) { return deck_get(engine(), &Deck::postroll, ms); }

// This value is not sent to the deck; cue_deck and deck_preroll use it to start the deck early.
std::int32_t trvEpSetPreRollPlay(std::uint32_t ms) { return deck_keep(engine(), &Deck::preroll_play, ms); }
std::int32_t trvEpGetPreRollPlay(std::uint32_t* ms) { return deck_get(engine(), &Deck::preroll_play, ms); }

std::int32_t trvEpSetSourceTimeCode(std::uint32_t source) {
    return deck_set(engine(), &Deck::source_time_code, deck::set_source_time_code, source);
}
std::int32_t trvEpGetSourceTimeCode(std::uint32_t* source) {
    return deck_get(engine(), &Deck::source_time_code, source);
}

std::int32_t trvEpEnaAudTrack(std::uint32_t track, std::uint32_t flag) {
    Engine& e = engine();
    if (!deck_entry(e)) return err_no_deck_library;
    Deck& d = e.slaved.devices.deck;
    // Tracks 1 to 32 map to bits 0 to 31. Any other track leaves the mask unchanged but is still
    // sent to an open deck.
    if (track >= 1 && track <= 32) {
        const std::uint32_t bit = 1u << (track - 1);
        d.audio_tracks = flag ? d.audio_tracks | bit : d.audio_tracks & ~bit;
    }
    return d.open ? deck_call(e, deck::enable_audio_track, static_cast<std::int32_t>(track), flag ? 1 : 0) : 0;
}

std::int32_t trvEpResetEditTimes(void) {
    Engine& e = engine();
    if (!deck_entry(e)) return err_no_deck_library;
    Deck& d = e.slaved.devices.deck;
    // The engine's four edit times are cleared even while the deck is closed; an open deck is told
    // as well.
    d.in = d.out = d.audio_in = d.audio_out = 0;
    return d.open ? deck_call(e, deck::reset_edit_times) : 0;
}

std::int32_t trvEpSetSlaveRecordOffset(std::int32_t ms) {
    return deck_set(engine(), &Deck::slave_record_offset, deck::set_slave_record_offset, ms);
}
std::int32_t trvEpGetSlaveRecordOffset(std::int32_t* ms) { return deck_get(engine(), &Deck::slave_record_offset, ms); }

// The offset is only kept, for device_time when playback positions the deck.
std::int32_t trvEpSetOffset(std::uint32_t offset) { return deck_keep(engine(), &Deck::offset, offset); }
