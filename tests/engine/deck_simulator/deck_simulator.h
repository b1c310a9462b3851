#pragma once

// A stand-in for the outside deck-control library: a deck whose time moves
// only when it is told to go somewhere or step, and that keeps every
// command it receives. The tests reach its state through the export
// "deck_simulator".

#include <cstdint>
#include <vector>

struct DeckCall {
    std::uint32_t command;
    std::int32_t first;
    std::int32_t second;

    bool operator==(const DeckCall&) const = default;
};

struct DeckSimulator {
    bool answers = true;          // a deck is connected to the controller
    std::int32_t goto_error = 0;  // where a go-to lands beside its target, in ms
    bool steps_move = true;       // false: steps leave the deck where it is
    bool open = false;
    std::int64_t time = 0;
    std::vector<DeckCall> calls;
};

using DeckSimulatorProc = DeckSimulator* (*)();
