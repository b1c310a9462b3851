/*
 * Implements the per-track three-band equaliser. The exported trvEq_ calls clamp each parameter
 * edit and store it in the published equaliser settings through edit_track. edit_track designs the
 * track's fixed-point band coefficients again at the work frequency, picks a routine built at
 * compile time for the mask of bands whose gain is nonzero, bumps the track's design counter and
 * marks the whole mix changed. The kernel copies those designs into its own Filters in
 * begin_processing. process reloads a running filter whenever the counter differs, so delay words
 * start again from zero after each edit. Range and text queries report the clamped limits and
 * format values.
 */
#include "equaliser.h"
#include "sample_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "elements.h"
#include "engine.h"

namespace trv::eq {
namespace {

// Per-band frequency limits in Hz, indexed by band: low 80–300, middle 300–8000, high 8000–16000;
// sanitised and store_field clamp to the band's own pair.
constexpr std::array<Range, band_count> frequency_ranges{{{80, 300}, {300, 8000}, {8000, 16000}}};
// A width is an index into widths and width_texts, so its range must stay inside those eight-entry
// tables.
constexpr Range width_range{0, 7};
constexpr Range gain_range{-15, 15};
// Factor applied to the k term of both the boost and cut products in design_band; index 0 leaves
// it unscaled.
constexpr std::array<float, 8> widths{1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};
// Display texts matching widths entry for entry, each with a leading space.
constexpr std::array<const char*, 8> width_texts{" 1.0", " 0.9", " 0.8", " 0.7", " 0.6", " 0.5", " 0.4", " 0.3"};
// Size of the caller's text buffer, terminator included; write_text never writes past it.
constexpr std::size_t text_size = 16;

// A filter that loses stability through coefficient rounding (very low
// bands at high work frequencies) is kept from overflowing; a stable one
// never comes near this bound.
constexpr std::int64_t delay_limit = std::int64_t{1} << 44;

// One biquad step in 2.14 fixed point: the a1 feedback product is computed once and added back as
// the middle feed-forward term, because that coefficient equals a1. Only v, the clamped
// intermediate, enters the delay line, so the delay words stay bounded even when the output does
// not.
std::int64_t filter_sample(const BandFilter& f, Delay& d, std::int64_t x) {
    std::int64_t feedback = (d.s1 * f.a1) >> coefficient_shift;
    std::int64_t v = std::clamp(x - feedback - ((d.s2 * f.a2) >> coefficient_shift), -delay_limit, delay_limit);
    std::int64_t y = ((v * f.b0) >> coefficient_shift) + feedback + ((d.s2 * f.b2) >> coefficient_shift);
    d.s2 = d.s1;
    d.s1 = v;
    return y;
}

// Mask bits pick the bands at compile time, always applied in order 0, 1, 2 on a 64-bit running
// value, and the result is saturated to 16 bits only once, after the last band.
template <unsigned Mask>
std::int16_t filter_channel(Bands& bands, std::size_t channel, std::int16_t sample) {
    std::int64_t x = sample;
    if constexpr ((Mask & 1u) != 0) x = filter_sample(bands[0], bands[0].delay[channel], x);
    if constexpr ((Mask & 2u) != 0) x = filter_sample(bands[1], bands[1].delay[channel], x);
    if constexpr ((Mask & 4u) != 0) x = filter_sample(bands[2], bands[2].delay[channel], x);
    return saturate16(x);
}

template <unsigned Mask>
void filter_stereo(Bands& bands, std::span<std::int16_t> frames) {
    // Stepping by two over interleaved pairs, an odd trailing sample is left unfiltered; left uses
    // channel 0's delay words, right uses channel 1's.
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
        frames[i] = filter_channel<Mask>(bands, 0, frames[i]);
        frames[i + 1] = filter_channel<Mask>(bands, 1, frames[i + 1]);
    }
}

template <unsigned Mask>
void filter_mono(Bands& bands, std::span<std::int16_t> frames) {
    // Only channel 0's delay words advance; the right input sample is ignored and overwritten with
    // the filtered left.
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) frames[i] = frames[i + 1] = filter_channel<Mask>(bands, 0, frames[i]);
}

// Entry i holds the stereo and mono routines for mask i + 1; for example, mask 5 (bands 0 and 2)
// sits at index 4.
template <unsigned... Masks>
constexpr std::array<Routines, sizeof...(Masks)> make_routines(std::integer_sequence<unsigned, Masks...>) {
    return {{{&filter_stereo<Masks + 1>, &filter_mono<Masks + 1>}...}};
}
// Seven entries cover masks 1 to 7; mask 0 has no routine, since no band is on.
constexpr auto routine_table = make_routines(std::make_integer_sequence<unsigned, 7>{});

