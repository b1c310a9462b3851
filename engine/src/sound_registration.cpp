/*
 * Registers a sound file as a record in the engine's sound table. register_sound checks the path,
 * probes the file's format, checks that it can play, then fills a new record either from the file
 * itself or from a working copy made by conversion or by the video bridge. The record is owned by
 * NewSound until every step has succeeded, so any failure frees it. Only then is it placed in the
 * first empty slot of e.model.sounds. trvRegisterK4CWave registers both channel pairs of one file,
 * or neither.
 */
#include "sound_registration.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "engine.h"
#include "platform/atoms.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "sample_convert.h"
#include "sounds.h"
#include "video_bridge.h"
#include "wave_files.h"
#include "working_copy.h"

namespace trv {
namespace {

namespace file_system = platform::file_system;

// The same bound applies to source and working-copy paths, because set_working_path must leave one
// terminating byte.
constexpr std::size_t max_path_bytes = sizeof(TrvSoundRecord::working_path);
// Shorter sounds are refused by playable.
constexpr std::uint64_t min_duration_ms = 30;
// Real recordings run at thousands of frames a second; a lower rate is a
// damaged or hostile header.
constexpr std::uint32_t min_source_rate = 1000;

struct SoundSource {
    WaveInfo info;
    // When set, info is the probe's view of the source, not of a decodable copy.
    bool video = false;  // only the video bridge can decode it
};

// A sound record under construction: freed with whatever it holds unless
// handed over.
class NewSound {
public:
    // The destructor releases the record together with whatever it already holds; release() hands
    // the handle over and leaves 0, so nothing is freed.
    NewSound() : handle_(platform::memory::alloc(sizeof(TrvSoundRecord))) {}
    ~NewSound() {
        if (handle_) release_sound_record(handle_);
    }
    NewSound(const NewSound&) = delete;
    NewSound& operator=(const NewSound&) = delete;
    platform::Handle get() const { return handle_; }
    platform::Handle release() { return std::exchange(handle_, 0); }

private:
    platform::Handle handle_;
};

// A channel pair accepts only the K4C probe. Otherwise PCM/AIFF is tried first, then any wave.
// Float is kept, PCM is refused, and other tags go to the video bridge when it is available.
std::int32_t probe_source(const std::string& path, int channel_pair, SoundSource& source) {
    if (channel_pair) {
        source.info = probe_k4c_pair(path);
        return source.info.data_length ? ok : err_wave_format;
    }
    source.info = probe_pcm_or_aiff(path);
    if (source.info.data_length) return ok;
    WaveInfo any = probe_any_wave(path);
    if (!any.data_length) return err_wave_format;
    source.info = any;
    if (any.format.format_tag == format_tag_float) return ok;  // gets a 24-bit working copy
    // A PCM file the probe refused is damaged, not one for the bridge.
    if (any.format.format_tag == format_tag_pcm || !video::available()) return err_wave_format;
    source.video = true;
    return ok;
}

// Duration is data_length * 1000 / bytes a second. For 44100 Hz 16-bit stereo, 176400 B/s, 5292
// bytes give exactly 30 ms and pass. The zero check keeps that division defined.
bool playable(const WaveInfo& info) {
    const TrvPcmFormat format = copied_frame_format(info.format);
    std::uint32_t bytes_per_second = info.format.average_bytes_per_second;
    if (!SampleLayout::of(format).supported() || format.samples_per_second < min_source_rate || bytes_per_second == 0)
        return false;
    // 24-bit frames must hold whole 3-byte samples.
    if (format.bits_per_sample == 24 && format.block_align % 3 != 0) return false;
    return std::uint64_t{info.data_length} * 1000 / bytes_per_second >= min_duration_ms;
}

// A copy is made for a K4C pair, for a rate other than the work frequency, for a non-PCM tag, or
// for a file on an optical drive.
bool needs_working_copy(const std::string& path, const WaveInfo& info, int channel_pair) {
    const TrvPcmFormat& format = info.format;
    return channel_pair != 0 || format.samples_per_second != engine().work.frequency ||
           format.format_tag != format_tag_pcm || file_system::is_optical_drive(path);
}

// Makes the copy the sound's working file, the source path its name.
std::int32_t adopt_working_copy(TrvSoundRecord& record, const std::string& source_path, TemporaryFile& copy,
                                const WaveInfo& copy_info, std::uint16_t source_tag) {
    if (copy.path().native().size() >= max_path_bytes) return err_sound_alias;
    // The atom is added before keep(), so a failure here leaves the copy unkept.
    platform::atoms::Atom atom = platform::atoms::add(source_path);
    if (!atom) return err_memory;
    record.source_atom = atom;
    set_working_path(record, copy.keep().native());
    record.format = copy_info.format;
    record.data_length = copy_info.data_length;
    record.source_format_tag = source_tag;
    return ok;
}

std::int32_t fill_from_file(TrvSoundRecord& record, const std::string& path, const WaveInfo& info, int channel_pair) {
    record.dos_date_time = file_system::dos_date_time(path).value_or(0);
    set_working_path(record, path);
    record.format = info.format;
    // registered_length stays the source's length even when the copy later replaces data_length.
    record.data_length = record.registered_length = info.data_length;
    if (!needs_working_copy(path, info, channel_pair)) return ok;

    const CopySource source{path, info, channel_pair};
    // Free space is checked before any bytes are written.
    if (file_system::free_space(working_copy_folder()) < working_copy_bytes(source, engine().work.frequency))
        return err_disk_space;
    if (!copy_in_proportion(source, engine().work.frequency)) return err_wave_format;
    TemporaryFile copy;
    WaveInfo copy_info;
    if (std::int32_t error = build_working_copy(source, copy, copy_info)) return error;
    return adopt_working_copy(record, path, copy, copy_info, channel_pair ? format_tag_k4c : info.format.format_tag);
}

// The bridge writes into the reserved placeholder, and the result must be plain PCM.
std::int32_t fill_from_video_bridge(TrvSoundRecord& record, const std::string& path, const WaveInfo& info,
                                    TemporaryFile& copy) {
    if (std::int32_t error = video::extract_wave(path, copy.path())) return error;
    WaveInfo copy_info = probe_pcm_or_aiff(copy.path());
    if (!copy_info.data_length || copy_info.format.format_tag != format_tag_pcm) return err_wave_format;
    record.dos_date_time = file_system::dos_date_time(path).value_or(0);
    record.registered_length = info.data_length;
    return adopt_working_copy(record, path, copy, copy_info, info.format.format_tag);
}

std::int32_t free_slot(const Engine& e) {
    // An empty slot holds 0; -1 means the table is full.
    auto slot = std::ranges::find(e.model.sounds, 0u);
    return slot == e.model.sounds.end() ? -1 : static_cast<std::int32_t>(slot - e.model.sounds.begin());
}

}  // namespace

void set_working_path(TrvSoundRecord& record, std::string_view path) {
    // The buffer is zero-filled and at most size - 1 bytes are copied, so it always ends in a
    // terminator and a longer path is cut short.
    std::memset(record.working_path, 0, sizeof record.working_path);
    path.copy(record.working_path, sizeof record.working_path - 1);
}

std::int32_t register_sound(const char* path_text, std::uint32_t* sound, bool duplicate_test, int channel_pair) {
    // Zeroed first, so every failure reports no sound.
    if (sound) *sound = 0;
    if (!path_text || !*path_text) return err_invalid_path;
    const std::string path(path_text);
    if (path.size() >= max_path_bytes) return err_path_too_long;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return err_invalid_path;  // the nearest text to "not found"

    SoundSource source;
    if (std::int32_t error = probe_source(path, channel_pair, source)) return error;
    // A working-copy name is reserved for every registration, but it is removed unless the video
    // bridge will write into it.
    auto placeholder = reserve_working_copy();
    if (!placeholder) return err_sound_alias;
    if (!source.video) placeholder->remove();
    // Channel pairs skip the playability check.
    if (!channel_pair && !source.video && !playable(source.info)) return err_wave_format;
    if (duplicate_test && find_sound_by_name(path) >= 0) return err_sound_in_use;

    Engine& e = engine();
    std::int32_t slot = free_slot(e);
    if (slot < 0) return err_too_many_sounds;
    NewSound created;
    platform::memory::Locked locked{created.get()};
    if (!locked) return err_memory;
    auto& record = *locked.as<TrvSoundRecord>();
    std::int32_t error = source.video ? fill_from_video_bridge(record, path, source.info, *placeholder)
                                      : fill_from_file(record, path, source.info, channel_pair);
    if (error) return error;
    // This is average bytes a second / 100, so 176400 B/s gives 1764. The value is capped to fit
    // 16 bits.
    record.bytes_per_10ms = static_cast<std::uint16_t>(
        std::min<std::uint64_t>(std::uint64_t{1764} * record.format.average_bytes_per_second / 176400, 0xFFFF));

    // Ownership passes to the table only after every step succeeded.
    e.model.sounds[slot] = created.release();
    ++e.model.sound_count;
    e.model.mix_changed = 1;
    if (sound) *sound = e.model.sounds[slot];
    return ok;
}

}  // namespace trv

using namespace trv;

std::int32_t trvRegisterWave(const char* path, std::uint32_t* sound) { return register_sound(path, sound, true, 0); }

std::int32_t trvRegisterK4CWave(const char* path, std::uint32_t* first_pair, std::uint32_t* second_pair) {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    // Both pairs share one path, so a name test would refuse the second pair against the first.
    std::int32_t error = register_sound(path, &first, false, 1);
    if (!error) error = register_sound(path, &second, false, 2);
    // If the second pair fails, the first is unregistered and both outputs report 0.
    if (error && first) {
        trvUnRegisterWave(first);  // no half-registered file
        first = 0;
    }
    if (first_pair) *first_pair = first;
    if (second_pair) *second_pair = second;
    return error;
}
