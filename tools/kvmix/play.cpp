// kvmix devices and kvmix play: the wave devices of this machine, and a mix
// played in real time with a live position and level line.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "commands.h"
#include "console.h"
#include "core/playback.h"
#include "json.h"
#include "platform/devices.h"
#include "platform/realtime.h"
#include "platform/wave_io.h"
#include "session.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

namespace wave = platform::wave;
namespace devices = platform::devices;
using namespace std::chrono_literals;

// The port that trvSetPort binds to the chosen wave-out device.
constexpr std::int32_t wave_out_port_0 = 3;

void print_devices(const char* title, const std::vector<devices::WaveCaps>& list, std::uint32_t default_id,
                   const Console& console) {
    std::printf("%s\n", title);
    // A device's id is its position in the list. The default id is marked, and -v adds the channel
    // count and the format mask in hex.
    for (std::size_t id = 0; id < list.size(); ++id) {
        std::printf("  %2zu  %s%s\n", id, list[id].name.c_str(), id == default_id ? "  (default)" : "");
        if (console.verbose())
            std::printf("      %u channels, formats 0x%05x\n", unsigned{list[id].channels}, list[id].formats);
    }
}

void write_devices(JsonWriter& json, const std::vector<devices::WaveCaps>& list, std::uint32_t default_id) {
    // The same fields as print_devices, as an array with one object per device.
    json.begin_array();
    for (std::size_t id = 0; id < list.size(); ++id) {
        json.begin_object().key("id").number(static_cast<std::int64_t>(id)).key("name").string(list[id].name);
        json.key("default").boolean(id == default_id).key("channels").number(list[id].channels);
        json.key("formats").number(list[id].formats).end_object();
    }
    json.end_array();
}

constexpr std::array<OptionSpec, 1> devices_options{{{"--json", false}}};

struct PlayRequest {
    Verbosity verbosity = Verbosity::normal;
    std::string mix;
    std::uint32_t device = 0;
    std::uint32_t from = 0;
    // Start and end in ms, with the start before the end, as parse_loop ensures.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;
};

constexpr std::array<OptionSpec, 3> play_options{{{"--device", true}, {"--from", true}, {"--loop", true}}};

// "A-B", or "A:B" when neither time has a colon of its own; A before B.
std::pair<std::uint32_t, std::uint32_t> parse_loop(const std::string& text) {
    auto separator = text.find('-');
    // A dash splits first; without one, a single colon does. "1500:3000" loops from 1500 to 3000
    // ms, and "0:01.5-0:03" uses the dash. "0:01:0:02" has no separator and is refused.
    if (separator == std::string::npos && std::ranges::count(text, ':') == 1) separator = text.find(':');
    const auto a = separator == std::string::npos ? std::nullopt : parse_time(text.substr(0, separator));
    const auto b = separator == std::string::npos ? std::nullopt : parse_time(text.substr(separator + 1));
    if (!a || !b) refuse("--loop", "expected A-B (or A:B), each " + std::string(time_forms) + ", got " + text);
    // Equal times are refused too, so a loop is never empty.
    if (*a >= *b) refuse("--loop", "expected the start before the end, got " + text);
    return {*a, *b};
}

PlayRequest read_request(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, play_options);
    PlayRequest r;
    r.verbosity = line.verbosity();
    r.mix = line.positional(1, 1, "MIX.KVM")[0];
    // Without --device, the system's default wave-out device is used.
    r.device = line.number("--device").value_or(wave::default_output());
    r.from = line.time("--from").value_or(0);
    if (auto text = line.value("--loop")) r.loop = parse_loop(*text);
    return r;
}

std::string meter(std::uint16_t peak) {
    const int width = 20;
    // Scales a 16-bit peak to 20 characters: 16384 fills 10 with '#', and the rest stay '.'.
    const int filled = peak * width / 32767;
    return std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '.');
}