// Gains travel through uint16 here; store_field casts them back to int16, so −15 comes out as −15.
std::uint16_t clamp_to(Range r, std::int32_t value) {
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(value, r.minimum, r.maximum));
}

// Any kind other than frequency or width is stored as a gain, matching the rule the exported
// getters and setters follow.
void store_field(TrvEqBand& band, std::size_t index, std::uint32_t kind, std::int32_t value) {
    switch (kind) {
        case frequency_kind: band.frequency = clamp_to(frequency_ranges[index], value); break;
        case width_kind: band.width = clamp_to(width_range, value); break;
        default: band.gain = static_cast<std::int16_t>(clamp_to(gain_range, value)); break;
    }
}

std::int32_t field(const TrvEqBand& band, std::uint32_t kind) {
    switch (kind) {
        case frequency_kind: return band.frequency;
        case width_kind: return band.width;
        default: return band.gain;
    }
}

// Keeps every stored field inside its range, so a set from outside cannot
// reach past the width table or ask for a frequency of 0.
TrvEqSet sanitised(const TrvEqSet& set) {
    // Copies the set first so fields other than the three clamped ones pass through; for example,
    // a band 0 frequency of 50 becomes 80 and a width of 9 becomes 7.
    TrvEqSet clean = set;
    for (std::size_t b = 0; b < band_count; ++b)
        for (std::uint32_t kind : {frequency_kind, width_kind, gain_kind})
            store_field(clean.band[b], b, kind, field(set.band[b], kind));
    return clean;
}

// Reads the published settings directly; null for track 128 and above.
const TrackSettings* track_at(std::uint32_t track) {
    return track < track_count ? &engine().model.equaliser->tracks[track] : nullptr;
}

// Stores an edit of a track's settings; `redesigns` when it changes the set.
template <class Edit>
bool edit_track(std::uint32_t track, bool redesigns, Edit&& edit) {
    // The track check comes before any edit, so an out-of-range track changes nothing and marks
    // nothing. The edit and its optional redesign at the current work frequency run inside the
    // same edit_shared call. The whole mix is marked changed even for a bypass flip, which needs
    // no redesign because process reads the bypass flag from the settings on each call.
    Engine& e = engine();
    if (track >= track_count) return false;
    snapshot::edit_shared(e, e.model.equaliser, [&](Settings& settings) {
        TrackSettings& t = settings.tracks[track];
        edit(t);
        if (redesigns) redesign(t, e.work.frequency);
    });
    mark_whole_mix_changed(e);
    return true;
}

bool valid_band(std::uint32_t band) { return band < band_count; }

// Formats into the caller's 16 bytes, cutting what does not fit.
template <class... Args>
void write_text(char* text, const char* format, Args... args) {
    // snprintf cuts at 32 bytes locally, then at most 15 characters are copied, so the caller's
    // buffer always ends with a terminator.
    std::array<char, 32> local{};
    std::snprintf(local.data(), local.size(), format, args...);
    std::size_t length = std::min(std::strlen(local.data()), text_size - 1);
    std::memcpy(text, local.data(), length);
    text[length] = '\0';
}

// The long form uses Hz below 1000 and kHz above it. The short form drops the unit below 1000,
// keeps two decimals up to 9999 and one decimal from 10000: 3050 gives "3.05K", 3000 gives "3.0K",
// 12500 gives "12.5K".
void format_frequency(std::int32_t hz, bool long_form, char* text) {
    std::int32_t thousands = hz / 1000;
    std::int32_t rest = hz % 1000;
    // A nonzero remainder keeps its leading zeros, so 3050 Hz reads 3.050 kHz.
    if (long_form) {
        if (hz < 1000)
            write_text(text, "%i Hz", hz);
        else
            write_text(text, "%i.%0*i kHz", thousands, rest ? 3 : 1, rest);
    } else if (hz < 1000) {
        write_text(text, "%i", hz);
    } else if (hz < 10000) {
        // rest / 10 keeps hundredths, so 3005 Hz shows as "3.0K" and 3500 Hz as "3.50K".
        write_text(text, "%i.%0*iK", thousands, rest / 10 ? 2 : 1, rest / 10);
    } else {
        write_text(text, "%i.%iK", thousands, rest / 100);
    }
}

}  // namespace

// The band index is not checked here; the exported callers check it first. A kind outside the enum
// gives an empty range.
Range range(std::size_t band, Kind kind) {
    switch (kind) {
        case frequency_kind: return frequency_ranges[band];
        case width_kind: return width_range;
        case gain_kind: return gain_range;
    }
    return {0, 0};
}

// Every band starts with gain 0, so band_is_on is false for all three and a fresh track is passed
// through unfiltered.
TrvEqSet default_set() { return {{{100, 0, 0}, {3000, 0, 0}, {10000, 0, 0}}}; }

