/*
 * Turns a start point and an optional loop into the engine's play range, and starts it from the
 * rendered mix or in real time. PlaybackSession keeps its flags and positions current from the
 * notifications the caller passes in.
 */
#include "core/playback.h"

#include "trvmix32.h"

namespace core {

std::optional<PlayRange> play_range(std::uint32_t from, std::uint32_t mix_end, std::optional<TimeSpan> loop) {
    if (loop) {
        if (loop->start >= loop->end) return std::nullopt;
        const bool inside = from >= loop->start && from < loop->end;
        // With a loop of 1000..5000 ms, a start from 2000 plays from 2000 and a start from 6000
        // plays from 1000. Both loop back to 1000.
        return PlayRange{inside ? from : loop->start, loop->start, loop->end, true};
    }
    if (from >= mix_end) return std::nullopt;
    // Without a loop, loop_start is simply the start.
    return PlayRange{from, from, mix_end, false};
}

std::int32_t start_play(PlaySource source, const PlayRange& range) {
    const std::int32_t loop = range.loop ? 1 : 0;
    constexpr std::int32_t start_now = 1;
    constexpr std::uint32_t no_gap = 0;
    if (source == PlaySource::rendered_mix)
        return trvPlayWaveMix(range.start, range.loop_start, range.end, loop, start_now, 0, no_gap);
    return trvPlayMixRealTime(range.start, range.loop_start, range.end, loop, start_now, no_gap);
}

PlaybackSession::Event PlaybackSession::take(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    // A nonzero wparam marks a notification about an element played alone, which updates only the
    // element fields.
    const bool element = wparam != 0;
    switch (message) {
        case trv_notify_position:
            (element ? element_position_ : position_) = static_cast<std::uint32_t>(lparam);
            return element ? Event::element_position : Event::position;
        case trv_notify_play_started:
            if (element) {
                element_playing_ = true;
                return Event::element_started;
            }
            playing_ = true;
            looping_ = lparam != 0;
            // The underrun flag stays set until the mix starts again. A nonzero lparam marks a
            // looping play.
            underrun_ = false;
            return Event::started;
        case trv_notify_play_ended:
            if (element) {
                element_playing_ = false;
                return Event::element_ended;
            }
            playing_ = false;
            looping_ = false;
            return Event::ended;
        case trv_notify_underrun: underrun_ = true; return Event::underrun;
        default: return Event::none;
    }
}

}  // namespace core
