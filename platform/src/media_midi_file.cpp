/*
 * Turns the bytes of a format 0 or 1 Standard MIDI File into a MidiSong. A bounds-checked Reader
 * walks the bytes: read_header checks the header chunk, read_tracks takes the track chunks, and
 * parse_track decodes each into channel messages and tempo changes at absolute ticks.
 * parse_midi_file merges every track's events and tempos in tick order, then converts ticks to
 * microseconds with a TickClock built from the header's division and the merged tempo map. Any
 * malformed part makes the whole parse yield nothing.
 */
#include "media_midi_file.h"

#include <algorithm>
#include <cmath>

namespace platform::media::detail {
namespace {

// 500000 µs per quarter note is 120 beats per minute, the tempo in force before any tempo event.
constexpr std::uint32_t default_tempo_us = 500000;
constexpr std::uint8_t meta_status = 0xFF;
constexpr std::uint8_t meta_end_of_track = 0x2F;
constexpr std::uint8_t meta_tempo = 0x51;
constexpr std::uint8_t sysex_status = 0xF0;
constexpr std::uint8_t sysex_continuation = 0xF7;
// Times beyond what a millisecond count of 32 bits holds are cut there.
constexpr double max_time_us = 4294967295.0 * 1000.0;

// Reads big-endian numbers and variable-length quantities; every read
// reports running past the end instead of reading there.
class Reader {
public:
    explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    bool at_end() const { return at_ >= bytes_.size(); }

    std::optional<std::uint8_t> byte() {
        if (at_end()) return std::nullopt;
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }

    // Most significant byte first: 00 00 01 E0 read with width 4 gives 480. The width must stay at
    // most 4 for the value to fit.
    std::optional<std::uint32_t> big_endian(int width) {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            auto b = byte();
            if (!b) return std::nullopt;
            value = value << 8 | *b;
        }
        return value;
    }

    // At most four bytes, seven bits each, high bit set on all but the last.
    std::optional<std::uint32_t> variable_length() {
        // 0x81 0x00 gives 128 and 0x7F gives 127. A fourth byte whose high bit is still set yields
        // nothing, so the largest value read is 0x0FFFFFFF.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            auto b = byte();
            if (!b) return std::nullopt;
            value = value << 7 | (*b & 0x7Fu);
            if (!(*b & 0x80)) return value;
        }
        return std::nullopt;
    }

    std::optional<std::span<const std::byte>> take(std::size_t count) {
        // Compares against the bytes left, so a huge count cannot overflow the sum. at_ never
        // passes the end, since every read checks first.
        if (count > bytes_.size() - at_) return std::nullopt;
        auto taken = bytes_.subspan(at_, count);
        at_ += count;
        return taken;
    }

private:
    std::span<const std::byte> bytes_;
    std::size_t at_ = 0;
};

struct TickEvent {
    std::uint64_t tick;
    std::uint32_t message;
};

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t us_per_quarter;
};

struct Track {
    std::vector<TickEvent> events;
    std::vector<TempoChange> tempos;
    std::uint64_t end_tick = 0;
};

