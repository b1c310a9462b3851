/*
 * Converts time values between milliseconds, sample frames, bytes, packed SMPTE and clock times
 * and packed MIDI bars/beats/ticks, and formats them as text. Except for the direct samples/bytes
 * pair, every conversion goes through milliseconds: to_ms rounds the value up to the grid, and
 * from_ms turns it into the target format. The MIDI and SMPTE conversions read the engine's shared
 * TimeCode, which trvSetSmpte and trvSetMidi set, so those setters change later results.
 * trvGetTime and trvTimeOfWave take the rate and block align from a sound's record.
 */
#include "time_units.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine.h"
#include "platform/memory.h"

namespace trv {
namespace {

constexpr std::uint64_t ms_per_second = 1000;
constexpr std::uint64_t ms_per_minute = 60 * ms_per_second;
constexpr std::uint64_t ms_per_hour = 60 * ms_per_minute;
constexpr std::uint64_t hundredths_per_second = 100;
constexpr std::uint32_t us_per_minute = 60000000;
// The position of a rate in this list is its rate code: 24 gives 0, 25 gives 1, 29 gives 2 and 30
// gives 3.
constexpr std::array<std::uint8_t, 4> smpte_rates{24, 25, 29, 30};
constexpr std::size_t time_text_capacity = 16;

// Rounds up for any value: value 3721 with divisor 10 gives 3730.
std::uint64_t ceil_div(std::uint64_t value, std::uint64_t divisor) { return (value + divisor - 1) / divisor; }

bool is_time_format(std::uint32_t format) {
    switch (format) {
        case time_ms:
        case time_samples:
        case time_bytes:
        case time_smpte:
        case time_midi:
        case time_clock: return true;
        default: return false;
    }
}

// The parameters one conversion works with.
struct TimeBase {
    // Only these two fields are filled, so conversions must not read any other field of the
    // format.
    TrvPcmFormat format{};  // only the rate and the block align count
    std::uint16_t grid = default_time_grid;
    TimeCode code;
};

TrvPcmFormat rate_and_block_align(std::uint32_t rate, std::uint16_t block_align) {
    TrvPcmFormat format{};
    format.samples_per_second = rate;
    format.block_align = block_align;
    return format;
}

// Integer division at each step: the defaults, tempo 120 and 2 ticks per beat, give 60000000 / 120
// / 2 = 250000 us per tick.
std::uint32_t us_per_tick(const TimeCode& code) { return us_per_minute / code.tempo / code.ticks_per_beat; }

// Hours, minutes, seconds and a fraction of a second counted in `parts`
// per second, one byte each: the SMPTE (frames) and clock (hundredths) layouts.
struct HmsParts {
    std::uint32_t hours, minutes, seconds, parts;

    static HmsParts unpack(std::uint32_t value) {
        return {value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24};
    }
    // Each field keeps only its low byte, so an hour count above 255 wraps.
    std::uint32_t pack() const {
        return (hours & 0xFF) | (minutes & 0xFF) << 8 | (seconds & 0xFF) << 16 | (parts & 0xFF) << 24;
    }
};

// Example at 25 frames per second: 1 h, 2 min, 3 s and frame 12 give 3600000 + 120000 + 3000 + 12
// x 1000 / 25 = 3723480 ms.
std::uint64_t hms_to_ms(std::uint32_t value, std::uint64_t parts_per_second) {
    HmsParts t = HmsParts::unpack(value);
    return t.hours * ms_per_hour + t.minutes * ms_per_minute + t.seconds * ms_per_second +
           t.parts * ms_per_second / parts_per_second;
}

// The reverse of hms_to_ms, rounding down. 3723480 ms at 25 parts per second gives 1 h and a
// remainder of 123480, which is 2 min and 3 s, and 480 x 25 / 1000 = frame 12.
std::uint32_t ms_to_hms(std::uint32_t ms, std::uint64_t parts_per_second) {
    std::uint64_t rest = ms % ms_per_hour;
    return HmsParts{static_cast<std::uint32_t>(ms / ms_per_hour), static_cast<std::uint32_t>(rest / ms_per_minute),
                    static_cast<std::uint32_t>(rest % ms_per_minute / ms_per_second),
                    static_cast<std::uint32_t>(rest % ms_per_second * parts_per_second / ms_per_second)}
        .pack();
}

struct BarsBeatsTicks {
    std::uint32_t bars, beats, ticks;  // zero-based

