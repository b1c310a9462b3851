#pragma once

// The optional outside library of track processors ("trvax.dll", a shared
// object named libtrvax.so beside the program). Its 28 entries are bound by
// the exported names "trvax_1" to "trvax_28"; the engine itself calls the
// first eight (roles below), the rest belong to the application's use of the
// library. A missing library or entry leaves the processors unbound.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/handles.h"

namespace trv {
struct Engine;
}

extern "C" {
#pragma pack(push, 1)
// Per track: nonzero when the library processes the track before (stage 0)
// or after (stage 1) the fader. The engine hands this table to the library
// at start; the library keeps it up to date.
struct TrvAxTrackFlags {
    std::uint8_t stage[2][256];
};
#pragma pack(pop)
static_assert(sizeof(TrvAxTrackFlags) == 512);

// trvax_1: start; nonzero when the library agrees to run.
typedef std::int32_t (*TrvAxStartProc)(std::int32_t argument, TrvAxTrackFlags* flags);
// trvax_2: stop; the library lets go of the flag table.
typedef void (*TrvAxExitProc)(void);
// trvax_3 and trvax_4: the work frequency (Hz) and the play buffer size (bytes).
typedef void (*TrvAxSetValueProc)(std::uint32_t value);
// trvax_5 and trvax_7: begin and end of processing of a track's stage.
typedef void (*TrvAxStageProc)(std::uint32_t stage, std::uint32_t track);
// trvax_6: processes 16-bit stereo frames in place; 0 or an error code.
typedef std::int32_t (*TrvAxProcessProc)(std::uint32_t stage, std::uint32_t track, std::int16_t* frames,
                                         std::uint32_t length_bytes);
// trvax_8: shows an error code to the user, owned by the given window.
typedef void (*TrvAxErrorProc)(std::uint32_t window, std::int32_t code);
}

namespace trv::outside {

inline constexpr std::size_t entry_count = 28;
enum Entry : std::size_t {
    start_entry = 0,
    exit_entry,
    set_rate_entry,
    set_buffer_size_entry,
    begin_entry,
    process_entry,
    end_entry,
    error_report_entry,
};
enum class Stage : std::uint32_t { before_fader = 0, after_fader = 1 };

struct Processor {
    platform::Handle module = 0;
    std::array<void*, entry_count> entries{};
    TrvAxTrackFlags flags{};
    std::int32_t error = 0;  // the first error of this play or render
    // Where the library is looked for; empty: beside the program.
    std::filesystem::path folder;

    bool bound() const { return module != 0; }
};

// Loads and starts the library; the entry table, or null.
void* const* start(Engine& e, std::int32_t argument);
// Clears the track flags, stops and releases the library.
void stop(Engine& e);
// Tells a started library the current work frequency and buffer size.
void tell_work_format(Engine& e);

bool runs(const Engine& e, Stage stage, std::size_t track);
// Runs the processor of a track's stage unless it is not set for it or an
// error occurred earlier in this play; true when it produced output.
bool process(Engine& e, Stage stage, std::size_t track, std::span<std::int16_t> frames);

// Begin and end of processing of both stages of a track.
void begin_processing(Engine& e, std::size_t track);
void end_processing(Engine& e, std::size_t track);

// The first error of this play or render: cleared at each start, shown
// through the library when the start fails.
void clear_error(Engine& e);
void report_error(const Engine& e);

}  // namespace trv::outside
