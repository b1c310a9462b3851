// The "vcr" device: a simulated video recorder on a three-hour tape. Its
// tape moves in real time while it plays, a hundred times faster while it
// winds to a point, and stands still otherwise; the position is worked out
// from the clock when asked, so no thread runs. An edit cues the tape to the
// in point, then runs it to the out point at play speed, recording when the
// recorder is set to record. It is not ready until calibrated.

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

#include "media_device.h"

namespace platform::media::detail {
namespace {

using Clock = std::chrono::steady_clock;
using Words = std::span<const std::string_view>;

// Positions and points are tape milliseconds, so the tape spans 0 to 10,800,000 inclusive.
constexpr std::uint32_t tape_length_ms = 3 * 3600 * 1000;
// A speed is tape milliseconds moved per second of clock time, so 1000 keeps the tape in step with
// the clock.
constexpr std::int32_t play_speed = 1000;
constexpr std::int32_t wind_speed = 100 * play_speed;
// One frame is 40 ms, so step(3) moves the tape 120 ms.
constexpr std::int64_t frame_ms = 40;
constexpr std::size_t audio_track_count = 4;

// These values index points_, and point_count sizes that array.
enum Point : std::size_t { in_point, out_point, audio_in_point, audio_out_point, point_count };

// Only the exact lowercase words match; anything else leaves the caller to report a bad keyword.
std::optional<bool> on_off(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

std::optional<std::uint32_t> number(std::string_view word) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must parse, so "12x", "-1", an empty word or a value past the uint32 range
    // all give nullopt.
    if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// A stretch of tape travel: at `speed` (thousandths of play speed) until
// `target`, showing `mode` meanwhile.
struct Motion {
    std::int32_t speed;
    std::uint32_t target;
    Mode mode;
};

class Recorder final : public Device {
public:
    Error seek(std::uint32_t position) override {
        std::lock_guard lock(mutex_);
        if (!calibrated_) return Error::device_not_ready;
        // The call returns at once: the wind is a queued Motion that position_now() and advance()
        // play out against the clock, and the tape shows stopped once it arrives.
        return travel({wind_to(std::min(position, tape_length_ms))}, Mode::stopped);
    }

    Error play(const PlayRange& range) override {
        std::lock_guard lock(mutex_);
        if (!calibrated_) return Error::device_not_ready;
        if (range.speed == 0) return Error::out_of_range;
        const std::uint32_t at = position_now();
        // Without a `to`, a forward play runs to the tape end and a reverse one to 0; a given `to`
        // is clamped to the tape end.
        const std::uint32_t target = std::min(range.to.value_or(range.speed > 0 ? tape_length_ms : 0), tape_length_ms);
        // The target may not lie behind the direction of travel: from 5000 at speed -2000, a `to`
        // of 6000 is refused, while a `to` equal to the position ends at once.
        if (range.speed > 0 ? target < at : target > at) return Error::out_of_range;
        return travel({{range.speed, target, Mode::playing}}, Mode::stopped);
    }

    Error stop() override {
        std::lock_guard lock(mutex_);
        // Stop and pause work even before calibration and leave the tape where it is at that
        // moment.
        return travel({}, Mode::stopped);
    }
    Error pause() override {
        std::lock_guard lock(mutex_);
        return travel({}, Mode::paused);
    }

    Error step(std::int32_t frames) override {
        std::lock_guard lock(mutex_);
        if (!calibrated_) return Error::device_not_ready;
        // frames * frame_ms is worked in 64 bits and clamped, so from 100, step(-5) gives 100 -
        // 200 = -100, which becomes 0.
        const std::int64_t to = std::clamp<std::int64_t>(position_now() + frames * frame_ms, 0, tape_length_ms);
        // The tape is first frozen at its current place and set to paused; the stepped position
        // then overwrites that place.
        travel({}, Mode::paused);
        position_ = static_cast<std::uint32_t>(to);
        return Error::ok;
    }

    bool running() const override {
        std::lock_guard lock(mutex_);
        advance(Clock::now());
        // advance() first retires motions whose time has passed, so this is true only while some
        // travel remains.
        return !motions_.empty();
    }
    Mode mode() const override {
        std::lock_guard lock(mutex_);
        if (!calibrated_) return Mode::not_ready;
        advance(Clock::now());
        // While a motion runs, its mode shows (seeking, playing or recording); after the last one
        // ends, the rest mode passed to travel() shows.
        return motions_.empty() ? rest_ : motions_.front().mode;
    }
    std::uint32_t position() const override {
        std::lock_guard lock(mutex_);
        return position_now();
    }
    std::uint32_t length() const override { return tape_length_ms; }
    bool ready() const override {
        std::lock_guard lock(mutex_);
        return calibrated_;
    }

    Error command(std::string_view verb, Words words) override;

private:
    // Callers hold the lock. The motions run one after the other; the
    // first keeps its starting point in position_ and since_.
    void advance(Clock::time_point now) const {
        while (!motions_.empty()) {
            const Motion& m = motions_.front();
            // The time needed is the distance divided by the speed: a 500,000 ms wind at
            // wind_speed takes 500,000 * 1,000,000 / 100,000 = 5,000,000 µs.
            const auto needed = std::chrono::microseconds(distance(m) * 1'000'000 / std::abs(m.speed));
            if (now - since_ < needed) return;
            // since_ moves forward by the exact time needed rather than to `now`, so the next
            // motion starts timing from the moment the previous one ended.
            since_ += needed;
            position_ = m.target;
            motions_.pop_front();
        }
    }
    std::uint32_t position_now() const {
        const auto now = Clock::now();
        advance(now);
        if (motions_.empty()) return position_;
        const Motion& m = motions_.front();
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - since_).count();
        // Elapsed µs times speed over a million gives ms: 2.5 s at play speed moves 2,500,000 *
        // 1000 / 1,000,000 = 2500 ms.
        const auto moved = static_cast<std::uint32_t>(elapsed * std::abs(m.speed) / 1'000'000);
        // The direction comes from where the target lies relative to the motion's start.
        return m.target > position_ ? position_ + moved : position_ - moved;
    }
    std::uint64_t distance(const Motion& m) const {
        return m.target > position_ ? m.target - position_ : position_ - m.target;
    }
    Motion wind_to(std::uint32_t target) const {
        // The direction is read from the live position, so a wind back to an earlier point gets a
        // negative speed.
        return {target >= position_now() ? wind_speed : -wind_speed, target, Mode::seeking};
    }
    // Replaces whatever the tape was doing; `after` shows once the motions end.
    Error travel(std::initializer_list<Motion> motions, Mode after) {
        // The position must be frozen before since_ is reset; otherwise the travel since the last
        // reset would be lost.
        position_ = position_now();
        since_ = Clock::now();
        motions_.assign(motions.begin(), motions.end());
        rest_ = after;
        return Error::ok;
    }

    bool records() const {
        if (!record_) return false;
        // Nothing records with record off. Assemble mode depends only on assemble_record_, while
        // insert mode needs the video track or at least one audio track selected.
        return assemble_ ? assemble_record_ : video_track_ || audio_tracks_.any();
    }

    Error edit(bool perform) {
        if (!calibrated_) return Error::device_not_ready;
        const auto& in = points_[in_point];
        const auto& out = points_[out_point];
        if (!in || !out) return Error::missing_parameter;
        if (*out <= *in || *out > tape_length_ms) return Error::out_of_range;
        // Only perform can record; review and preview always just play.
        const Mode run_mode = perform && records() ? Mode::recording : Mode::playing;
        // For in = 1000 and out = 5000 from position 0, the wind takes 10 ms and the run at play
        // speed takes 4 s, after which the tape shows stopped.
        return travel({wind_to(*in), {play_speed, *out, run_mode}}, Mode::stopped);
    }

    Error set_point(Point point, std::string_view word) {
        auto value = number(word);
        if (!value) return Error::bad_integer;
        if (*value > tape_length_ms) return Error::out_of_range;
        // Any value from 0 to the tape end is accepted, and setting a point again overwrites it.
        points_[point] = *value;
        return Error::ok;
    }
    Error clear_points() {
        // All four points are cleared, including the audio ones, so an edit then reports
        // missing_parameter.
        points_ = {};
        return Error::ok;
    }
    Error set_edit_mode(std::string_view word) {
        if (word != "insert" && word != "assemble") return Error::unrecognized_keyword;
        assemble_ = word == "assemble";
        return Error::ok;
    }
    Error set_audio_track(std::string_view track_word, std::string_view switch_word) {
        auto track = number(track_word);
        if (!track) return Error::bad_integer;
        // Tracks are numbered from 1, so "1" to "4" map to bits 0 to 3.
        if (*track == 0 || *track > audio_track_count) return Error::out_of_range;
        auto value = on_off(switch_word);
        if (!value) return Error::unrecognized_keyword;
        audio_tracks_[*track - 1] = *value;
        return Error::ok;
    }
    Error calibrate() {
        calibrated_ = true;
        // Calibration can be repeated; each time it also halts any travel where the tape stands.
        return travel({}, Mode::stopped);
    }

    mutable std::mutex mutex_;
    bool calibrated_ = false;
    Mode rest_ = Mode::stopped;
    // These are mutable because const queries call advance(). position_ holds the start of the
    // front motion, or the resting place when no motion is queued.
    mutable std::uint32_t position_ = 0;
    mutable Clock::time_point since_ = Clock::now();
    mutable std::deque<Motion> motions_;
    std::array<std::optional<std::uint32_t>, point_count> points_{};
    bool assemble_ = false;
    bool record_ = false;
    bool assemble_record_ = true;
    bool video_track_ = true;
    // All four audio tracks start selected, as does the video track.
    std::bitset<audio_track_count> audio_tracks_{0xF};
};

Error set_switch(bool& flag, std::string_view word) {
    auto value = on_off(word);
    if (!value) return Error::unrecognized_keyword;
    // On an unknown word the flag keeps its old value.
    flag = *value;
    return Error::ok;
}

// The command forms: a verb, fixed words, then a number of values.
Error Recorder::command(std::string_view verb, Words words) {
    struct Form {
        std::string_view verb;
        // Up to two fixed words follow the verb, and an empty entry means the form has fewer.
        std::array<std::string_view, 2> lead;
        std::size_t values;
        Error (*run)(Recorder&, Words values);
    };
    static const std::array<Form, 14> forms{{
        {"set", {"in", "point"}, 1, [](Recorder& r, Words v) { return r.set_point(in_point, v[0]); }},
        {"set", {"out", "point"}, 1, [](Recorder& r, Words v) { return r.set_point(out_point, v[0]); }},
        {"set", {"audioin", "point"}, 1, [](Recorder& r, Words v) { return r.set_point(audio_in_point, v[0]); }},
        {"set", {"audioout", "point"}, 1, [](Recorder& r, Words v) { return r.set_point(audio_out_point, v[0]); }},
        {"set", {"edit", "mode"}, 1, [](Recorder& r, Words v) { return r.set_edit_mode(v[0]); }},
        {"set", {"record"}, 1, [](Recorder& r, Words v) { return set_switch(r.record_, v[0]); }},
        {"set", {"clear", "times"}, 0, [](Recorder& r, Words) { return r.clear_points(); }},
        {"set", {"assemble", "record"}, 1, [](Recorder& r, Words v) { return set_switch(r.assemble_record_, v[0]); }},
        {"setvideo", {"record", "track"}, 1, [](Recorder& r, Words v) { return set_switch(r.video_track_, v[0]); }},
        {"setaudio", {"record", "track"}, 2, [](Recorder& r, Words v) { return r.set_audio_track(v[0], v[1]); }},
        {"calibrate", {}, 0, [](Recorder& r, Words) { return r.calibrate(); }},
        {"review", {}, 0, [](Recorder& r, Words) { return r.edit(false); }},
        {"preview", {}, 0, [](Recorder& r, Words) { return r.edit(false); }},
        {"perform", {}, 0, [](Recorder& r, Words) { return r.edit(true); }},
    }};
    // The lock is held for the whole dispatch, and the run functions reach members without locking
    // again.
    std::lock_guard lock(mutex_);
    bool known_verb = false;
    for (const Form& form : forms) {
        if (form.verb != verb) continue;
        known_verb = true;
        const auto lead = static_cast<std::size_t>(
            std::count_if(form.lead.begin(), form.lead.end(), [](std::string_view w) { return !w.empty(); }));
        // If the fixed words do not match, the next form with the same verb is tried.
        if (words.size() < lead || !std::equal(form.lead.begin(), form.lead.begin() + lead, words.begin())) continue;
        if (words.size() < lead + form.values) return Error::missing_parameter;
        // The count of values must be exact: "set in point" gives missing_parameter, and "set in
        // point 5 6" gives unrecognized_keyword.
        if (words.size() > lead + form.values) return Error::unrecognized_keyword;
        return form.run(*this, words.subspan(lead));
    }
    if (!known_verb) return Error::unrecognized_command;
    // The verb was known but no form matched, so a bare "set" gives missing_parameter and "set
    // foo" gives unrecognized_keyword.
    return words.empty() ? Error::missing_parameter : Error::unrecognized_keyword;
}

}  // namespace

// Each open gives a new recorder that is uncalibrated and sits at position 0.
Opened open_vcr() { return {std::make_unique<Recorder>()}; }

}  // namespace platform::media::detail