// A width outside the table returns false with an empty text. Positive gains get a plus sign, so
// gains read "+3db", "0db" and "-3db".
bool format_value(Kind kind, std::int32_t value, bool long_form, char* text) {
    switch (kind) {
        case frequency_kind: format_frequency(value, long_form, text); return true;
        case width_kind:
            if (value < 0 || value >= static_cast<std::int32_t>(width_texts.size())) break;
            write_text(text, "%s", width_texts[static_cast<std::size_t>(value)]);
            return true;
        case gain_kind: write_text(text, value > 0 ? "+%idb" : "%idb", value); return true;
    }
    text[0] = '\0';
    return false;
}

// Frequency and width play no part: any band with gain 0 is off.
bool band_is_on(const TrvEqBand& band) { return band.gain != 0; }

// The centre is capped at half the work frequency. All four coefficients are divided by the a0
// term (1 + k² + m) and scaled by 16384, so a0 is implied as 1.0 in the 2.14 arithmetic of
// filter_sample. With gain 0, p equals m, so b0 equals 16384 and b2 equals a2: a flat response. A
// nonzero gain makes p and m differ. At ±15 the scaled gain g is about ±2.27, so 3 ± g stays
// positive. Float-to-int casts truncate toward zero.
BandFilter design_band(const TrvEqBand& band, std::uint32_t work_frequency) {
    if (!band_is_on(band) || work_frequency == 0) return {};
    const float f = static_cast<float>(work_frequency);
    const float centre = std::min(static_cast<float>(band.frequency), f / 2.0f);
    const float g = static_cast<float>(band.gain) * 0.15151515f;
    const float w = widths[std::min<std::size_t>(band.width, widths.size() - 1)];
    const float tau = 1.0f / (2.0f * std::numbers::pi_v<float> * centre);
    const float q = tau / std::tan(tau / (2.0f * f));
    const float k = tau * q;
    const float kw = k * w;
    const float k2 = k * k;
    const float p = (3.0f + g) * kw;
    const float m = (3.0f - g) * kw;
    const float n = 16384.0f / (1.0f + k2 + m);
    BandFilter filter;
    filter.a1 = static_cast<std::int32_t>((1.0f - k2) * 2.0f * n);
    filter.a2 = static_cast<std::int32_t>((1.0f - m + k2) * n);
    filter.b0 = static_cast<std::int32_t>((1.0f + p + k2) * n);
    filter.b2 = static_cast<std::int32_t>((1.0f - p + k2) * n);
    return filter;
}

// A mask above 7 names a band that does not exist and, like 0, gets null.
const Routines* routines_for(unsigned band_mask) {
    if (band_mask == 0 || band_mask > routine_table.size()) return nullptr;
    return &routine_table[band_mask - 1];
}

// Same band order, arithmetic and saturation as the table routines, written with runtime loops. It
// is a check on their results, and the kernel does not call it.
void reference_filter(Bands& bands, unsigned band_mask, bool mono_source, std::span<std::int16_t> frames) {
    const std::size_t channels = mono_source ? 1 : 2;
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
        for (std::size_t c = 0; c < channels; ++c) {
            std::int64_t x = frames[i + c];
            for (std::size_t b = 0; b < band_count; ++b)
                if (band_mask & (1u << b)) x = filter_sample(bands[b], bands[b].delay[c], x);
            frames[i + c] = saturate16(x);
        }
        if (mono_source) frames[i + 1] = frames[i];
    }
}

// The design counter is bumped on every call, even when the set did not change, so every running
// filter of the track reloads and its delay words restart.
void redesign(TrackSettings& track, std::uint32_t work_frequency) {
    unsigned band_mask = 0;
    for (std::size_t b = 0; b < band_count; ++b) {
        track.designed[b] = design_band(track.set.band[b], work_frequency);
        if (band_is_on(track.set.band[b])) band_mask |= 1u << b;
    }
    track.routines = routines_for(band_mask);
    ++track.design;
}

// A single edit_shared call covers all 128 tracks, so one publication carries them all designed at
// the new work frequency. Unlike edit_track, it does not mark the mix changed.
void redesign_all(Engine& e) {
    snapshot::edit_shared(e, e.model.equaliser, [&](Settings& settings) {
        for (TrackSettings& track : settings.tracks) redesign(track, e.work.frequency);
    });
}

// Copies each track's designed bands with their zero delay words, so every running filter starts
// from silence. It also records the design counter that process later compares against.
void begin_processing(Filters& filters, const Settings& settings) {
    for (std::size_t track = 0; track < track_count; ++track) {
        const TrackSettings& s = settings.tracks[track];
        filters.tracks[track] = {s.designed, s.routines, s.design};
    }
    filters.running = true;
}

