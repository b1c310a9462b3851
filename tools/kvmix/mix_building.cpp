/*
 * Wraps the mix engine's calls used to build a mix from the command line: counting registered
 * sounds, summarising the loaded mix, making and trimming elements, saving, finding the highest
 * used track, and chaining effects on a track. Each function works through trv calls that take no
 * mix handle, so all of them act on the mix the engine currently holds.
 */
#include "mix_building.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "arguments.h"
#include "platform/atoms.h"
#include "platform/memory.h"
#include "trvfx32.h"
#include "trvmix32.h"

namespace kvmix {

namespace fs = std::filesystem;

namespace {
constexpr std::uint32_t before_the_fader = 0;
constexpr std::int32_t no_free_instance = 0xFFFF;
constexpr std::size_t effect_slots = 16;
}  // namespace

std::uint32_t registered_sound_count() {
    // Counts indices from 0 up to the first one for which trvGetWaveInfo returns zero.
    std::uint32_t count = 0;
    while (trvGetWaveInfo(count)) ++count;
    return count;
}

std::string mix_summary() {
    const std::int32_t elements = trvGetElemNumb();
    // An empty mix shows a start of 0 instead of asking the engine for one.
    return std::to_string(registered_sound_count()) + " sounds, " + std::to_string(elements) + " elements, " +
           std::to_string(elements ? trvBegOfTrackPos() : 0u) + ".." + std::to_string(trvEndOfTrackPos()) + " ms";
}

// Marked for real-time play, as the program's insert tool marks what it adds
// in its default play mode: the mix then plays in every play mode.
TrvElemRecord element_of(std::uint32_t sound, std::uint16_t track, std::uint32_t start) {
    TrvElemRecord element{};
    trvInitEditElem(&element, sound, 0);
    element.track = track;
    element.start = start;
    element.flags = trv_flag_real_time;
    return element;
}

void use_stretch_of_sound(TrvElemRecord& element, std::uint32_t begin, std::uint32_t end) {
    element.begin_in_sound = begin;
    element.end_in_sound = end;
    // The two inner points fall at one and two thirds of the stretch: begin 1000 and end 4000 put
    // them at 2000 and 3000 ms.
    const std::uint32_t third = (end - begin) / 3;
    element.volume_time[0] = element.pan_time[0] = begin + third;
    element.volume_time[1] = element.pan_time[1] = begin + 2 * third;
}

std::int32_t save_mix(const fs::path& file) {
    // trvSave takes a non-const char*, hence the copy.
    std::string path = file.string();
    return trvSave(path.data());
}

std::optional<std::uint16_t> last_used_track() {
    std::optional<std::uint16_t> last;
    for (std::int32_t i = 0; i < trvGetElemNumb(); ++i) {
        TrvElemRecord element;
        if (trvGetElemInfo(&element, i) == 0) last = std::max(last.value_or(0), element.track);
    }
    return last;
}

std::string loaded_effect_names() {
    std::vector<std::string> names;
    for (std::uint32_t slot = 0; slot < static_cast<std::uint32_t>(trvFXGetNumber()); ++slot)
        names.push_back(core::effect_name(slot));
    return names.empty() ? "none" : join(names);
}

bool put_chain_on_track(std::uint16_t track, std::span<const std::uint32_t> slots) {
    // The array starts from the track's current order and is indexed by slot, so slots outside the
    // chain keep their ranks; slots must be below 16.
    std::array<std::uint8_t, effect_slots> order{};
    trvFXGetTrackOrder(track, order.data());
    for (std::size_t position = 0; position < slots.size(); ++position) {
        std::int32_t instance = trvFXConnect(track, slots[position]);
        if (instance < 0 || instance == no_free_instance) return false;
        // A slot's rank is its position in the chain: slots 5 then 2 get ranks 0 and 1.
        order[slots[position]] = static_cast<std::uint8_t>(position);
        trvFXSetTrackStatus(slots[position], track, before_the_fader);
    }
    trvFXSetTrackOrder(track, order.data());
    return true;
}

}  // namespace kvmix
