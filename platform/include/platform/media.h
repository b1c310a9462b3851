#pragma once

// Media devices that run in their own time beside the mix: a sequencer that
// plays a Standard MIDI File, a disc of audio tracks, a video file and a
// video recorder under remote control. A device is opened by type and then addressed by its
// id (0 is never an id); positions are milliseconds. Every call returns 0 or
// an error code numbered from 256, whose text error_text gives. All calls may
// come from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/windows.h"

namespace platform::media {

using DeviceId = std::uint32_t;

enum class Error : std::uint32_t {
    ok = 0,
    invalid_device_id = 0x101,
    unrecognized_keyword = 0x103,
    unrecognized_command = 0x105,
    hardware = 0x106,
    invalid_device_name = 0x107,
    bad_integer = 0x10E,
    missing_parameter = 0x111,
    unsupported_function = 0x112,
    file_not_found = 0x113,
    device_not_ready = 0x114,
    out_of_range = 0x11A,
    duplicate_alias = 0x121,
    bad_time_format = 0x125,
    invalid_file = 0x128,
    port_in_use = 0x151,
    port_missing = 0x152,
    port_unspecified = 0x156,
    aborted = 0x180,  // a waiting command given up by its yield callback
};

// The text of a code; empty for ok and for codes not listed above.
PLATFORM_API std::string_view error_text(Error code);

// Device types:
// - "sequencer": plays the Standard MIDI File named by the element on a MIDI
//   output (Setting::port; none until set, and play refuses with
//   port_unspecified). Format 0 and 1 files.
// - "cdaudio": a disc whose tracks are the WAV files of a folder
//   ($MOVANE_CD_FOLDER, else the folder "cd" in the configuration folder),
//   in the order of their file names, played on a wave output
//   (Setting::output_device; the default output at open). Without the folder
//   or without a playable track the open fails with device_not_ready.
// - "vcr", or "vcr" followed by a deck number: a simulated video recorder
//   driven by command strings (command) through its alias. It opens not
//   ready until calibrated ("calibrate <alias>").
// - "mpegvideo" or "avivideo": the first video stream of the file named by
//   the element, decoded on a clock thread of the device's own and shown
//   frame by frame through the UI bridge (ui::Bridge::show_video_frame) in
//   the device's window: a window of its own, created at open as a child of
//   `parent` with `style` as its creation value, until another is set
//   (Setting::window). Counts in milliseconds or frames; a seek lands on the
//   frame at or before the position. A file that is not there gives
//   file_not_found, one without a decodable video stream invalid_file.
// With an empty type the element's file extension chooses (".mid", ".midi":
// sequencer; ".avi": avivideo; ".mpg", ".mpeg", ".mp4", ".m4v", ".mkv",
// ".mov", ".webm", ".ogv", ".wmv": mpegvideo).
struct OpenParams {
    std::string type{};
    std::filesystem::path element{};
    std::string alias{};  // the device's name in command strings; unique among open devices
    windows::Hwnd parent = 0;  // video
    std::uint32_t style = 0;   // video
};
PLATFORM_API Error open(const OpenParams& params, DeviceId& id);
PLATFORM_API Error close(DeviceId id);

// Every device counts in milliseconds; a video also in frames of its own
// rate (positions, lengths and play ranges alike).
enum class TimeFormat { milliseconds, frames };
PLATFORM_API Error set_time_format(DeviceId id, TimeFormat format);

// A command that notifies posts msg_notify to the window when it ends:
// wparam how it ended, lparam the device id. The next command to the device
// (other than status) ends a pending notification as superseded; stop, pause,
// close and a yield callback that gives up end it as aborted.
inline constexpr std::uint32_t msg_notify = 0x03B9;
inline constexpr std::uintptr_t notify_successful = 1;
inline constexpr std::uintptr_t notify_superseded = 2;
inline constexpr std::uintptr_t notify_aborted = 4;

// Called about every 10 ms while a command waits; true gives the command up
// (the device stops and the command returns aborted).
using Yield = std::function<bool(DeviceId)>;

struct Flags {
    bool wait = false;  // return when the command has ended
    Yield yield{};
    windows::Hwnd notify = 0;
};

struct PlayRange {
    std::optional<std::uint32_t> to{};  // none: to the end of the medium
    std::int32_t speed = 1000;          // thousandths of the normal speed, negative backwards (vcr only)
};

// Seeking while playing stops the play. Playing starts from the current
// position.
PLATFORM_API Error seek(DeviceId id, std::uint32_t position, const Flags& flags = {});
PLATFORM_API Error play(DeviceId id, const PlayRange& range = {}, const Flags& flags = {});
PLATFORM_API Error stop(DeviceId id);
PLATFORM_API Error pause(DeviceId id);
// Moves a recorder by whole frames (25 per second), negative backwards.
PLATFORM_API Error step(DeviceId id, std::int32_t frames);

enum class Mode : std::uint32_t { not_ready, stopped, playing, paused, seeking, recording };
PLATFORM_API std::string_view mode_text(Mode mode);

enum class Item {
    position,
    length,       // of the whole medium
    mode,         // a Mode
    ready,        // 1 or 0
    track_count,  // cdaudio
    track_start,  // cdaudio: of the track given (from 1)
    tempo,        // sequencer: beats per minute
    port,         // sequencer: MIDI output id
    frame_rate,   // video: thousandths of frames per second
    window,       // video: the window its frames are shown in
    shown,        // video: 1 while its window shows frames, 0 hidden
};
PLATFORM_API Error status(DeviceId id, Item item, std::uint32_t& value, std::uint32_t track = 0);

enum class Setting {
    tempo,          // sequencer: beats per minute, > 0
    port,           // sequencer: MIDI output id
    output_device,  // cdaudio: wave output id
    window,         // video: the window to show frames in; 0: the device's own
    shown,          // video: 1 shows the frames, 0 hides them (they are decoded still)
};
PLATFORM_API Error set(DeviceId id, Setting setting, std::uint32_t value);

// Where a video shows: the placement set last (at open the video's own size
// at 0, 0), and the best rectangle, the video's own size at the placement's
// origin.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const Rect&) const = default;
};
enum class Area { placement, best };
PLATFORM_API Error rectangle(DeviceId id, Area area, Rect& rect);
// A rectangle whose right or bottom lies before its left or top gives
// out_of_range.
PLATFORM_API Error set_placement(DeviceId id, const Rect& rect);

// A command string: "<verb> <alias> <words...> [wait] [notify]". The verbs
// and words the recorder understands:
//   set <alias> in|out|audioin|audioout point <ms>
//   set <alias> edit mode insert|assemble
//   set <alias> record on|off
//   set <alias> clear times
//   set <alias> assemble record on|off
//   setvideo <alias> record track on|off
//   setaudio <alias> record track <1..4> on|off
//   status <alias> mode                   (answer: the mode text)
//   review|preview|perform <alias>        (an edit: cue to the in point, run to the out point)
//   calibrate <alias>
// `answer` receives the answer of a status, else is emptied. The yield
// callback serves a command with "wait"; "notify" notifies `notify`.
PLATFORM_API Error command(std::string_view text, std::string& answer, const Yield& yield = {},
                           windows::Hwnd notify = 0);

}  // namespace platform::media
