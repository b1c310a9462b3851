#include <cstring>
#include <filesystem>

#include "engine.h"
#include "platform/atoms.h"
#include "platform/memory.h"

namespace trv {

// Frees a sound record and what belongs to it: the working copy and the atom
// of a converted sound, and the application's overview image.
void release_sound_record(platform::Handle sound) {
    if (platform::memory::Locked locked{sound}) {
        auto* record = locked.as<TrvSoundRecord>();
        if (record->source_atom) {
            std::error_code ignored;
            std::filesystem::remove(std::string(record->working_path, strnlen(record->working_path, 256)), ignored);
            platform::atoms::remove(record->source_atom);
        }
        if (record->image_handle) platform::memory::free(record->image_handle);
    }
    platform::memory::free(sound);
}

std::string sound_name(const TrvSoundRecord& record) {
    if (record.source_atom)
        if (auto name = platform::atoms::name(record.source_atom)) return *name;
    return std::string(record.working_path, strnlen(record.working_path, sizeof record.working_path));
}

std::int32_t find_sound_by_name(std::string_view name) {
    const Engine& e = engine();
    for (std::size_t i = 0; i < max_sounds; ++i) {
        platform::memory::Locked record{e.sounds[i]};
        if (record && sound_name(*record.as<TrvSoundRecord>()) == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::uint32_t sound_duration_ms(platform::Handle sound) {
    platform::memory::Locked locked{sound};
    if (!locked) return 0;
    const auto* record = locked.as<TrvSoundRecord>();
    if (record->format.block_align == 0 || record->format.samples_per_second == 0) return 0;
    std::uint64_t frames = record->data_length / record->format.block_align;
    return static_cast<std::uint32_t>(frames * 1000 / record->format.samples_per_second);
}

void unregister_all_sounds(Engine& e) {
    for (std::uint32_t& slot : e.sounds) {
        if (slot) release_sound_record(slot);
        slot = 0;
    }
    e.sound_count = 0;
}

}  // namespace trv

using namespace trv;

std::uint32_t trvGetWaveInfo(std::uint32_t index) { return index < max_sounds ? engine().sounds[index] : 0; }

std::int32_t trvGetWaveIndex(std::uint32_t sound) {
    if (sound == 0) return -1;
    const auto& sounds = engine().sounds;
    for (std::size_t i = 0; i < sounds.size(); ++i)
        if (sounds[i] == sound) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t trvEnumRegWave(TrvEnumWaveProc callback) {
    if (!callback) return 0;
    std::int32_t calls = 0;
    for (std::uint32_t sound : engine().sounds) {
        if (!sound) continue;
        ++calls;
        if (!callback(sound)) break;
    }
    return calls;
}
