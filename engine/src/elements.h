#pragma once

// The element table of the mix and the range of the mix its edits changed.

#include <cstddef>
#include <cstdint>

#include "platform/handles.h"

namespace trv {

struct Engine;

// The part of an element record that mix files store.
inline constexpr std::size_t persistent_element_bytes = 64;

std::uint32_t element_count(const Engine& e);
void free_element_table(Engine& e);
void widen_changed_range(Engine& e, std::uint32_t begin, std::uint32_t end);
void reset_changed_range(Engine& e);
void mark_whole_mix_changed(Engine& e);
// Deletes every element that plays the sound, all or none: 36 when one of
// them is locked, 4 when the smaller table cannot be made.
std::int32_t delete_sound_elements(Engine& e, platform::Handle sound);

}  // namespace trv
