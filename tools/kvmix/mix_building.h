#pragma once

// Building a mix from the command line: sounds, elements, effect chains.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/effect_chains.h"
#include "core/mix_export.h"
#include "core/sounds.h"
#include "trv_records.h"

namespace kvmix {

using core::register_sound;
using core::sound_name;

std::uint32_t registered_sound_count();

// "2 sounds, 3 elements, 0..1500 ms" of the loaded mix.
std::string mix_summary();

using core::is_sound_of_mix;

// The whole sound as an element on `track` from `start` (ms), its envelopes
// at their default levels.
TrvElemRecord element_of(std::uint32_t sound, std::uint16_t track, std::uint32_t start);

// Limits the element to [begin, end) ms of its sound and spreads its inner
// envelope points over that stretch.
void use_stretch_of_sound(TrvElemRecord& element, std::uint32_t begin, std::uint32_t end);

std::int32_t save_mix(const std::filesystem::path& file);

using core::save_rendered_mix;

// The highest track that holds an element, or nothing for an empty mix.
std::optional<std::uint16_t> last_used_track();

using core::effect_slot;
// The names of the loaded effects, comma separated.
std::string loaded_effect_names();
// Puts the effects on the track's chain in the given order, before the
// fader. False when one of them has no free instance left.
bool put_chain_on_track(std::uint16_t track, std::span<const std::uint32_t> slots);

}  // namespace kvmix
