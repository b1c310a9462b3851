/*
 * Passes the stored settings to the engine and writes back into Settings whatever the engine
 * refuses or changes. push_ports runs first and reaches the seven port fields through
 * engine_ports, which points into the same Settings object. The buffers, frequencies, tempo and
 * clock values come next, then push_sync and the two folders through push_folder. A refused port,
 * folder or sync flag is reported with show_engine_error and set to -1, "" or 0. The timer
 * frequency is replaced by the value the engine returns.
 */
#include "core/engine_setup.h"

#include "core/strings.h"
#include "trvmix32.h"

namespace core {
namespace {

constexpr std::uint32_t notification_map = 0xF7FF;
// All bits set; device_of passes this for a port stored as negative.
constexpr std::uint32_t no_device = 0xFFFFFFFF;

// Settings keep -1 for "no port"; every negative value becomes no_device.
std::uint32_t device_of(std::int16_t port) {
    return port < 0 ? no_device : static_cast<std::uint32_t>(port);
}

// The error shown for a device the engine cannot use, by port kind.
constexpr std::array<std::int32_t, 7> port_not_defined{29, 30, 28, 9, 9, 9, 9};
// Index of the first wave-out port in the engine_ports order. The kinds after it are the other
// three wave-outs.
constexpr std::size_t first_wave_out = 3;

// Each clock direction on its own, so that a refusal clears only its flag.
void push_sync(Settings& s, Prompter& prompter) {
    // Each trvSetSync result is checked on its own. A refusal shows that direction's error and
    // clears only its own setting, so that direction is off in the settings afterwards.
    constexpr std::int32_t midi_in_undefined = 29;
    constexpr std::int32_t midi_out_undefined = 30;
    if (trvSetSync(s.clocktp != 0, 0, 1) != 0) {
        show_engine_error(prompter, midi_in_undefined);
        s.clocktp = 0;
    }
    if (trvSetSync(-1, s.synchro != 0, 1) != 0) {
        show_engine_error(prompter, midi_out_undefined);
        s.synchro = 0;
    }
}

}  // namespace

// mtcform 0 to 3 picks 24, 25, 29 or 30; any other value, negative ones included, gives 25.
// Example: mtcform 2 gives 29.
std::uint8_t time_code_frames(std::int16_t mtcform) {
    constexpr std::array<std::uint8_t, 4> frames{24, 25, 29, 30};
    return mtcform >= 0 && mtcform < 4 ? frames[static_cast<std::size_t>(mtcform)] : 25;
}

// The pointers stay valid only while `s` lives; the array order is the engine's port kind.
std::array<std::int16_t*, 7> engine_ports(Settings& s) {
    return {&s.midi_in, &s.midiout, &s.wave_in, &s.waveout, &s.waveo_b, &s.waveo_c, &s.waveo_d};
}

// The answer of the OK-only box is not used.
void show_engine_error(Prompter& prompter, int code) {
    prompter.ask(engine_error_text(code), Buttons::ok);
}

// After a refusal both the stored folder and the engine's folder are empty; the engine's answer to
// "" is not checked.
void push_folder(std::string& folder, std::int32_t (*set)(const char*), Prompter& prompter) {
    if (std::int32_t code = set(folder.c_str()); code != 0) {
        show_engine_error(prompter, code);
        folder.clear();
        set("");
    }
}

// Kinds are handled in order, so a first wave-out (kind 3) refused here is already -1 when kinds 4
// to 6 are reached, and those are cleared too. A port that fails trvCheckPort reports its kind's
// entry of port_not_defined without trvSetPort being tried. A port of -1 still goes through
// trvSetPort as no_device. After any error the engine is sent no_device for that kind.
void push_ports(Settings& settings, Prompter& prompter) {
    auto ports = engine_ports(settings);
    for (std::size_t kind = 0; kind < ports.size(); ++kind) {
        std::int16_t& port = *ports[kind];
        const auto engine_kind = static_cast<std::int32_t>(kind);
        if (kind > first_wave_out && settings.waveout == -1) port = -1;
        std::int32_t code = 0;
        if (port >= 0 && trvCheckPort(engine_kind, device_of(port)) != 0) code = port_not_defined[kind];
        if (code == 0) code = trvSetPort(engine_kind, device_of(port));
        if (code == 0) continue;
        show_engine_error(prompter, code);
        port = -1;
        trvSetPort(engine_kind, no_device);
    }
}

// The order of the calls below is the order the engine needs, given in engine_setup.h. A refused
// work frequency is shown but stays in the settings, unlike ports and folders.
void push_settings_to_engine(Settings& s, Prompter& prompter) {
    push_ports(s, prompter);
    trvSetFileOpenBufSize(s.fbufsiz);
    trvSetExtMsgMap(notification_map);
    if (std::int32_t code = trvSetBaseWorkFreq(s.workfrq); code != 0) show_engine_error(prompter, code);
    // A negative undo level is sent as 0 and does not wrap around in the unsigned cast; the play
    // buffer count below is handled the same way.
    trvSetUndoLevel(static_cast<std::uint32_t>(std::max<int>(s.undolev, 0)));
    // Without a wave-in port the format is refused; the record window
    // settles it when it opens.
    trvSetRecordFormat(static_cast<std::int32_t>(s.recform));
    trvSetSmpte(time_code_frames(s.mtcform));
    trvSetMidi(static_cast<std::uint16_t>(s._tempo_), static_cast<std::uint16_t>(s._bpm___),
               static_cast<std::uint16_t>(s._bpmdiv));
    trvSetClockOutFlags(static_cast<std::uint16_t>(s.mocflag));
    trvSetDropOutTime(s.dropout);
    trvSetPlayBufNumber(static_cast<std::uint32_t>(std::max<int>(s.playbuf, 0)));
    // The timer frequency is sent as at least 1, and the value the engine returns is stored in its
    // place.
    s.timfreq = static_cast<std::int16_t>(trvSetTimerFreq(static_cast<std::uint32_t>(std::max<int>(s.timfreq, 1))));
    push_sync(s, prompter);
    trvSetPlayStatus(s.preview != 0);
    trvSetLockTime(s.locking);
    push_folder(s.tmppath, trvSetTempPath, prompter);
    push_folder(s.rectemp, trvSetRecTempPath, prompter);
}

}  // namespace core