std::size_t data_byte_count(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    // Program change and channel pressure carry one data byte; the other channel messages carry
    // two.
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

std::optional<std::uint8_t> data_byte(Reader& in) {
    auto b = in.byte();
    if (!b || *b >= 0x80) return std::nullopt;
    return b;
}

// A meta event's body after its status; false when it is cut short.
bool read_meta(Reader& in, std::uint64_t tick, Track& track, bool& ended) {
    auto type = in.byte();
    // Each step runs only when the one before it succeeded, so a body cut short anywhere yields
    // false.
    auto length = type ? in.variable_length() : std::nullopt;
    auto body = length ? in.take(*length) : std::nullopt;
    if (!body) return false;
    if (*type == meta_end_of_track) ended = true;
    // Only a three-byte tempo body is used; other meta events are skipped. 07 A1 20 gives 500000
    // µs per quarter. A tempo of zero makes the whole file invalid.
    if (*type == meta_tempo && body->size() == 3) {
        const std::uint32_t tempo = static_cast<std::uint32_t>((*body)[0]) << 16 |
                                    static_cast<std::uint32_t>((*body)[1]) << 8 |
                                    static_cast<std::uint32_t>((*body)[2]);
        if (tempo == 0) return false;
        track.tempos.push_back({tick, tempo});
    }
    return true;
}

// Running status carries a channel status over to events that leave it
// out; system exclusive and meta events cancel it.
std::optional<Track> parse_track(std::span<const std::byte> data) {
    Reader in(data);
    Track track;
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    bool ended = false;
    while (!in.at_end() && !ended) {
        auto delta = in.variable_length();
        auto first = delta ? in.byte() : std::nullopt;
        if (!first) return std::nullopt;
        tick += *delta;
        std::uint8_t status = *first;
        std::optional<std::uint8_t> data1;
        // A byte below 0x80 is the first data byte of an event under running status: after 90 3C
        // 40, the bytes 3E 40 are another message with status 90. With no running status yet, the
        // track is malformed.
        if (status < 0x80) {
            if (!running) return std::nullopt;
            data1 = status;
            status = running;
        }
        if (status == meta_status) {
            // Running status is cleared here, so a data byte right after a meta or system
            // exclusive event makes the track malformed.
            running = 0;
            if (!read_meta(in, tick, track, ended)) return std::nullopt;
            continue;
        }
        if (status == sysex_status || status == sysex_continuation) {
            running = 0;
            auto length = in.variable_length();
            if (!length || !in.take(*length)) return std::nullopt;
            continue;
        }
        if (status >= 0xF0) return std::nullopt;  // system common and real-time messages do not belong in a file
        running = status;
        if (!data1) data1 = data_byte(in);
        if (!data1) return std::nullopt;
        // Packs the status into the low byte with the data bytes above it: 90 3C 40 becomes
        // 0x403C90.
        std::uint32_t message = status | static_cast<std::uint32_t>(*data1) << 8;
        if (data_byte_count(status) == 2) {
            auto data2 = data_byte(in);
            if (!data2) return std::nullopt;
            message |= static_cast<std::uint32_t>(*data2) << 16;
        }
        track.events.push_back({tick, message});
    }
    track.end_tick = tick;
    return track;
}

// Ticks to microseconds: by tempo segments for a division in ticks per
// quarter note, at a fixed rate for a division in SMPTE frames.
class TickClock {
public:
    // With bit 15 clear, the division is ticks per quarter note, and 0 is rejected. With it set,
    // the high byte is a negative frame rate in two's complement and the low byte is ticks per
    // frame: E2 50 means 30 frames of 80 ticks, about 416.67 µs per tick. A rate of 29 is taken as
    // 29.97.
    static std::optional<TickClock> from_division(std::uint16_t division) {
        TickClock clock;
        if (!(division & 0x8000)) {
            if (division == 0) return std::nullopt;
            clock.ticks_per_quarter_ = division;
            return clock;
        }
        const int frames = -static_cast<std::int8_t>(division >> 8);
        const int ticks_per_frame = division & 0xFF;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticks_per_frame == 0) return std::nullopt;
        clock.us_per_tick_ = 1e6 / ((frames == 29 ? 29.97 : frames) * ticks_per_frame);
        return clock;
    }

    // Tempo changes in tick order; before the first, 120 beats per minute.
    void set_tempos(std::span<const TempoChange> tempos) {
        // The first segment starts at tick 0 with the default tempo, and each change starts a
        // segment timed by the one before it. At 480 ticks per quarter, a change at tick 960
        // starts at 960 × 500000 / 480 = 1000000 µs. This needs the changes in tick order.
        segments_ = {{0, 0.0, default_tempo_us}};
        for (const TempoChange& change : tempos)
            segments_.push_back({change.tick, time_in(segments_.back(), change.tick), change.us_per_quarter});
    }

    std::uint64_t microseconds(std::uint64_t tick) const {
        double us = tick * us_per_tick_;
        if (ticks_per_quarter_) {
            // upper_bound finds the last segment that starts at or before the tick, so a change at
            // tick 0 overrides the default. prev is valid because the first segment starts at tick
            // 0. In the example above, tick 1440 under a 250000 tempo is 1000000 + 480 × 250000 /
            // 480 = 1250000 µs.
            auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                          [](std::uint64_t t, const Segment& s) { return t < s.tick; });
            us = time_in(*std::prev(after), tick);
        }
        return static_cast<std::uint64_t>(std::min(std::round(us), max_time_us));
    }

