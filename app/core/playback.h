#pragma once

// One play of the mix, as the program and kvmix start it: the stretch of the
// timeline it covers, the engine call that plays it, and what the engine's
// notifications say about it.

#include <cstdint>
#include <optional>

namespace core {

// A stretch of the mix's timeline (ms), start before end.
struct TimeSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// What the engine is asked to play.
struct PlayRange {
    std::uint32_t start = 0;
    std::uint32_t loop_start = 0;
    std::uint32_t end = 0;
    bool loop = false;

    bool operator==(const PlayRange&) const = default;
};

// From `from` to the mix's end; looping, between the loop's ends, from `from`
// when it lies between them, else from the loop's start. Nothing when there
// is nothing to play: `from` at or past the end, or an empty loop.
std::optional<PlayRange> play_range(std::uint32_t from, std::uint32_t mix_end, std::optional<TimeSpan> loop);

enum class PlaySource {
    rendered_mix,  // the mix rendered beforehand (trvRemix)
    real_time,     // the elements marked for real-time play, mixed as they play
};

// Starts the play at once; 0 or the engine's code.
std::int32_t start_play(PlaySource source, const PlayRange& range);

// Follows one play through the engine's notifications.
class PlaybackSession {
public:
    enum class Event { none, position, started, ended, underrun, element_position, element_started, element_ended };

    // Takes an engine notification; what it changed, for a play of the mix
    // or of an element alone.
    Event take(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

    bool playing() const { return playing_; }
    bool looping() const { return looping_; }
    bool underrun() const { return underrun_; }
    bool element_playing() const { return element_playing_; }
    // The last reported position of the mix (ms).
    std::uint32_t position() const { return position_; }
    // The last reported position of the element played alone (ms on the
    // timeline).
    std::uint32_t element_position() const { return element_position_; }

private:
    bool playing_ = false;
    bool looping_ = false;
    bool underrun_ = false;
    bool element_playing_ = false;
    std::uint32_t position_ = 0;
    std::uint32_t element_position_ = 0;
};

}  // namespace core
