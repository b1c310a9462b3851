// The "sequencer" device: plays a Standard MIDI File on a MIDI output from
// a thread of its own. Positions are times of the file at its own tempos; a
// tempo set changes how fast playback goes through them, by the ratio of the
// set tempo to the tempo at the file's start.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "media_device.h"
#include "media_midi_file.h"
#include "platform/midi_io.h"

namespace platform::media::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t no_port = 0xFFFFFFFF;
constexpr std::uint32_t all_notes_off = 0xB0 | 123u << 8;
constexpr std::uintmax_t max_file_bytes = std::uintmax_t{16} << 20;

std::uint32_t to_ms(std::uint64_t us) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(us / 1000, 0xFFFFFFFF));
}

std::uint32_t beats_per_minute(std::uint32_t us_per_quarter) {
    return static_cast<std::uint32_t>((60'000'000ull + us_per_quarter / 2) / us_per_quarter);
}

class Sequencer final : public ThreadPlayer {
public:
    explicit Sequencer(MidiSong song) : song_(std::move(song)), tempo_(beats_per_minute(song_.first_tempo_us)) {}
    ~Sequencer() override { halt(); }

    std::uint32_t position() const override {
        std::lock_guard lock(mutex_);
        return to_ms(current_us());
    }
    std::uint32_t length() const override { return to_ms(song_.length_us); }

    Error status(Item item, std::uint32_t, std::uint32_t& value) const override {
        std::lock_guard lock(mutex_);
        switch (item) {
            case Item::tempo: value = tempo_; return Error::ok;
            case Item::port: value = port_; return Error::ok;
            default: return Error::unsupported_function;
        }
    }

    // A new port serves from the next play on; a new tempo at once.
    Error set(Setting setting, std::uint32_t value) override {
        std::lock_guard lock(mutex_);
        switch (setting) {
            case Setting::tempo:
                if (value == 0) return Error::out_of_range;
                anchor_us_ = current_us();
                anchor_time_ = Clock::now();
                tempo_ = value;
                ++retimes_;
                wake_.notify_all();
                return Error::ok;
            case Setting::port: port_ = value; return Error::ok;
            default: return Error::unsupported_function;
        }
    }

private:
    void place(std::uint32_t position) override {
        position_us_ = std::min<std::uint64_t>(std::uint64_t{position} * 1000, song_.length_us);
    }

    Error begin(const PlayRange& range) override {
        const std::uint64_t end =
            range.to ? std::min<std::uint64_t>(*range.to * 1000ull, song_.length_us) : song_.length_us;
        if (end < position_us_) return Error::out_of_range;
        if (port_ == no_port) return Error::port_unspecified;
        Handle out = 0;
        if (midi::Result r = midi::open_output(port_, out); r != midi::Result::ok)
            return r == midi::Result::allocated ? Error::port_in_use : Error::port_missing;
        anchor_us_ = position_us_;
        anchor_time_ = Clock::now();
        end_us_ = end;
        start([this, out](std::stop_token stop) { run(stop, out); });
        return Error::ok;
    }

    double speed() const { return tempo_ * (song_.first_tempo_us / 60e6); }

    // Callers hold the lock.
    std::uint64_t current_us() const {
        if (!playing_) return position_us_;
        const double elapsed_us = std::chrono::duration<double, std::micro>(Clock::now() - anchor_time_).count();
        return std::min(end_us_, anchor_us_ + static_cast<std::uint64_t>(elapsed_us * speed()));
    }
    Clock::time_point due(std::uint64_t time_us) const {
        const double wait_us = (static_cast<double>(time_us) - static_cast<double>(anchor_us_)) / speed();
        return anchor_time_ + std::chrono::microseconds(static_cast<std::int64_t>(std::max(wait_us, 0.0)));
    }

    // Sends each event at its time until the end of the range or a stop;
    // a tempo change wakes it to time the rest anew.
    void run(const std::stop_token& stop, Handle out) {
        std::unique_lock lock(mutex_);
        auto next = std::lower_bound(song_.events.begin(), song_.events.end(), anchor_us_,
                                     [](const MidiEvent& e, std::uint64_t t) { return e.time_us < t; });
        while (!stop.stop_requested()) {
            const bool event_due = next != song_.events.end() && next->time_us <= end_us_;
            const std::uint64_t target = event_due ? next->time_us : end_us_;
            const std::uint64_t seen = retimes_;
            wake_.wait_until(lock, stop, due(target), [&] { return retimes_ != seen; });
            if (stop.stop_requested() || retimes_ != seen || Clock::now() < due(target)) continue;
            if (!event_due) break;
            const std::uint32_t message = (next++)->message;
            lock.unlock();
            midi::send_short(out, message);
            lock.lock();
        }
        // The position holds from here; the play counts as ended once its
        // notes are off and the port is free.
        end_us_ = position_us_ = current_us();
        lock.unlock();
        for (std::uint32_t channel = 0; channel < 16; ++channel)
            if (song_.channels & (1u << channel)) midi::send_short(out, all_notes_off | channel);
        midi::close(out);
        lock.lock();
        playing_ = false;
    }

    const MidiSong song_;
    std::condition_variable_any wake_;
    std::uint32_t tempo_;
    std::uint32_t port_ = no_port;
    std::uint64_t position_us_ = 0;
    // While playing: the file time at the anchor moment, and the range's end.
    std::uint64_t anchor_us_ = 0;
    Clock::time_point anchor_time_;
    std::uint64_t end_us_ = 0;
    std::uint64_t retimes_ = 0;
};

}  // namespace

Opened open_sequencer(const std::filesystem::path& file) {
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) return {nullptr, Error::file_not_found};
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > max_file_bytes) return {nullptr, Error::invalid_file};
    std::ifstream in(file, std::ios::binary);
    std::vector<std::byte> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return {nullptr, Error::file_not_found};
    auto song = parse_midi_file(bytes);
    if (!song) return {nullptr, Error::invalid_file};
    return {std::make_unique<Sequencer>(std::move(*song))};
}

}  // namespace platform::media::detail
