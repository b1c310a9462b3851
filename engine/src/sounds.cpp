/*
 * Keeps the registered sounds as a fixed table of record handles in the engine model, and supports
 * lookup by slot, by handle or by case-insensitive name, enumeration, unregistering, moving a
 * sound's file and rechecking changed files. A sound's name comes from sound_name: the source
 * atom's string for a converted sound, else the working path. Each record is reached by locking
 * its handle with platform::memory::Locked, and a handle that does not lock is treated as an empty
 * slot. Rechecking registers a changed file again, points its elements at the new handle and posts
 * the old/new pairs to the application.
 */
#include "sounds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "elements.h"
#include "engine.h"
#include "notifications.h"
#include "platform/atoms.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/windows.h"
#include "sound_registration.h"
#include "time_units.h"

namespace trv {
namespace {

// is_k4c_name looks for this marker anywhere in the name, without regard to case, so a name with
// it in the middle also counts.
constexpr std::string_view k4c_marker = ".K4C";

// Goes through unsigned char so that bytes above 127 never reach tolower as negative values.
bool same_letters(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// ranges::equal over two ranges also compares their lengths, so only names of equal length with
// the same letters match.
bool same_name(std::string_view a, std::string_view b) { return std::ranges::equal(a, b, same_letters); }

}  // namespace

bool is_k4c_name(std::string_view name) {
    return std::search(name.begin(), name.end(), k4c_marker.begin(), k4c_marker.end(), same_letters) != name.end();
}

namespace {

// An unlockable handle gives an empty string, so it matches no non-empty path.
std::string name_of(platform::Handle sound) {
    platform::memory::Locked record{sound};
    return record ? sound_name(*record.as<TrvSoundRecord>()) : std::string();
}

// Runs fn(element, index) over the element table under its mutex while fn
// returns true; fn may change the element in place.
template <class Fn>
void for_each_element(Fn fn) {
    // The lambda captures nothing, so it converts to the plain callback that trvEnumElem takes;
    // fn's address travels in the user word and is cast back on each call.
    trvEnumElem(
        [](TrvElemRecord* element, std::int32_t index, std::intptr_t user) -> std::int32_t {
            return (*reinterpret_cast<Fn*>(user))(*element, index) ? 1 : 0;
        },
        reinterpret_cast<std::intptr_t>(&fn));
}

// Multiplies in 64 bits so that value * to cannot overflow; for example 3000 scaled from 4000 to
// 2000 gives 1500. from must not be zero.
std::uint32_t scale(std::uint32_t value, std::uint32_t to, std::uint32_t from) {
    return static_cast<std::uint32_t>(std::uint64_t{value} * to / from);
}

// Points the elements of the old sound at the new one, scaling their times
// inside the sound when the lengths differ.
void move_elements(Engine& e, platform::Handle old_sound, platform::Handle new_sound) {
    std::uint32_t old_ms = sound_duration_ms(old_sound);
    std::uint32_t new_ms = sound_duration_ms(new_sound);
    for_each_element([&](TrvElemRecord& element, std::int32_t) {
        if (element.sound != old_sound) return true;
        element.sound = new_sound;
        // Equal lengths need no scaling, and a zero old length would divide by zero in scale, so
        // in both cases only the handle changes.
        if (old_ms == new_ms || old_ms == 0) return true;
        element.end_in_sound = scale(element.end_in_sound, new_ms, old_ms);
        for (std::size_t i = 0; i < 2; ++i) {
            element.volume_time[i] = scale(element.volume_time[i], new_ms, old_ms);
            element.pan_time[i] = scale(element.pan_time[i], new_ms, old_ms);
        }
        element.begin_in_sound = scale(element.begin_in_sound, new_ms, old_ms);
        // The end is rebuilt from the unchanged timeline start plus the scaled span inside the
        // sound, so the element keeps its start and its length follows the sound.
        element.end = element.start + (element.end_in_sound - element.begin_in_sound);
        trvCalcRealEnd(&element);
        widen_changed_range(e, element.start, element.end);
        return true;
    });
}

// Registers a changed file again; the pair is (old, new), new 0 on failure.
void recheck_sound(Engine& e, platform::Handle sound, std::size_t& pairs) {
    std::string name;
    std::uint32_t stored = 0;
    // The name and the stored stamp are copied out under the lock, which is released before
    // register_sound runs.
    if (platform::memory::Locked record{sound}) {
        name = sound_name(*record.as<TrvSoundRecord>());
        stored = record.as<TrvSoundRecord>()->dos_date_time;
    }
    // A K4C pair cannot be registered from its name alone; a file that
    // cannot be examined counts as unchanged.
    if (is_k4c_name(name)) return;
    auto now = platform::file_system::dos_date_time(name);
    // A nullopt stamp (file not examinable) or an equal stamp records no pair.
    if (!now || *now == stored) return;
    std::uint32_t replacement = 0;
    // If registration fails, replacement stays 0 and the elements keep the old handle, but the
    // pair is still stored so the application sees the failure.
    if (register_sound(name.c_str(), &replacement, false, 0) == ok) move_elements(e, sound, replacement);
    // The pairs are stored flat: the old handle at 2 * pairs and the new one just after it.
    e.model.recheck_pairs[2 * pairs] = sound;
    e.model.recheck_pairs[2 * pairs + 1] = replacement;
    ++pairs;
}

}  // namespace

// Frees a sound record and what belongs to it: the working copy and the atom
// of a converted sound, and the application's overview image.
void release_sound_record(platform::Handle sound) {
    if (platform::memory::Locked locked{sound}) {
        auto* record = locked.as<TrvSoundRecord>();
        // A non-zero source atom marks a converted sound, whose working copy is deleted here along
        // with the atom. The error_code overload keeps remove from throwing, so a missing file is
        // ignored.
        if (record->source_atom) {
            std::error_code ignored;
            std::filesystem::remove(std::string(record->working_path, strnlen(record->working_path, 256)), ignored);
            platform::atoms::remove(record->source_atom);
        }
        if (record->image_handle) platform::memory::free(record->image_handle);
    }
    // The handle is freed even when it could not be locked.
    platform::memory::free(sound);
}

std::string sound_name(const TrvSoundRecord& record) {
    // If the atom's name cannot be read, the working path is used instead. strnlen stops at the
    // field's end when the field has no terminator.
    if (record.source_atom)
        if (auto name = platform::atoms::name(record.source_atom)) return *name;
    return std::string(record.working_path, strnlen(record.working_path, sizeof record.working_path));
}

std::int32_t find_sound_by_name(std::string_view name) {
    const Engine& e = engine();
    // Every slot is scanned because empty slots fail to lock and are skipped. The first match in
    // slot order wins.
    for (std::size_t i = 0; i < max_sounds; ++i) {
        platform::memory::Locked record{e.model.sounds[i]};
        if (record && same_name(sound_name(*record.as<TrvSoundRecord>()), name)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool is_registered_file(const std::filesystem::path& file) {
    const Engine& e = engine();
    return std::ranges::any_of(e.model.sounds, [&](platform::Handle sound) {
        platform::memory::Locked locked{sound};
        if (!locked) return false;
        const auto& record = *locked.as<TrvSoundRecord>();
        std::string working_path(record.working_path, strnlen(record.working_path, sizeof record.working_path));
        // Both paths are tested, so a file that is the source of a converted sound and a file that
        // is its working copy both count.
        return platform::file_system::same_file(sound_name(record), file) ||
               platform::file_system::same_file(working_path, file);
    });
}

std::uint32_t sound_duration_ms(platform::Handle sound) {
    platform::memory::Locked locked{sound};
    if (!locked) return 0;
    const auto* record = locked.as<TrvSoundRecord>();
    return bytes_to_ms(record->data_length, record->format);
}

void unregister_all_sounds(Engine& e) {
    for (std::uint32_t& slot : e.model.sounds) {
        if (slot) release_sound_record(slot);
        slot = 0;
    }
    e.model.sound_count = 0;
}

}  // namespace trv

using namespace trv;

// An index past the table and an empty slot both give 0.
std::uint32_t trvGetWaveInfo(std::uint32_t index) { return index < max_sounds ? engine().model.sounds[index] : 0; }

std::int32_t trvGetWaveIndex(std::uint32_t sound) {
    // Handle 0 is refused first, because empty slots hold 0 and would otherwise match.
    if (sound == 0) return -1;
    const auto& sounds = engine().model.sounds;
    for (std::size_t i = 0; i < sounds.size(); ++i)
        if (sounds[i] == sound) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t trvEnumRegWave(TrvEnumWaveProc callback) {
    if (!callback) return 0;
    std::int32_t calls = 0;
    for (std::uint32_t sound : engine().model.sounds) {
        if (!sound) continue;
        ++calls;
        if (!callback(sound)) break;
    }
    // The count includes the call that returned 0 and ended the walk; empty slots are not counted.
    return calls;
}

// Takes the first two registered sounds whose name matches the path, which are the two pairs of a
// K4C file. With fewer than two matches both outputs are cleared and 0 is returned; a third match
// is ignored.
std::int32_t trvGetK4CWave(const char* path, std::uint32_t* first_pair, std::uint32_t* second_pair) {
    std::array<std::uint32_t, 2> found{};
    std::size_t count = 0;
    if (path) {
        for (std::uint32_t sound : engine().model.sounds)
            if (sound && count < found.size() && same_name(name_of(sound), path)) found[count++] = sound;
    }
    if (count < found.size()) found = {};
    if (first_pair) *first_pair = found[0];
    if (second_pair) *second_pair = found[1];
    return count == found.size() ? 1 : 0;
}

std::int32_t trvUnRegisterWave(std::uint32_t sound) {
    Engine& e = engine();
    std::int32_t slot = trvGetWaveIndex(sound);
    if (slot < 0) return err_sound_not_registered;
    // When the elements cannot be deleted, the sound stays registered.
    if (std::int32_t error = delete_sound_elements(e, sound)) return error;
    release_sound_record(sound);
    // Later slots move down by one, so filled slots stay contiguous and in order; every later
    // sound's slot index drops by one.
    std::shift_left(e.model.sounds.begin() + slot, e.model.sounds.end(), 1);
    e.model.sounds.back() = 0;
    --e.model.sound_count;
    e.model.mix_changed = 1;
    return ok;
}

std::uint32_t trvIsWaveRegistered(const char* name) {
    std::int32_t slot = name ? find_sound_by_name(name) : -1;
    return slot < 0 ? 0 : engine().model.sounds[slot];
}

void trvCheckRegisteredWaves(void) {
    Engine& e = engine();
    // The check runs over this copy of the table, so replacements registered along the way change
    // only the live table.
    const auto registered = e.model.sounds;  // sounds registered during the check are not checked
    std::size_t pairs = 0;
    for (std::uint32_t sound : registered)
        if (sound) recheck_sound(e, sound, pairs);
    if (pairs)
        notify_application(trv_notify_sounds_changed, pairs,
                           reinterpret_cast<std::intptr_t>(e.model.recheck_pairs.data()), Delivery::post);
}

std::int32_t trvMoveWave(const char* folder, std::uint32_t sound, std::int32_t delete_source) {
    namespace file_system = platform::file_system;
    Engine& e = engine();
    if (trvGetWaveIndex(sound) < 0) return err_sound_not_registered;
    platform::memory::Locked locked{sound};
    if (!locked || !folder) return err_invalid_path;
    auto& record = *locked.as<TrvSoundRecord>();
    const std::string name = sound_name(record);
    const auto cut = name.rfind('/');
    if (cut == std::string::npos) return err_invalid_path;
    // The destination is the folder plus the name's last component with its leading slash. For
    // example, folder "/snd" and name "/a/b.wav" give "/snd/b.wav".
    const std::string destination = folder + name.substr(cut);
    // The path must leave room in working_path for a terminator.
    if (destination.size() >= sizeof record.working_path) return err_path_too_long;
    std::error_code error;
    // symlink_status also sees a dangling link, so any entry at the destination refuses the move.
    if (std::filesystem::exists(std::filesystem::symlink_status(destination, error))) return err_invalid_path;
    if (find_sound_by_name(destination) >= 0) return err_sound_in_use;
    if (!file_system::copy_file(name, destination, true)) return err_disk_write;

    // For a converted sound the source file was copied, so only the atom is renamed. On failure
    // the copy is deleted and the record is left as it was.
    if (record.source_atom) {
        platform::atoms::Atom renamed = platform::atoms::add(destination);
        if (!renamed) {
            file_system::delete_file(destination);
            return err_memory;
        }
        platform::atoms::remove(record.source_atom);
        record.source_atom = renamed;
    } else {
        set_working_path(record, destination);
    }
    // The stamp is taken from the new file so that a later recheck does not count the move as a
    // change; it is 0 when unreadable.
    record.dos_date_time = file_system::dos_date_time(destination).value_or(0);
    // The source is deleted only after the record names the copy.
    if (delete_source) file_system::delete_file(name);
    e.model.mix_changed = 1;
    return ok;
}