private:
    struct Segment {
        std::uint64_t tick;
        double start_us;
        std::uint32_t us_per_quarter;
    };

    double time_in(const Segment& s, std::uint64_t tick) const {
        return s.start_us + static_cast<double>(tick - s.tick) * s.us_per_quarter / ticks_per_quarter_;
    }

    std::uint32_t ticks_per_quarter_ = 0;
    double us_per_tick_ = 0;
    std::vector<Segment> segments_;
};

struct Header {
    std::uint16_t format;
    std::uint16_t tracks;
    std::uint16_t division;
};

std::optional<Header> read_header(Reader& in) {
    auto id = in.big_endian(4);
    auto length = in.big_endian(4);
    if (!id || *id != 0x4D546864 /* "MThd" */ || !length || *length < 6) return std::nullopt;
    auto format = in.big_endian(2);
    auto tracks = in.big_endian(2);
    auto division = in.big_endian(2);
    // Reads run in order, so once division is present, format and tracks are present too.
    if (!division || !in.take(*length - 6)) return std::nullopt;
    // Format 0 must have exactly one track; format 2 and zero tracks are rejected.
    if (*format > 1 || *tracks == 0 || (*format == 0 && *tracks != 1)) return std::nullopt;
    return Header{static_cast<std::uint16_t>(*format), static_cast<std::uint16_t>(*tracks),
                  static_cast<std::uint16_t>(*division)};
}

// The track chunks the header announces; chunks of other kinds are skipped.
std::optional<std::vector<Track>> read_tracks(Reader& in, std::size_t count) {
    std::vector<Track> tracks;
    // Stops after the announced count of track chunks and ignores whatever follows. A file with
    // fewer track chunks ends in a failed read. Chunks of unknown kinds are skipped whole.
    while (tracks.size() < count) {
        auto id = in.big_endian(4);
        auto length = id ? in.big_endian(4) : std::nullopt;
        auto body = length ? in.take(*length) : std::nullopt;
        if (!body) return std::nullopt;
        if (*id != 0x4D54726B /* "MTrk" */) continue;
        auto track = parse_track(*body);
        if (!track) return std::nullopt;
        tracks.push_back(std::move(*track));
    }
    return tracks;
}

}  // namespace

std::optional<MidiSong> parse_midi_file(std::span<const std::byte> bytes) {
    Reader in(bytes);
    auto header = read_header(in);
    auto clock = header ? TickClock::from_division(header->division) : std::nullopt;
    auto tracks = clock ? read_tracks(in, header->tracks) : std::nullopt;
    if (!tracks) return std::nullopt;

    std::vector<TempoChange> tempos;
    std::vector<TickEvent> merged;
    std::uint64_t end_tick = 0;
    for (const Track& track : *tracks) {
        tempos.insert(tempos.end(), track.tempos.begin(), track.tempos.end());
        merged.insert(merged.end(), track.events.begin(), track.events.end());
        end_tick = std::max(end_tick, track.end_tick);
    }
    const auto by_tick = [](auto& a, auto& b) { return a.tick < b.tick; };
    // stable_sort keeps events at equal ticks in track order, and within one track in file order.
    std::stable_sort(merged.begin(), merged.end(), by_tick);
    std::stable_sort(tempos.begin(), tempos.end(), by_tick);
    clock->set_tempos(tempos);

    MidiSong song;
    song.events.reserve(merged.size());
    for (const TickEvent& event : merged) {
        song.events.push_back({clock->microseconds(event.tick), event.message});
        song.channels |= static_cast<std::uint16_t>(1u << (event.message & 0x0F));
    }
    song.length_us = clock->microseconds(end_tick);
    // The changes are in tick order, so the last change at tick 0 wins; with none, the default
    // 500000 stays.
    for (const TempoChange& change : tempos)
        if (change.tick == 0) song.first_tempo_us = change.us_per_quarter;
    return song;
}

}  // namespace platform::media::detail