    static BarsBeatsTicks unpack(std::uint32_t value) { return {value >> 16, (value >> 8) & 0xFF, value & 0xFF}; }
    std::uint32_t pack() const { return (bars & 0xFFFF) << 16 | (beats & 0xFF) << 8 | (ticks & 0xFF); }
};

std::uint32_t midi_to_ms(std::uint32_t value, const TimeBase& base) {
    BarsBeatsTicks t = BarsBeatsTicks::unpack(value);
    std::uint64_t ticks_per_beat = base.code.ticks_per_beat;
    // Counts ticks from the start. With 4 beats per bar and 2 ticks per beat, bar 1, beat 2, tick
    // 1 gives (1 x 4 + 2) x 2 + 1 = 13 ticks.
    std::uint64_t ticks = (std::uint64_t{t.bars} * base.code.beats_per_bar + t.beats) * ticks_per_beat + t.ticks;
    // The microseconds are rounded up to whole ms before the grid rounding: 13 x 250000 us = 3250
    // ms, which stays 3250 on a grid of 10.
    return round_up_to_grid(ceil_div(ticks * us_per_tick(base.code), 1000), base.grid);
}

std::uint32_t ms_to_midi(std::uint32_t ms, const TimeCode& code) {
    std::uint32_t tick_us = us_per_tick(code);
    // A very high tempo times ticks per beat can make the tick shorter than 1 us, which would make
    // the division by it fail.
    if (tick_us == 0) return 0;
    // The ticks are rounded down. 3250 ms at 250000 us per tick gives 13 ticks; with 8 ticks per
    // bar, that is bar 1, 5 ticks into it, which is beat 2, tick 1.
    std::uint64_t ticks = std::uint64_t{ms} * 1000 / tick_us;
    std::uint64_t ticks_per_bar = std::uint64_t{code.beats_per_bar} * code.ticks_per_beat;
    std::uint64_t in_bar = ticks % ticks_per_bar;
    return BarsBeatsTicks{static_cast<std::uint32_t>(ticks / ticks_per_bar),
                          static_cast<std::uint32_t>(in_bar / code.ticks_per_beat),
                          static_cast<std::uint32_t>(in_bar % code.ticks_per_beat)}
        .pack();
}

// A value of any format in milliseconds, rounded up to the grid.
std::uint32_t to_ms(std::uint32_t from, std::uint32_t value, const TimeBase& base) {
    switch (from) {
        case time_samples: return round_up_to_grid(samples_to_ms(value, base.format.samples_per_second), base.grid);
        case time_bytes: return round_up_to_grid(bytes_to_ms(value, base.format), base.grid);
        case time_smpte: return round_up_to_grid(hms_to_ms(value, base.code.smpte_rate), base.grid);
        case time_clock: return round_up_to_grid(hms_to_ms(value, hundredths_per_second), base.grid);
        case time_midi: return midi_to_ms(value, base);
        // Milliseconds come back as given, with no grid rounding.
        default: return value;
    }
}

std::uint32_t from_ms(std::uint32_t to, std::uint32_t ms, const TimeBase& base) {
    switch (to) {
        case time_samples: return ms_to_samples(ms, base.format.samples_per_second);
        case time_bytes: return ms_to_bytes(ms, base.format);
        case time_smpte: return ms_to_hms(ms, base.code.smpte_rate);
        case time_clock: return ms_to_hms(ms, hundredths_per_second);
        case time_midi: return ms_to_midi(ms, base.code);
        default: return ms;
    }
}

std::uint32_t convert_time(std::uint32_t from, std::uint32_t to, std::uint32_t value, const TimeBase& base) {
    // Identical formats return the value untouched, even an unknown code, before the format check.
    if (from == to) return value;
    if (!is_time_format(from) || !is_time_format(to)) return 0;
    std::uint16_t block_align = base.format.block_align;
    // Samples and bytes convert directly, so no grid rounding happens: 441 samples at block align
    // 4 give 1764 bytes.
    if (from == time_samples && to == time_bytes) return static_cast<std::uint32_t>(std::uint64_t{value} * block_align);
    if (from == time_bytes && to == time_samples) return block_align ? value / block_align : 0;
    // A conversion through milliseconds can shift the value. 100 samples at 44100 Hz give 2 ms,
    // which a grid of 10 rounds up to 10 ms, and those 10 ms come back as 441 samples.
    return from_ms(to, to_ms(from, value, base), base);
}

// A copy of the record behind a sound handle; none when the handle cannot be
// locked or its block is too small to hold a record.
std::optional<TrvSoundRecord> read_sound_record(std::uint32_t sound) {
    // The record is copied out while the lock is held, so the copy stays valid after the block is
    // unlocked.
    platform::memory::Locked locked{sound};
    if (!locked || locked.bytes().size() < sizeof(TrvSoundRecord)) return std::nullopt;
    TrvSoundRecord record;
    std::memcpy(&record, locked.data(), sizeof record);
    return record;
}

}  // namespace

std::uint32_t round_up_to_grid(std::uint64_t ms, std::uint16_t grid) {
    // Grid 0 counts as a step of 1, so the value only changes by the cast to 32 bits.
    std::uint64_t step = std::max<std::uint64_t>(grid, 1);
    return static_cast<std::uint32_t>(ceil_div(ms, step) * step);
}

std::uint32_t ms_to_samples(std::uint32_t ms, std::uint32_t rate) {
    return static_cast<std::uint32_t>(frames_in_ms(ms, rate));
}

std::uint32_t samples_to_ms(std::uint32_t samples, std::uint32_t rate) {
    return rate ? static_cast<std::uint32_t>(ms_in_frames(samples, rate)) : 0;
}

std::uint32_t ms_to_bytes(std::uint32_t ms, const TrvPcmFormat& format) {
    return static_cast<std::uint32_t>(frame_bytes_in_ms(ms, format));
}

std::uint32_t bytes_to_ms(std::uint32_t bytes, const TrvPcmFormat& format) {
    return format.block_align ? samples_to_ms(bytes / format.block_align, format.samples_per_second) : 0;
}

}  // namespace trv