std::string clock_time(std::uint32_t ms) {
    char text[24];
    // Minutes, seconds and tenths: 61500 ms shows as 01:01.5.
    std::snprintf(text, sizeof text, "%02u:%02u.%01u", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
    return text;
}

void show_line(const core::PlaybackSession& session) {
    TrvCurLevels levels{};
    trvGetCurLevels(&levels, 0);
    // The carriage return redraws the same line in place on each call.
    std::fprintf(stderr, "\r  %s  L %s  R %s  late refills %u ", clock_time(session.position()).c_str(),
                 meter(levels.peak_left).c_str(), meter(levels.peak_right).c_str(), trvGetLateRefills());
}

// Refills that finished late are near misses of an underrun: the machine
// was too busy or the refill thread was not scheduled in time.
void report_end(const core::PlaybackSession& session, const Console& console) {
    console.note("kvmix: played to %s, %u late refills\n", clock_time(session.position()).c_str(), trvGetLateRefills());
    if (session.underrun()) std::fprintf(stderr, "kvmix: playback stopped: the mix could not be computed in time\n");
}

// Real-time play sounds only the elements that carry the real-time flag:
// every element of the mix gets it, as a mix file need not store it.
void play_every_element() {
    // n is read once, and the flag is or-ed in, so each element keeps its other flags.
    for (std::int32_t i = 0, n = trvGetElemNumb(); i < n; ++i) {
        TrvElemRecord element{};
        if (trvGetElemInfo(&element, i) == 0) trvSetElemFlags(element.flags | trv_flag_real_time, i);
    }
}

}  // namespace

int list_devices(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, devices_options);
    // The command takes no positional words.
    line.positional(0, 0, "");
    // The JSON form prints one object holding "wave_out" and "wave_in" arrays and does not use the
    // console.
    if (line.has("--json")) {
        JsonWriter json;
        json.begin_object().key("wave_out");
        write_devices(json, devices::wave_outputs(), wave::default_output());
        json.key("wave_in");
        write_devices(json, devices::wave_inputs(), wave::default_input());
        std::printf("%s\n", json.end_object().text().c_str());
        return 0;
    }
    const Console console(line.verbosity());
    print_devices("Wave-out devices:", devices::wave_outputs(), wave::default_output(), console);
    print_devices("Wave-in devices:", devices::wave_inputs(), wave::default_input(), console);
    return 0;
}

int play(Arguments arguments) {
    const PlayRequest request = read_request(arguments);
    const Console console(request.verbosity);
    core::PlaybackSession playback;
    bool ended = false;
    EngineSession session(EngineSession::Effects::load,
                          [&](win::Hwnd, std::uint32_t message, win::WParam wparam, win::LParam lparam) {
                              if (playback.take(message, wparam, lparam) == core::PlaybackSession::Event::ended)
                                  ended = true;
                              return win::LParam{0};
                          });
    if (!session) return 1;
    // The device is chosen before the mix is loaded and play starts.
    if (std::int32_t code = trvSetPort(wave_out_port_0, request.device)) return report_error("wave-out device", code);
    TrackSettings::defaults().apply();
    if (std::int32_t code = load_mix(request.mix, console)) return report_error(request.mix, code);
    // Runs after loading, since the flags come from the mix file.
    play_every_element();
    const std::uint32_t mix_end = trvEndOfTrackPos();
    std::optional<core::TimeSpan> loop;
    if (request.loop) loop = core::TimeSpan{request.loop->first, request.loop->second};
    const auto range = core::play_range(request.from, mix_end, loop);
    // Without a range there is nothing to play; this exits with status 0 and a note giving the
    // mix's end.
    if (!range) {
        console.note("kvmix: nothing to play: the mix ends at %u ms\n", mix_end);
        return 0;
    }
    if (std::int32_t code = core::start_play(core::PlaySource::real_time, *range)) return report_error("play", code);
    console.detail("playing from %u ms on wave-out device %u\n", range->start, request.device);
    console.detail("the refill thread runs with %s\n",
                   platform::realtime::describe(platform::realtime::available(platform::realtime::Role::refill)).c_str());

    catch_interruptions();
    const bool live = console.live();
    auto shown = std::chrono::steady_clock::now();
    // Polls every 20 ms. Dispatching lets the callback above set ended, and the status line is
    // redrawn at most every 100 ms when the console is live. Ctrl-C ends the loop through
    // caught_signal.
    while (!ended && !caught_signal()) {
        win::wait(20ms);
        win::dispatch_pending();
        if (live && std::chrono::steady_clock::now() - shown > 100ms) {
            show_line(playback);
            shown = std::chrono::steady_clock::now();
        }
    }
    trvStopWave();
    // One more dispatch after stopping lets any pending messages reach the playback session before
    // its position and underrun are read.
    win::dispatch_pending();
    // Ends the status line that the carriage returns kept rewriting.
    if (live) std::fputc('\n', stderr);
    report_end(playback, console);
    // An underrun gives status 1, the status for an engine failure.
    return playback.underrun() ? 1 : 0;
}

}  // namespace kvmix
