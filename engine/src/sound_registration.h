#pragma once

// Registering a sound file: probing it, refusing what cannot be played and
// making a working copy where the file cannot be played as it is.

#include <cstdint>
#include <string_view>

#include "trv_records.h"

namespace trv {

// Registers the file into the first free slot. `channel_pair` 1 or 2 takes
// that stereo pair of a four-channel K4C file. Returns 0 with the handle in
// `sound` (0 on failure), or an error code; a failure leaves nothing behind.
std::int32_t register_sound(const char* path, std::uint32_t* sound, bool duplicate_test, int channel_pair);

// Stores the path, cut to the field's size, with the rest of the field zero.
void set_working_path(TrvSoundRecord& record, std::string_view path);

}  // namespace trv