using namespace trv;

std::int32_t trvSetSmpte(std::uint8_t frames_per_second) {
    auto found = std::ranges::find(smpte_rates, frames_per_second);
    if (found == smpte_rates.end()) return err_time_code_format;
    TimeCode& code = engine().time_code;
    code.smpte_rate = frames_per_second;
    // Stores the index of the rate in smpte_rates.
    code.smpte_rate_code = static_cast<std::uint8_t>(found - smpte_rates.begin());
    return ok;
}

std::int32_t trvSetMidi(std::uint16_t tempo, std::uint16_t beats_per_bar, std::uint16_t ticks_per_beat) {
    if (tempo == 0 || beats_per_bar == 0 || ticks_per_beat < 1) return err_time_code_format;
    TimeCode& code = engine().time_code;
    code.tempo = tempo;
    code.beats_per_bar = beats_per_bar;
    code.ticks_per_beat = ticks_per_beat;
    // 24 MIDI clocks per beat: tempo 120 gives 60000000 / 2880 = 20833 us.
    code.midi_clock_period_us = us_per_minute / (std::uint32_t{tempo} * 24);
    return ok;
}

std::uint32_t trvGetTimeDirect(std::uint32_t from, std::uint32_t to, std::uint32_t value, std::uint32_t rate,
                               std::uint16_t block_align, std::uint16_t grid) {
    return convert_time(from, to, value, {rate_and_block_align(rate, block_align), grid, engine().time_code});
}

std::uint32_t trvGetTime(std::uint32_t sound, std::uint32_t from, std::uint32_t to, std::uint32_t value,
                         std::uint16_t grid) {
    if (from == to) return value;
    Engine& e = engine();
    // Sound 0 converts in the work format: the engine's work frequency and work_frame_bytes per
    // frame.
    TrvPcmFormat format = rate_and_block_align(e.work.frequency, work_frame_bytes);
    if (sound) {
        auto record = read_sound_record(sound);
        // The error code comes back through the same return value as a converted time.
        if (!record) return err_sound_not_registered;
        format = record->format;
    }
    return convert_time(from, to, value, {format, grid, e.time_code});
}

std::int32_t trvTimeOfWave(std::uint32_t sound, std::uint32_t to, std::uint32_t* result) {
    auto record = read_sound_record(sound);
    if (!record) return err_sound_not_registered;
    // The wave's byte length converts on a grid of 1, so a millisecond result is only rounded up
    // to whole ms. A null result still checks that the sound is registered.
    if (result) *result = convert_time(time_bytes, to, record->data_length, {record->format, 1, engine().time_code});
    return ok;
}

std::int32_t trvGetTimeText(std::uint32_t format, std::uint32_t value, char* text, std::int32_t zero_based) {
    // The text buffer must hold time_text_capacity bytes. snprintf cuts longer text and returns
    // the length it would have written, and this function returns that length.
    if (!text) return 0;
    int length = 0;
    switch (format) {
        case time_ms:
        case time_samples:
        case time_bytes: length = std::snprintf(text, time_text_capacity, "%u", value); break;
        case time_smpte:
        case time_clock: {
            HmsParts t = HmsParts::unpack(value);
            length = std::snprintf(text, time_text_capacity, "%02u:%02u:%02u:%02u", t.hours, t.minutes, t.seconds,
                                   t.parts);
            break;
        }
        case time_midi: {
            BarsBeatsTicks t = BarsBeatsTicks::unpack(value);
            std::uint32_t first = zero_based ? 0 : 1;
            // When zero_based is not set, bars and beats count from 1 but ticks stay zero-based:
            // bar 1, beat 2, tick 1 prints as "02:03:001".
            length = std::snprintf(text, time_text_capacity, "%02u:%02u:%03u", t.bars + first, t.beats + first, t.ticks);
            break;
        }
        // An unknown format leaves the text untouched and returns 0.
        default: break;
    }
    return length;
}
