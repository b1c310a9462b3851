#pragma once

// The table of registered sounds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/handles.h"
#include "trv_records.h"

namespace trv {

struct Engine;

inline constexpr std::size_t max_sounds = 256;

void release_sound_record(platform::Handle sound);
// The source path of a converted sound, else the working path.
std::string sound_name(const TrvSoundRecord& record);
// Slot of the sound with this name (the source path of a converted sound,
// else the working path), compared without regard to case; -1 when none.
std::int32_t find_sound_by_name(std::string_view name);
// True when the file is a registered sound's source or working copy, however
// the path is spelt (same device and inode); writing it would change a sound
// under the mix.
bool is_registered_file(const std::filesystem::path& file);
std::uint32_t sound_duration_ms(platform::Handle sound);
// A name of a four-channel K4C file, whose sounds are its stereo pairs.
bool is_k4c_name(std::string_view name);
void unregister_all_sounds(Engine& e);

}  // namespace trv
