/*
 * Toggles grid display flags: a view bit replaces or hides the one shown, and other bits flip.
 */
#include "core/program_state.h"

namespace core {

std::int16_t toggle_display_flag(std::int16_t flags, std::int16_t flag) {
    constexpr std::int16_t views = 7;
    if (flag & views) {
        const std::int16_t shown = flags & views;
        // Flags 0x12 with flag 2 give 0x10; with flag 4 they give 0x14.
        return static_cast<std::int16_t>((flags & ~views) | (shown == flag ? 0 : flag));
    }
    return static_cast<std::int16_t>(flags ^ flag);
}

}  // namespace core
