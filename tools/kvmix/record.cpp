// kvmix record: a take from a wave-in device into a sound file, with a live
// level line on a terminal.

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "commands.h"
#include "console.h"
#include "platform/wave_io.h"
#include "session.h"
#include "sound_output.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

using namespace std::chrono_literals;

constexpr std::int32_t wave_in_port = 2;
constexpr std::uint32_t default_buffer_ms = 0;  // the engine's 100 ms
constexpr std::uint32_t no_playback = 0xFFFFFFFF;

// The command-line values of a take. After read_request, `milliseconds` is never 0.
struct RecordRequest {
    explicit RecordRequest(SoundOutput output_file) : output(std::move(output_file)) {}

    SoundOutput output;
    Verbosity verbosity = Verbosity::normal;
    std::uint32_t milliseconds = 0;
    std::uint32_t device = 0;
    std::int32_t format = 0;
};

constexpr std::array<OptionSpec, 3> record_options{{{"--seconds", true}, {"--device", true}, {"--format", true}}};

// Takes exactly one positional OUT. --seconds is required and must be above 0. The device defaults
// to the platform's default input, and the format must be one of 256, 512, 1024 or 2048,
// defaulting to 2048.
RecordRequest read_request(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, record_options);
    RecordRequest r(SoundOutput::parse("OUT", line.positional(1, 1, "OUT")[0]));
    r.verbosity = line.verbosity();
    line.required("--seconds", "S");
    r.milliseconds = *line.time("--seconds", true);
    if (r.milliseconds == 0) refuse("--seconds", "the take must last longer than 0");
    r.device = line.number("--device").value_or(platform::wave::default_input());
    r.format = static_cast<std::int32_t>(line.choice("--format", {256, 512, 1024, 2048}).value_or(2048));
    return r;
}

// Bytes of the whole take at the work frequency in the format's layout.
std::uint32_t take_bytes(const RecordRequest& r) {
    // Bytes per frame: format 256 gives 1, format 2048 gives 4, and 512 and 1024 give 2.
    const std::uint32_t block_align = r.format == 256 ? 1 : r.format == 2048 ? 4 : 2;
    // The product is taken in 64 bits because milliseconds times 44100 can pass 32 bits. Frames
    // are truncated before scaling, so the result is always a whole number of frames. For example,
    // 1500 ms gives 66150 frames, which is 264600 bytes with format 2048.
    return static_cast<std::uint32_t>(std::uint64_t{r.milliseconds} * 44100 / 1000) * block_align;
}

void show_levels(std::uint32_t elapsed_ms) {
    TrvRecordLevels levels{};
    trvGetRecordLevels(&levels);
    const auto bar = [](std::uint16_t peak) {
        // A peak of 16384 fills 10 of the 20 places: "##########..........".
        const int filled = peak * 20 / 32767;
        return std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(20 - filled), '.');
    };
    // "\r" returns to the start of the line, so each call overwrites the last one. For example,
    // 75300 ms shows as 01:15.
    std::fprintf(stderr, "\r  %02u:%02u  L %s  R %s ", elapsed_ms / 60000, elapsed_ms / 1000 % 60,
                 bar(levels.peak_left).c_str(), bar(levels.peak_right).c_str());
}

}  // namespace

int record(Arguments arguments) {
    RecordRequest request = read_request(arguments);
    Console console(request.verbosity);
    if (request.output.to_standard_output()) console.keep_standard_output_for_sound();
    // Order of steps: open an engine without effects, set the port to the device, set the format,
    // open the input, start recording, poll until the time is up, stop, save, then release.
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    if (std::int32_t code = trvSetPort(wave_in_port, request.device)) return report_error("wave-in device", code);
    if (std::int32_t code = trvSetRecordFormat(request.format)) return report_error("record format", code);
    if (std::int32_t code = trvOpenWaveInput(default_buffer_ms)) return report_error("wave-in device", code);
    // The wave input is already open at this point, so it is closed before the error is reported.
    if (std::int32_t code = trvDoRecord(0, 1, no_playback)) {
        trvCloseWaveInput();
        return report_error("record", code);
    }
    catch_interruptions();
    const bool live = console.live();
    const auto started = std::chrono::steady_clock::now();
    const auto until = started + std::chrono::milliseconds(request.milliseconds);
    // The loop ends on SIGINT/SIGTERM or at the deadline. The 20 ms waits with message dispatching
    // let the engine's window notifications be handled while recording.
    while (!caught_signal() && std::chrono::steady_clock::now() < until) {
        win::wait(20ms);
        win::dispatch_pending();
        if (live) show_levels(static_cast<std::uint32_t>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    }
    // The take is cut (or padded) to exactly the time asked for, taking
    // in what the device still holds.
    win::dispatch_pending();
    // An interrupted take passes 0 instead of the computed length. The returned byte count is what
    // the confirmation line shows.
    const std::uint32_t bytes = trvStopRecord(0, caught_signal() ? 0 : take_bytes(request));
    win::dispatch_pending();
    if (live) std::fputc('\n', stderr);
    const auto wave = request.output.wave_file();
    // An output with no wave file is treated as a failed save and reported with the disk-write
    // code.
    const std::int32_t saved = wave ? trvSaveRecord(wave->c_str()) : trv::err_disk_write;
    // The recording is cleared and the input closed whatever the save returned, before any error
    // is reported.
    trvClearRecFile();
    trvCloseWaveInput();
    if (saved) return report_error(request.output.shown_name(), saved);
    // A non-zero status from finish() is returned as it is, without the confirmation.
    if (int status = request.output.finish()) return status;
    console.confirm("%s: %u bytes recorded\n", request.output.shown_name().c_str(), bytes);
    return 0;
}

}  // namespace kvmix
