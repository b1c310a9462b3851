// The mix file: the registered sounds by name and the persistent part of
// every element, written to a named file, an open file handle or into a
// caller's RIFF chunk, and read back with version and rate fix-ups.

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "elements.h"
#include "engine.h"
#include "mix_file.h"
#include "platform/atoms.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "sound_registration.h"
#include "sounds.h"
#include "streams.h"
#include "wave_files.h"

namespace trv {
namespace {

namespace fs = std::filesystem;

// Written first by the file and handle saves and checked by their loads; RIFF chunk saves and
// loads go without it.
constexpr std::array<char, 4> magic{'T', 'R', 'V', 'M'};
constexpr std::uint32_t written_version = 3;  // also the newest this reads
// Upper bound on a stored name length, terminator included; a longer length fails the load with
// err_disk_read.
constexpr std::size_t max_name_bytes = 512;
// The element-count word keeps the count in its low 24 bits and the version in the top 8, so 5
// elements at version 3 are written as 0x03000005.
constexpr std::uint32_t count_mask = 0x00FFFFFF;

// Gives an empty name when the handle cannot be locked.
std::string name_of(std::uint32_t sound) {
    platform::memory::Locked record{sound};
    return record ? sound_name(*record.as<TrvSoundRecord>()) : std::string();
}

// Moves a sound that lies on an optical disc into the current directory, so
// the mix keeps working without the disc. The sound stays as it was when no
// free name exists or the copy fails.
void import_optical_sound(std::uint32_t sound) {
    namespace file_system = platform::file_system;
    // Tries 0000.wav to 9999.wav in the current directory and uses the first name not taken; if
    // that name is too long for working_path or the copy fails, the search stops and the sound is
    // unchanged.
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (ec || !file_system::is_optical_drive(name_of(sound))) return;
    platform::memory::Locked locked{sound};
    auto* record = locked.as<TrvSoundRecord>();
    fs::path working(record->working_path);
    for (int n = 0; n <= 9999; ++n) {
        char file[16];
        std::snprintf(file, sizeof file, "%04i.wav", n);
        fs::path target = here / file;
        if (fs::exists(target, ec)) continue;
        if (target.native().size() >= sizeof record->working_path ||
            !file_system::copy_file(working, target, false))
            return;
        // Only a sound with a source atom has its old working file deleted and the atom removed.
        if (record->source_atom) {
            file_system::delete_file(working);
            platform::atoms::remove(record->source_atom);
            record->source_atom = 0;
        }
        std::snprintf(record->working_path, sizeof record->working_path, "%s", target.c_str());
        // Recomputes the 10 ms byte count from the byte rate: 176400 bytes per second gives 1764,
        // and 88200 gives 882. The copy also resets the registered length, timestamp and source
        // format tag.
        record->bytes_per_10ms = static_cast<std::uint16_t>(1764ull * record->format.average_bytes_per_second / 176400);
        record->registered_length = record->data_length;
        record->dos_date_time = file_system::dos_date_time(target).value_or(0);
        record->source_format_tag = 0;
        return;
    }
}

// Copies the records under the element mutex so the writing afterwards runs without holding it; an
// unlockable table gives an empty list.
std::vector<TrvElemRecord> copy_element_table(Engine& e) {
    std::lock_guard lock(e.model.element_mutex);
    platform::memory::Locked table{e.model.element_table};
    if (!table) return {};
    auto* records = table.as<TrvElemRecord>();
    return {records, records + element_count(e)};
}

// Position of the handle in the sounds list; a zero or unlisted handle gets max_sounds.
std::uint16_t sound_index_of(const Engine& e, std::uint32_t sound) {
    auto it = std::ranges::find(e.model.sounds, sound);
    return sound != 0 && it != e.model.sounds.end() ? static_cast<std::uint16_t>(it - e.model.sounds.begin())
                                                    : static_cast<std::uint16_t>(max_sounds);
}

// Writes, in order: the magic if asked, a 16-bit sound count, then for each non-zero sound a
// 16-bit length and its name with terminator, then the count-and-version word, the work frequency
// and each element's persistent bytes. Any failed write returns err_disk_write at once and leaves
// mix_changed set.
std::int32_t write_mix(Stream& out, bool with_magic, bool import_optical) {
    Engine& e = engine();
    if (with_magic && !out.write(std::as_bytes(std::span(magic)))) return err_disk_write;
    if (!put<std::uint16_t>(out, static_cast<std::uint16_t>(e.model.sound_count))) return err_disk_write;
    for (std::uint32_t sound : e.model.sounds) {
        if (!sound) continue;
        // Importing runs before the name is read, so any change it makes to the record is what
        // name_of sees.
        if (import_optical) import_optical_sound(sound);
        std::string name = name_of(sound);
        if (!put<std::uint16_t>(out, static_cast<std::uint16_t>(name.size() + 1)) ||
            !out.write(std::as_bytes(std::span(name.c_str(), name.size() + 1))))
            return err_disk_write;
    }
    auto elements = copy_element_table(e);
    if (!put<std::uint32_t>(out, static_cast<std::uint32_t>(elements.size()) | written_version << 24) ||
        !put<std::uint32_t>(out, e.work.frequency))
        return err_disk_write;
    for (TrvElemRecord& element : elements) {
        // build_mix maps this index back to the sound registered at the same list position on
        // load.
        element.sound_index = sound_index_of(e, element.sound);
        if (!out.write(std::as_bytes(std::span(&element, 1)).first(persistent_element_bytes))) return err_disk_write;
    }
    e.model.mix_changed = 0;
    return ok;
}

// What the first pass reads: the sounds to use (nothing for a dropped one)
// and the element records as stored.
struct MixContent {
    // One entry per stored name, in file order, so a record's sound_index picks its entry.
    std::vector<std::optional<std::string>> sounds;
    // Taken from the top byte of the count word; 0 marks the oldest layout, which has no frequency
    // field.
    std::uint32_t version = 0;
    std::uint32_t frequency = 0;
    std::vector<TrvElemRecord> records;
};

bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Decides where a sound of the mix is: its own path, the folder where the
// last sound was found, or wherever the locate callback says.
class SoundLocator {
public:
    explicit SoundLocator(TrvLocateProc locate) : locate_(locate) {}

