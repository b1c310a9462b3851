/*
 * Implements the deck-control entry point ExtPilotCmd over one static DeckSimulator, which the
 * tests reach through the deck_simulator export. Every command is recorded. open and close set the
 * deck's open state, and while the deck is closed any other command answers 1. Status and time
 * queries copy a fixed-size answer into the caller's reply buffer, while go-to and step move the
 * simulated time, which is kept from going below 0.
 */
#include "deck_simulator.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "deck_control.h"

namespace {

DeckSimulator& simulator() {
    static DeckSimulator instance;
    return instance;
}

// Returns 1 and copies nothing when there is no reply buffer or it is smaller than the answer.
// Otherwise it copies `size` bytes and returns 0.
std::int32_t answer(const void* value, std::size_t size, void* reply, std::uint32_t reply_size) {
    if (!reply || reply_size < size) return 1;
    std::memcpy(reply, value, size);
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DeckSimulator* deck_simulator() { return &simulator(); }

extern "C" __attribute__((visibility("default"))) std::int32_t ExtPilotCmd(std::uint32_t command, std::int32_t first,
                                                                           std::int32_t second, void* reply,
                                                                           std::uint32_t reply_size) {
    namespace deck = trv::deck;
    DeckSimulator& s = simulator();
    // The call is recorded before the open check, so commands sent to a closed deck are listed
    // too.
    s.calls.push_back({command, first, second});
    if (command == deck::open || command == deck::close) {
        s.open = command == deck::open;
        return 0;
    }
    if (!s.open) return 1;
    switch (command) {
        case deck::status: {
            const std::array<std::uint8_t, deck::status_size> status{
                0, s.answers ? deck::status_deck_answers : std::uint8_t{0}, 0, 0};
            return answer(status.data(), status.size(), reply, reply_size);
        }
        case deck::read_time: {
            // The time goes out as 32 bits.
            const auto time = static_cast<std::uint32_t>(s.time);
            return answer(&time, sizeof time, reply, reply_size);
        }
        // goto_error moves where the deck lands: a go-to 1000 with goto_error -30 sets time 970,
        // and a result below 0 becomes 0.
        case deck::go_to: s.time = std::max<std::int64_t>(0, std::int64_t{first} + s.goto_error); return 0;
        case deck::step:
            // With steps_move false the step is recorded but the time stays where it is.
            if (s.steps_move) s.time = std::max<std::int64_t>(0, s.time + first);
            return 0;
        default: return 0;
    }
}