void end_processing(Filters& filters) { filters.running = false; }

// Uses the published routines rather than the running ones; process replaces the running ones with
// these on its next call anyway.
bool shapes(const Filters& filters, const Settings& settings, std::size_t track) {
    if (!filters.running || track >= track_count) return false;
    const TrackSettings& s = settings.tracks[track];
    return !s.bypass && s.routines;
}

// Out-of-range tracks and calls outside begin/end processing leave the frames untouched.
void process(Filters& filters, const Settings& settings, std::size_t track, std::span<std::int16_t> frames,
             bool mono_source) {
    if (!filters.running || track >= track_count) return;
    const TrackSettings& s = settings.tracks[track];
    TrackFilter& f = filters.tracks[track];
    // A new design replaces the running filter whether or not the track is
    // bypassed just now.
    if (f.design != s.design) f = {s.designed, s.routines, s.design};
    if (s.bypass || !f.routines) return;
    (mono_source ? f.routines->mono : f.routines->stereo)(f.bands, frames);
}

}  // namespace trv::eq

using namespace trv;
using namespace trv::eq;

// The set is sanitised before the edit, so stored fields are always inside their ranges; returns 0
// for a null set or a track of 128 or more.
std::int32_t trvEq_SetParamSet(std::uint32_t track, const TrvEqSet* set) {
    if (!set) return 0;
    const TrvEqSet clean = sanitised(*set);
    return edit_track(track, true, [&](TrackSettings& t) { t.set = clean; }) ? 1 : 0;
}

// Copies the published set as stored, which is already clamped.
std::int32_t trvEq_GetParamSet(std::uint32_t track, TrvEqSet* set) {
    const TrackSettings* t = track_at(track);
    if (!t || !set) return 0;
    *set = t->set;
    return 1;
}

// The band is checked here and the track in edit_track. The value is clamped rather than rejected,
// and an unknown kind writes the gain.
std::int32_t trvEq_SetParam(std::uint32_t track, std::uint32_t band, std::uint32_t kind, std::int32_t value) {
    if (!valid_band(band)) return 0;
    return edit_track(track, true, [&](TrackSettings& t) { store_field(t.set.band[band], band, kind, value); }) ? 1 : 0;
}

// Returns 0 for a bad track or band, which cannot be told apart from a stored 0.
std::int32_t trvEq_GetParam(std::uint32_t track, std::uint32_t band, std::uint32_t kind) {
    const TrackSettings* t = track_at(track);
    return t && valid_band(band) ? field(t->set.band[band], kind) : 0;
}

// Packs the maximum into the high 16 bits and the minimum, as a 16-bit two's-complement value,
// into the low bits: gain gives 0x000FFFF1 and band 1 frequency gives 8000 << 16 | 300.
std::uint32_t trvEq_GetParamRange(std::uint32_t track, std::uint32_t band, std::uint32_t kind) {
    if (track >= eq::track_count || !valid_band(band) || kind > gain_kind) return 0;
    Range r = range(band, static_cast<Kind>(kind));
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(r.maximum)) << 16 |
           static_cast<std::uint16_t>(r.minimum);
}

// Uses the short form; bad arguments leave an empty text and return 0.
std::int32_t trvEq_GetParamText(std::uint32_t track, std::uint32_t band, std::uint32_t kind, char* text) {
    const TrackSettings* t = track_at(track);
    if (!text) return 0;
    if (!t || !valid_band(band) || kind > gain_kind) {
        text[0] = '\0';
        return 0;
    }
    return format_value(static_cast<Kind>(kind), field(t->set.band[band], kind), false, text) ? 1 : 0;
}

// Track and band are ignored, and the value is formatted exactly as given, without clamping, so a
// frequency of any size is accepted and only a width outside the table fails.
std::int32_t trvEq_GetParamTextDirect(std::uint32_t, std::uint32_t, std::uint32_t kind, std::int32_t value,
                                      std::int32_t long_form, char* text) {
    if (!text) return 0;
    if (kind > gain_kind) {
        text[0] = '\0';
        return 0;
    }
    return format_value(static_cast<Kind>(kind), value, long_form != 0, text) ? 1 : 0;
}

void trvEq_InitSet(TrvEqSet* set) {
    if (set) *set = default_set();
}

// No redesign: the running filter keeps its delay words across the bypass, and process skips the
// block while the flag is set.
void trvEq_SetBypass(std::uint32_t track, std::uint32_t flag) {
    edit_track(track, false, [&](TrackSettings& t) { t.bypass = flag != 0; });
}

std::uint32_t trvEq_GetBypass(std::uint32_t track) {
    const TrackSettings* t = track_at(track);
    return t && t->bypass ? 1 : 0;
}