    // A missing name is retried under folder_ with its last path component, e.g. with folder_ /c/,
    // a missing /a/b/x.wav is tried as /c/x.wav. When folder_ is empty it is first set to the
    // current directory, which is tried only if it lies on an optical drive. A name without a
    // slash, or one still missing after the folder try, goes to the callback.
    std::optional<std::string> find(std::string name) {
        if (!file_exists(name)) {
            bool try_folder = !folder_.empty();
            if (!try_folder) {
                std::error_code ec;
                folder_ = fs::current_path(ec).string();
                try_folder = platform::file_system::is_optical_drive(folder_);
            }
            auto slash = name.rfind('/');
            if (try_folder && slash != std::string::npos) {
                name = (fs::path(folder_) / name.substr(slash + 1)).string();
                if (!file_exists(name) && !ask(name)) return std::nullopt;
            } else if (!ask(name)) {
                return std::nullopt;
            }
        }
        // Remembers the found name's directory with its slash; a name with no slash leaves folder_
        // empty, since npos + 1 wraps to 0.
        folder_ = name.substr(0, name.rfind('/') + 1);
        return name;
    }

private:
    // The callback gets a max_name_bytes copy it may rewrite in place, and the result is read up
    // to the first NUL inside the buffer; no callback, or a false return, drops the sound.
    bool ask(std::string& name) {
        if (!locate_) return false;
        std::array<char, max_name_bytes> buffer{};
        std::snprintf(buffer.data(), buffer.size(), "%s", name.c_str());
        if (!locate_(buffer.data())) return false;
        name.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
        return true;
    }

