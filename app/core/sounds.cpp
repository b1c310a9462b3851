#include "core/sounds.h"

#include <cstring>

#include "platform/atoms.h"
#include "platform/memory.h"
#include "trvmix32.h"
#include "trv_records.h"

namespace core {

std::int32_t register_sound(const std::filesystem::path& file, std::uint32_t& sound) {
    const std::string path = std::filesystem::absolute(file).lexically_normal().string();
    sound = trvIsWaveRegistered(path.c_str());
    return sound ? 0 : trvRegisterWave(path.c_str(), &sound);
}

std::string sound_name(std::uint32_t sound) {
    platform::memory::Locked record{sound};
    if (!record) return {};
    const auto* r = record.as<TrvSoundRecord>();
    if (r->source_atom)
        if (auto name = platform::atoms::name(r->source_atom)) return *name;
    return std::string(r->working_path, strnlen(r->working_path, sizeof r->working_path));
}

}  // namespace core
