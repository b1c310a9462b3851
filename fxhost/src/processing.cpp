// Running the tracks' effect chains: starting and stopping the instances,
// processing buffers in chain order, and the sample rate.

#include <algorithm>

#include "host_state.h"
#include "trvfx32.h"

namespace fxhost {
namespace {

struct ChainLink {
    TrvFxFxFn fx = nullptr;
    std::int32_t instance = 0;
};

bool takes_part(const Slot& slot, std::uint8_t track, bool tail_only, std::uint16_t point) {
    return slot.active[track] && slot.insertion_point[track] == point && slot.order[track] < max_plugins &&
           (!tail_only || slot.info.tail != 0);
}

}  // namespace
}  // namespace fxhost

using namespace fxhost;

void trvFXChangeRate(std::uint32_t sample_rate) {
    HostState* h = host();
    if (!h) return;
    for (Slot& slot : h->loaded_slots()) {
        slot.info.sample_rate = low16(sample_rate);
        slot.entry.freq();
    }
}

std::int32_t trvFXBegProcess(std::uint32_t track) {
    HostState* h = host();
    if (!h) return 0;
    auto t = track_of(track);
    if (!t) return 1;
    for (Slot& slot : h->loaded_slots()) {
        if (!slot.connected(*t) || slot.active[*t]) continue;
        if (slot.entry.start(slot.instance(*t)) != 0) {
            slot.active[*t] = 1;
            h->processed[*t] = 1;
        }
    }
    return 1;
}

// Each plug-in works in place on the buffer, in the order of the positions
// in the track's chain; a later slot at the same position replaces an
// earlier one. Runs during playback: nothing here allocates.
std::int32_t trvFXProcessBuf(std::uint32_t track, std::int16_t* buffer, std::uint32_t length_bytes,
                             std::uint32_t tail_only, std::uint32_t insertion_point) {
    HostState* h = host();
    auto t = track_of(track);
    if (!h || !t || !buffer) return 0;
    std::array<ChainLink, max_plugins> chain{};
    for (Slot& slot : h->loaded_slots())
        if (takes_part(slot, *t, low16(tail_only) != 0, low16(insertion_point)))
            chain[slot.order[*t]] = {slot.entry.fx, slot.instance(*t)};
    bool ran = false;
    for (const ChainLink& link : std::span(chain).first(h->count)) {
        if (!link.fx) continue;
        link.fx(link.instance, buffer, low16(length_bytes));
        ran = true;
    }
    return ran ? 1 : 0;
}

void trvFXEndProcess(std::uint32_t track) {
    HostState* h = host();
    auto t = track_of(track);
    if (!h || !t) return;
    for (Slot& slot : h->loaded_slots()) {
        if (!slot.connected(*t) || !slot.active[*t]) continue;
        slot.entry.stop(slot.instance(*t));
        slot.active[*t] = 0;
    }
    h->processed[*t] = 0;
}

std::int32_t trvFXIsTrackProcessed(std::uint32_t track) {
    HostState* h = host();
    auto t = track_of(track);
    return h && t && h->processed[*t] ? 1 : 0;
}

std::int32_t trvFXIsTrackProcessSilence(std::uint32_t track) {
    HostState* h = host();
    auto t = track_of(track);
    if (!h || !t || !h->processed[*t]) return 0;
    return std::ranges::any_of(h->loaded_slots(),
                               [&](const Slot& slot) { return slot.active[*t] && slot.info.tail != 0; })
               ? 1
               : 0;
}