    TrvLocateProc locate_;
    std::string folder_;
};

// 1000 is the neutral ratio, as the length x ratio / 1000 in fits_timeline shows; 100 to 4000 are
// accepted.
bool valid_ratio(std::uint16_t ratio) { return ratio >= 100 && ratio <= 4000; }

// An element must lie within the sound it plays and end, stretched or not,
// before the time positions run out; anything else would turn into endless
// silence or wrap around.
bool fits_timeline(TrvElemRecord record, std::uint32_t version) {
    // Works on a copy, so the version fix-up here leaves the stored record for build_mix to fix
    // again.
    if (record.begin_in_sound > record.end_in_sound) return false;
    fix_up_version(record, version);
    const std::uint16_t stored_ratio = record.stretch_ratio;
    // A ratio below 1000, or an invalid one, counts as 1000, since only stretching can move the
    // end later.
    std::uint64_t ratio = valid_ratio(stored_ratio) ? std::max<std::uint16_t>(stored_ratio, 1000) : 1000;
    std::uint64_t length = record.end_in_sound - record.begin_in_sound;
    // Example: start 4,000,000,000 with a length of 100,000,000 at ratio 4000 ends at
    // 4,400,000,000, past the 32-bit limit, and is refused.
    return record.start + length * ratio / 1000 <= std::numeric_limits<std::uint32_t>::max();
}

std::int32_t read_mix_content(Stream& in, TrvLocateProc locate, MixContent& content) {
    // A short read gives err_disk_read and a bad record gives err_format; content may then hold
    // partial data, but nothing is built from it.
    auto sound_count = get<std::uint16_t>(in);
    if (!sound_count) return err_disk_read;
    SoundLocator locator(locate);
    for (std::uint16_t i = 0; i < *sound_count; ++i) {
        auto length = get<std::uint16_t>(in);
        if (!length || *length > max_name_bytes) return err_disk_read;
        std::array<char, max_name_bytes> name{};
        if (!read_exactly(in, std::as_writable_bytes(std::span(name)).first(*length))) return err_disk_read;
        // The stored bytes need not end in NUL; strnlen stops at the stated length.
        content.sounds.push_back(locator.find(std::string(name.data(), strnlen(name.data(), *length))));
    }
    auto count_and_version = get<std::uint32_t>(in);
    if (!count_and_version) return err_disk_read;
    content.version = *count_and_version >> 24;
    if (content.version > written_version) return err_format;  // records of a layout not known here
    if (content.version != 0) {
        auto frequency = get<std::uint32_t>(in);
        if (!frequency) return err_disk_read;
        content.frequency = *frequency;
    } else {
        // Version 0 files carry no rate, so the engine's own rate is assumed and fix_up_rate
        // changes nothing.
        content.frequency = engine().work.frequency;
    }
    std::size_t size = record_size(content.version);
    for (std::uint32_t i = 0; i < (*count_and_version & count_mask); ++i) {
        TrvElemRecord record{};
        // Older layouts are shorter; the bytes past record_size stay zero in the value-initialised
        // record.
        if (!read_exactly(in, std::as_writable_bytes(std::span(&record, 1)).first(size))) return err_disk_read;
        if (!fits_timeline(record, content.version)) return err_format;
        content.records.push_back(record);  // grows with what the file really holds
    }
    return ok;
}

// Returns 0 when the handle cannot be locked, and ChannelBudget always admits 0 channels.
std::uint16_t channels_of(std::uint32_t sound) {
    platform::memory::Locked record{sound};
    return record ? record.as<TrvSoundRecord>()->format.channels : 0;
}

// Keeps, per track, the largest channel count of its sounds, and refuses an
// element that would take the total over the budget.
class ChannelBudget {
public:
    explicit ChannelBudget(std::uint32_t budget) : budget_(budget) {}
    // A sound with no more channels than its track already holds is admitted without charge; only
    // a larger count is checked against the budget.
    bool admit(std::uint16_t track, std::uint16_t channels) {
        std::uint16_t& current = per_track_[track & 0xFF];
        if (channels > current) {
            if (total_ + channels > budget_) return false;
            current = channels;
            total_ += channels;
        }
        return true;
    }

private:
    std::uint32_t budget_;
    std::uint32_t total_ = 0;
    std::array<std::uint16_t, track_count> per_track_{};
};

// A four-channel file stands in the list once per stereo pair, under the
// same name: its first entry takes channels 1 and 2, the next 3 and 4.
std::int32_t register_mix_sound(const std::string& name, std::map<std::string, int>& pairs, std::uint32_t& handle) {
    // Ordinary files go through trvRegisterWave; a four-channel name counts its appearances as
    // pair 1, then pair 2, and a third appearance gives err_sound_in_use.
    if (!is_k4c_name(name)) return trvRegisterWave(name.c_str(), &handle);
    int pair = ++pairs[name];
    return pair <= 2 ? register_sound(name.c_str(), &handle, false, pair) : err_sound_in_use;
}

void build_mix(const MixContent& content, std::uint32_t track_limit, std::uint32_t channel_budget) {
    snapshot::MixEdit edit(engine());
    trvClear();
    // Parallels content.sounds, holding 0 for a dropped name or a failed registration.
    std::vector<std::uint32_t> sound_map;
    std::map<std::string, int> four_channel_pairs;
    for (const auto& name : content.sounds) {
        std::uint32_t handle = 0;
        if (name && register_mix_sound(*name, four_channel_pairs, handle) != ok) handle = 0;
        sound_map.push_back(handle);
    }
    ChannelBudget budget(channel_budget);
    for (TrvElemRecord record : content.records) {
        std::uint32_t sound = record.sound_index < sound_map.size() ? sound_map[record.sound_index] : 0;
        // Skips elements whose sound is missing or out of range, whose track is at or past
        // track_limit, or that the channel budget refuses; fix-ups run only on kept records.
        if (!sound || record.track >= track_limit || !budget.admit(record.track, channels_of(sound))) continue;
        fix_up_version(record, content.version);
        fix_up_rate(record, content.frequency, engine().work.frequency);
        record.sound = sound;
        trvAddElemDirect(record);
    }
}

// Brings every element within its sound and its ratio within range.
void repair_elements(Engine& e) {
    snapshot::MixEdit edit(e);
    platform::memory::Locked table{e.model.element_table};
    if (!table) return;
    for (TrvElemRecord& element : std::span(table.as<TrvElemRecord>(), element_count(e))) {
        // An element running past its sound is clipped, keeping at most 30 units before the new
        // end: sound length 1000 with begin 990 and end 1200 becomes begin 970, end 1000 and end =
        // start + 30; a sound shorter than 30 begins at 0.
        std::uint32_t length = sound_duration_ms(element.sound);
        if (element.end_in_sound > length) {
            element.end_in_sound = length;
            element.begin_in_sound = std::min(std::uint32_t{element.begin_in_sound}, length >= 30 ? length - 30 : 0u);
            element.end = element.start + (element.end_in_sound - element.begin_in_sound);
            widen_changed_range(e, element.start, element.end);
        }
        // An out-of-range ratio falls back to 1000 with mode 0.
        if (!valid_ratio(element.stretch_ratio)) {
            element.stretch_ratio = 1000;
            element.stretch_mode = 0;
        }
        // trvCalcRealEnd runs for every element, repaired or not.
        trvCalcRealEnd(&element);
    }
}

std::int32_t read_and_build(Stream& in, bool with_magic, TrvLocateProc locate, std::uint32_t track_limit,
                            std::uint32_t channel_budget) {
    // The magic is checked before anything else is read.
    if (with_magic) {
        std::array<char, 4> found{};
        if (!read_exactly(in, std::as_writable_bytes(std::span(found))) || found != magic) return err_format;
    }
    MixContent content;
    if (std::int32_t error = read_mix_content(in, locate, content)) return error;  // the mix stays as it was
    build_mix(content, track_limit, channel_budget);
    // Registrations are checked after the build, and only then are elements clipped to their
    // sounds.
    trvCheckRegisteredWaves();
    repair_elements(engine());
    return ok;
}

// The mix-changed flag ends cleared even when the load fails: the caller
// has already offered to save the mix it replaces.
std::int32_t load_mix(Stream& in, bool with_magic, TrvLocateProc locate, std::uint32_t track_limit,
                      std::uint32_t channel_budget) {
    std::int32_t result = read_and_build(in, with_magic, locate, track_limit, channel_budget);
    engine().model.mix_changed = 0;  // whatever the outcome, once the source could be read from
    return result;
}

// A null or empty path gives err_disk_write; on any failure the caller's path buffer is emptied.
std::int32_t save_named(char* path, bool import_optical) {
    if (!path || !*path) return err_disk_write;
    std::int32_t result =
        save_through_temporary_file(path, [&](Stream& out) { return write_mix(out, true, import_optical); });
    if (result != ok) path[0] = '\0';
    return result;
}

}  // namespace

// Stored bytes per element: 58 for version 0, 62 for versions 1 and 2, and
// persistent_element_bytes for version 3.
std::size_t record_size(std::uint32_t version) {
    if (version == 0) return 58;
    return version <= 2 ? 62 : persistent_element_bytes;
}

// Versions 0 and 1 get ratio 1000 and mode 0. Version 2 kept the ratio in reserved46 divided by
// ten, so 150 becomes 1500, and the field is then cleared; version 3 records pass unchanged.
void fix_up_version(TrvElemRecord& record, std::uint32_t version) {
    if (version <= 1) {
        record.stretch_ratio = 1000;
        record.stretch_mode = 0;
    } else if (version == 2) {
        record.stretch_ratio = static_cast<std::uint16_t>(record.reserved46 * 10);
        record.reserved46 = 0;
    }
}

// Scales both fine offsets by file_frequency / frequency through a 64-bit product; equal rates or
// a zero target leave the record as it is.
void fix_up_rate(TrvElemRecord& record, std::uint32_t file_frequency, std::uint32_t frequency) {
    if (file_frequency == frequency || frequency == 0) return;
    auto scale = [&](std::int16_t offset) {
        return static_cast<std::int16_t>(std::int64_t{offset} * file_frequency / frequency);
    };
    record.fine_start = scale(record.fine_start);
    record.fine_end = scale(record.fine_end);
}

}  // namespace trv

