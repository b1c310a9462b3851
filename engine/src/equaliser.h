#pragma once

// The three-band parametric equaliser of tracks 0..127. Each element block of
// a track is filtered in place before the track's effects, by a routine
// chosen for the set of bands that are switched on. The settings, with the
// filters designed from them, are part of the published mix; each run of the
// kernel (playback, a render) keeps its own running filters and restarts a
// track's filter when it sees a new design of it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "trvmix32.h"

namespace trv {
struct Engine;
}

namespace trv::eq {

inline constexpr std::size_t track_count = 128;
inline constexpr std::size_t band_count = 3;
inline constexpr std::uint32_t coefficient_shift = 14;  // coefficients are scaled by 16384

// Parameter kinds of the exported functions; any other kind means gain,
// except for ranges and texts, which know only these three.
enum Kind : std::uint32_t { frequency_kind = 0, width_kind = 1, gain_kind = 2 };

struct Range {
    std::int16_t minimum;
    std::int16_t maximum;
};
Range range(std::size_t band, Kind kind);

TrvEqSet default_set();

// Text of a parameter value; false for a width outside the table.
// `text` holds at least 16 bytes.
bool format_value(Kind kind, std::int32_t value, bool long_form, char* text);

struct Delay {
    std::int64_t s1 = 0;
    std::int64_t s2 = 0;
};

// One band's filter: the second feed-forward term equals a1, so four
// coefficients describe it; each channel keeps its own delay words.
struct BandFilter {
    std::int32_t a1 = 0;
    std::int32_t a2 = 0;
    std::int32_t b0 = 0;
    std::int32_t b2 = 0;
    std::array<Delay, 2> delay{};
};
using Bands = std::array<BandFilter, band_count>;

// The coefficients of one band at the work frequency (delay words zero);
// a band with gain 0 is off and gives all-zero coefficients.
BandFilter design_band(const TrvEqBand& band, std::uint32_t work_frequency);
bool band_is_on(const TrvEqBand& band);

// Filters interleaved 16-bit stereo frames in place. A mono source is
// filtered on the left channel only and the result written to both.
using Routine = void (*)(Bands& bands, std::span<std::int16_t> frames);
struct Routines {
    Routine stereo;
    Routine mono;
};
// The routines of a non-empty band mask (bit b = band b is on), else null.
const Routines* routines_for(unsigned band_mask);
// The plain routine that defines the results every specialised one gives.
void reference_filter(Bands& bands, unsigned band_mask, bool mono_source, std::span<std::int16_t> frames);

// What the kernel reads of one track: the stored set and the filter designed
// from it at the work frequency.
struct TrackSettings {
    TrvEqSet set = default_set();
    bool bypass = false;
    Bands designed{};  // delay words zero
    const Routines* routines = nullptr;  // null: no band is on
    std::uint32_t design = 0;  // counts the designs of this track
};

struct Settings {
    std::array<TrackSettings, track_count> tracks{};
};

// Designs a track's filter again from its set (after an edit of the set,
// or at a new work frequency or output resolution): running filters of the
// track start afresh from it.
void redesign(TrackSettings& track, std::uint32_t work_frequency);

// After a change of the work frequency or output resolution: every track is
// designed again and published.
void redesign_all(Engine& e);

// A track's running filter: its design with delay words of its own.
struct TrackFilter {
    Bands bands{};
    const Routines* routines = nullptr;
    std::uint32_t design = 0;
};

// The running filters of one run of the kernel.
struct Filters {
    std::array<TrackFilter, track_count> tracks{};
    bool running = false;  // between the begin and the end of processing
};

// At the start of playback or render and at each loop restart: every
// track's filter starts afresh from its design.
void begin_processing(Filters& filters, const Settings& settings);
// At the end of playback or render.
void end_processing(Filters& filters);

// Whether `process` would change the track's blocks now.
bool shapes(const Filters& filters, const Settings& settings, std::size_t track);

// The kernel's call for one element block of a track; does nothing unless
// processing runs and the track is not bypassed and has bands on.
void process(Filters& filters, const Settings& settings, std::size_t track, std::span<std::int16_t> frames,
             bool mono_source);

}  // namespace trv::eq
