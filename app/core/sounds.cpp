/*
 * Wraps the engine's sound calls. A sound is looked up and registered under its normalised
 * absolute path. Its name comes from its locked record. Suppressing a sound unlocks its locked
 * elements first and restores them if the engine refuses. A file is matched against every
 * registered sound by its name.
 */
#include "core/sounds.h"

#include <cstring>
#include <vector>

#include "platform/atoms.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "trvmix32.h"
#include "trv_records.h"

namespace core {

std::int32_t register_sound(const std::filesystem::path& file, std::uint32_t& sound) {
    // Normalising first lets `sound.wav` and `dir/../sound.wav` give the same string, so a file
    // that is already registered returns its handle with code 0 instead of being registered twice.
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
    // `strnlen` stops at the end of the buffer, so a path that fills the field without a
    // terminator is still read within its bounds.
    return std::string(r->working_path, strnlen(r->working_path, sizeof r->working_path));
}

std::int32_t suppress_sound(std::uint32_t sound) {
    // The engine keeps locked elements: they are unlocked first, and locked
    // again when the sound stays.
    std::vector<std::int32_t> unlocked;
    // Only the elements of this sound that carry the locked flag are changed. Their indices are
    // recorded only when the flag change succeeds.
    for (std::int32_t i = 0, n = trvGetElemNumb(); i < n; ++i) {
        TrvElemRecord element{};
        if (trvGetElemInfo(&element, i) != 0 || element.sound != sound || !(element.flags & trv_flag_locked)) continue;
        const auto flags = static_cast<std::uint16_t>(element.flags & ~trv_flag_locked);
        if (trvSetElemFlags(flags, i) == 0) unlocked.push_back(i);
    }
    const std::int32_t code = trvUnRegisterWave(sound);
    if (code != 0) {
        // On failure, each recorded element is read again and its locked flag is set back. A read
        // that fails leaves that element unlocked.
        for (std::int32_t i : unlocked) {
            TrvElemRecord element{};
            if (trvGetElemInfo(&element, i) == 0)
                trvSetElemFlags(static_cast<std::uint16_t>(element.flags | trv_flag_locked), i);
        }
        return code;
    }
    // The undo store is emptied only after the sound is gone.
    trvResetUndoRedo();
    return 0;
}

bool is_sound_of_mix(const std::filesystem::path& file) {
    // The sounds are walked the same way as in `SoundList::refresh`, comparing files rather than
    // the text of their paths.
    for (std::uint32_t i = 0; std::uint32_t sound = trvGetWaveInfo(i); ++i)
        if (platform::file_system::same_file(file, sound_name(sound))) return true;
    return false;
}

}  // namespace core