using namespace trv;

// The saves without Ex import optical sounds.
std::int32_t trvSave(char* path) { return trvSaveEx(path, 1); }
std::int32_t trvSaveEx(char* path, std::int32_t import_optical) { return save_named(path, import_optical != 0); }

std::int32_t trvSaveHandle(std::uint32_t file) { return trvSaveHandleEx(file, 1); }
// A handle save writes the magic like a named save; a RIFF save omits it.
std::int32_t trvSaveHandleEx(std::uint32_t file, std::int32_t import_optical) {
    FileStream out(file);
    return write_mix(out, true, import_optical != 0);
}

std::int32_t trvSaveRiff(std::uint32_t riff) { return trvSaveRiffEx(riff, 1); }
std::int32_t trvSaveRiffEx(std::uint32_t riff, std::int32_t import_optical) {
    MmioStream out(riff);
    return write_mix(out, false, import_optical != 0);
}

// A null path or failed open gives err_disk_read; the file is closed once the load returns,
// whatever its result.
std::int32_t trvLoad(const char* path, TrvLocateProc locate, std::uint32_t track_limit, std::uint32_t channel_budget) {
    if (!path) return err_disk_read;
    platform::mmio::Opened opened = platform::mmio::open(path, platform::mmio::Mode::Read);
    if (!opened.handle) return err_disk_read;
    MmioStream in(opened.handle);
    std::int32_t result = load_mix(in, true, locate, track_limit, channel_budget);
    platform::mmio::close(opened.handle);
    return result;
}

std::int32_t trvLoadHandle(std::uint32_t file, TrvLocateProc locate, std::uint32_t track_limit,
                           std::uint32_t channel_budget) {
    // Handle loads expect the magic; RIFF loads do not.
    FileStream in(file);
    return load_mix(in, true, locate, track_limit, channel_budget);
}

std::int32_t trvLoadRiff(std::uint32_t riff, TrvLocateProc locate, std::uint32_t track_limit,
                         std::uint32_t channel_budget) {
    MmioStream in(riff);
    return load_mix(in, false, locate, track_limit, channel_budget);
}
