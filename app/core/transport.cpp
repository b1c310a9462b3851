/*
 * Makes the transport strip's decisions without a window. Wind steps in milliseconds come from
 * direction, speed and zoom, and moved_time clamps them to the 32-bit range. Locators keep their
 * order, commands and codes map to grid tools, and the shuttle's speed stays in range. The two
 * sync switches call the engine and record the outcome in the settings.
 */
#include "core/transport.h"

#include <algorithm>
#include <limits>

#include "core/commands.h"
#include "trvmix32.h"

namespace core {
namespace {

constexpr std::int64_t fast_step = 100;
constexpr std::int64_t slow_step = 10;
// The engine's errors when a sync flag has no MIDI port to work on.
constexpr std::int32_t midi_in_undefined = 29;
constexpr std::int32_t midi_out_undefined = 30;

bool is_fast(WindButton button) { return button == WindButton::fast_rewind || button == WindButton::fast_forward; }
int direction_of(WindButton button) {
    return button == WindButton::fast_rewind || button == WindButton::rewind ? -1 : 1;
}

// The wanted state is the opposite of the flag. The clock goes in trvSetSync's first argument and
// sync send in its second.
std::int32_t toggled(std::int16_t& flag, bool external_clock, std::int32_t error) {
    const std::int32_t wanted = flag ? 0 : 1;
    const std::int32_t failed = external_clock ? trvSetSync(wanted, -1, 1) : trvSetSync(-1, wanted, 1);
    // On failure the flag is left at 0 and the caller's error code is returned, not the engine's
    // result.
    if (failed) {
        flag = 0;
        return error;
    }
    flag = static_cast<std::int16_t>(wanted);
    return 0;
}

}  // namespace

std::int64_t position_step(WindButton button, int zoom) {
    // For example, fast_rewind at zoom 4 gives -1 * 100 * 4 = -400 ms. A zoom of 0 or below counts
    // as 1.
    return direction_of(button) * (is_fast(button) ? fast_step : slow_step) * std::max(zoom, 1);
}

std::int64_t scroll_step(WindButton button, int zoom, std::uint32_t visible_span) {
    if (!is_fast(button)) return position_step(button, zoom);
    // A span of 10001 ms scrolls fast_forward by 5000, since the halving rounds down.
    return direction_of(button) * static_cast<std::int64_t>(visible_span / 2);
}

std::uint32_t moved_time(std::uint32_t time, std::int64_t step) {
    constexpr std::int64_t last = std::numeric_limits<std::uint32_t>::max();
    // The sum is done in 64 bits so a negative step cannot wrap: time 50 with step -400 gives 0.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(time + step, 0, last));
}

Locators Locators::with_left(std::uint32_t ms) const {
    // with_left(900) on {100, 500} gives {500, 900}, the old right becoming the left.
    return ms <= right ? Locators{ms, right} : Locators{right, ms};
}

Locators Locators::with_right(std::uint32_t ms) const {
    return ms >= left ? Locators{left, ms} : Locators{ms, left};
}

const GridTool* tool_of_command(int command) {
    // Tool commands are consecutive from cmd::tool_position, in grid_tools' order.
    const int index = command - cmd::tool_position;
    if (index < 0 || index >= static_cast<int>(grid_tools.size())) return nullptr;
    return &grid_tools[static_cast<std::size_t>(index)];
}

std::string_view tool_help(std::uint16_t tool) {
    // The edge tools are not in grid_tools, so they are answered first.
    if (tool == tool::start_edge) return "Drag the start of the element: it begins later or earlier in its sound";
    if (tool == tool::end_edge) return "Drag the end of the element: it ends earlier or later in its sound";
    const auto found = std::ranges::find(grid_tools, tool, &GridTool::code);
    return found == grid_tools.end() ? std::string_view{} : found->help;
}

// Speed 7 stepped by 3 gives 8, and speed 1 stepped by -2 gives 0.
void Shuttle::step(int delta) { speed = std::clamp(speed + delta, 0, max_speed); }

std::int32_t toggle_external_clock(Settings& settings) {
    return toggled(settings.clocktp, true, midi_in_undefined);
}

std::int32_t toggle_sync_send(Settings& settings) { return toggled(settings.synchro, false, midi_out_undefined); }

}  // namespace core
