// The mix backup: one self-contained archive with the used stretch of every
// sound and the element table, and its unpacking into a folder of WAV files
// from which the mix is rebuilt.

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "elements.h"
#include "engine.h"
#include "mix_file.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "progress_window.h"
#include "sound_registration.h"
#include "sounds.h"
#include "streams.h"
#include "time_units.h"
#include "wave_files.h"

namespace trv {
namespace {

namespace fs = std::filesystem;

// These five bytes, terminator included, open every archive and are compared whole when reading
// one.
constexpr std::array<char, 5> backup_magic{'E', 'F', '0', '0', '\0'};
constexpr std::uint32_t backup_version = 3;
constexpr std::size_t copy_piece = 768;
constexpr std::size_t backup_read_buffer = 16384;
constexpr std::intptr_t saving_caption = 257;
constexpr std::intptr_t unpacking_caption = 259;

// Tells how destination or source is read: as a file handle, as a RIFF/MMIO handle, or as a
// pointer to a NUL-terminated path.
enum Mode : std::int32_t { file_handle = 0, riff_handle = 1, path = 2 };

// The part of a sound that the elements use, in milliseconds inside the sound.
struct UsedStretch {
    std::uint32_t sound = 0;
    // begin starts at the largest value so the first element's min sets it; a slot no element
    // touches keeps sound 0 and is left out.
    std::uint32_t begin = 0xFFFFFFFF;
    std::uint32_t end = 0;
};

struct StretchBytes {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// Both ends are converted to byte offsets with frame_bytes_in_ms; an end not after begin gives
// length 0.
StretchBytes stretch_bytes(const UsedStretch& used, const TrvPcmFormat& f) {
    std::uint64_t first = frame_bytes_in_ms(used.begin, f);
    std::uint64_t last = frame_bytes_in_ms(used.end, f);
    return {first, last > first ? last - first : 0};
}

// Copies the sound record out of its locked block; a handle that fails to lock gives a default
// record.
TrvSoundRecord record_of(std::uint32_t sound) {
    platform::memory::Locked locked{sound};
    return locked ? *locked.as<TrvSoundRecord>() : TrvSoundRecord{};
}

// Every used sound in slot order, and for each element the ordinal of its
// sound among them, so a mix with unused sounds keeps its elements.
struct Usage {
    std::vector<UsedStretch> sounds;
    std::vector<std::uint16_t> element_sound;  // ordinal per element, 0xFFFF: sound unknown
};

// The first pass widens each slot's stretch over every element that uses it, skipping sound 0 and
// sounds missing from the model. The second numbers the used slots in slot order, and the third
// maps each element to its ordinal. For example, if slots 2 and 5 are used, they get ordinals 0
// and 1, and an element on slot 5 gets 1.
Usage find_usage(const std::vector<TrvElemRecord>& elements) {
    const Engine& e = engine();
    std::array<UsedStretch, max_sounds> by_slot{};
    for (const TrvElemRecord& element : elements) {
        auto slot = std::ranges::find(e.model.sounds, std::uint32_t{element.sound});
        if (element.sound == 0 || slot == e.model.sounds.end()) continue;
        UsedStretch& used = by_slot[slot - e.model.sounds.begin()];
        used.sound = element.sound;
        used.begin = std::min(used.begin, std::uint32_t{element.begin_in_sound});
        used.end = std::max(used.end, std::uint32_t{element.end_in_sound});
    }
    Usage usage;
    std::array<std::uint16_t, max_sounds> ordinal{};
    for (std::size_t slot = 0; slot < max_sounds; ++slot) {
        if (!by_slot[slot].sound) continue;
        ordinal[slot] = static_cast<std::uint16_t>(usage.sounds.size());
        usage.sounds.push_back(by_slot[slot]);
    }
    for (const TrvElemRecord& element : elements) {
        auto slot = std::ranges::find(e.model.sounds, std::uint32_t{element.sound});
        bool known = element.sound != 0 && slot != e.model.sounds.end();
        usage.element_sound.push_back(known ? ordinal[slot - e.model.sounds.begin()] : 0xFFFF);
    }
    return usage;
}

// Copies `length` bytes in pieces of at most 768, counting progress in bytes.
template <class Read, class Write>
std::int32_t copy_in_pieces(std::uint64_t length, std::uint64_t& done, Read read, Write write) {
    // The first failing read or write ends the copy with its error. done is cumulative across
    // calls, so one progress bar covers all sounds.
    std::array<std::byte, copy_piece> piece;
    for (std::uint64_t left = length; left > 0;) {
        auto part = std::span(piece).first(std::min<std::uint64_t>(left, copy_piece));
        if (!read(part)) return err_disk_read;
        if (!write(part)) return err_disk_write;
        left -= part.size();
        done += part.size();
        advance_progress(static_cast<std::uint32_t>(done));
    }
    return ok;
}

// After opening the original wave file, it seeks forward from the current position by the
// stretch's first byte and copies its length. The handle is closed on every path once open.
std::int32_t copy_stretch(Stream& out, const UsedStretch& used, std::uint64_t& done) {
    TrvSoundRecord record = record_of(used.sound);
    StretchBytes bytes = stretch_bytes(used, record.format);
    platform::Handle in = trvOpenOrigWaveFile(&record, backup_read_buffer);
    if (!in) return err_disk_read;
    MmioStream source(in);
    std::int32_t result =
        platform::mmio::seek(in, static_cast<std::int64_t>(bytes.first), platform::mmio::Origin::Current) < 0
            ? err_disk_read
            : copy_in_pieces(
                  bytes.length, done, [&](std::span<std::byte> part) { return read_exactly(source, part); },
                  [&](std::span<const std::byte> part) { return out.write(part); });
    platform::mmio::close(in);
    return result;
}

// The header holds the sound count and total byte count. Each sound then gets its format, its byte
// length and its bytes, in usage order, so ordinals match positions.
std::int32_t write_sound_blocks(Stream& out, const Usage& usage) {
    std::uint64_t total = 0;
    for (const UsedStretch& used : usage.sounds) total += stretch_bytes(used, record_of(used.sound).format).length;
    if (!put<std::uint32_t>(out, static_cast<std::uint32_t>(usage.sounds.size())) ||
        !put<std::uint32_t>(out, static_cast<std::uint32_t>(total)))
        return err_disk_write;
    ProgressWindow progress(static_cast<std::uint32_t>(total), saving_caption);
    std::uint64_t done = 0;
    std::int32_t result = ok;
    for (const UsedStretch& used : usage.sounds) {
        TrvSoundRecord record = record_of(used.sound);
        TrvPcmFormat format = record.format;
        // The stored format is the one trvWaveFileFormat reports for the working file, starting
        // from the record's format.
        trvWaveFileFormat(record.working_path, &format);
        StretchBytes bytes = stretch_bytes(used, format);
        if (!out.write(std::as_bytes(std::span(&format, 1))) ||
            !put<std::uint32_t>(out, static_cast<std::uint32_t>(bytes.length))) {
            result = err_disk_write;
            break;
        }
        if ((result = copy_stretch(out, used, done)) != ok) break;
    }
    return result;
}

// Layout: magic, sound blocks, then version, work frequency, element count and each element's
// persistent bytes. The table is copied under element_mutex, so the slow writing works on a copy
// while the engine may change the table.
std::int32_t write_backup(Stream& out) {
    Engine& e = engine();
    std::vector<TrvElemRecord> elements;
    {
        std::lock_guard lock(e.model.element_mutex);
        platform::memory::Locked table{e.model.element_table};
        if (table) elements.assign(table.as<TrvElemRecord>(), table.as<TrvElemRecord>() + element_count(e));
    }
    Usage usage = find_usage(elements);
    if (!out.write(std::as_bytes(std::span(backup_magic)))) return err_disk_write;
    if (std::int32_t error = write_sound_blocks(out, usage)) return error;
    if (!put<std::uint32_t>(out, backup_version) || !put<std::uint32_t>(out, e.work.frequency) ||
        !put<std::uint32_t>(out, static_cast<std::uint32_t>(elements.size())))
        return err_disk_write;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Each element is rebased onto its stretch. For example, a stretch starting at 1000 ms
        // turns an element at 1500..2500 into 500..1500. Volume and pan times below the start
        // clamp to 0, and an unknown sound (0xFFFF) keeps its times.
        TrvElemRecord element = elements[i];
        std::uint16_t ordinal = usage.element_sound[i];
        std::uint32_t begin = ordinal < usage.sounds.size() ? usage.sounds[ordinal].begin : 0;
        element.sound_index = ordinal;
        element.begin_in_sound -= begin;
        element.end_in_sound -= begin;
        for (int point = 0; point < 2; ++point) {
            element.volume_time[point] = element.volume_time[point] - std::min(std::uint32_t{element.volume_time[point]}, begin);
            element.pan_time[point] = element.pan_time[point] - std::min(std::uint32_t{element.pan_time[point]}, begin);
        }
        if (!out.write(std::as_bytes(std::span(&element, 1)).first(persistent_element_bytes))) return err_disk_write;
    }
    return ok;
}

// A WAV file written while unpacking; deleted again unless the unpacking
// succeeds.
class UnpackedFiles {
public:
    // Every registered file is deleted unless keep was called, so any early return from
    // read_backup removes the partial WAV files.
    ~UnpackedFiles() {
        if (keep_) return;
        for (const fs::path& file : files_) platform::file_system::delete_file(file);
    }
    void add(fs::path file) { files_.push_back(std::move(file)); }
    void keep() { keep_ = true; }

private:
    std::vector<fs::path> files_;
    bool keep_ = false;
};

// Returns the first name from 0000.wav to 9999.wav that does not exist; fs::exists reports false
// on error, so such a name counts as free. It is empty when all are taken.
std::optional<fs::path> free_wav_name(const fs::path& folder) {
    std::error_code ec;
    for (int n = 0; n <= 9999; ++n) {
        char stem[16];
        std::snprintf(stem, sizeof stem, "%04i.wav", n);
        if (!fs::exists(folder / stem, ec)) return folder / stem;
    }
    return std::nullopt;
}

// Errors from creating the folder are ignored; writability is proved by making and deleting a
// temporary file instead.
bool folder_ready(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    auto probe = platform::file_system::make_temp_file(folder, "trv");
    if (!probe) return false;
    platform::file_system::delete_file(*probe);
    return true;
}

// finish runs even after a failed copy, but its failure is reported only when the copy succeeded,
// so the first error wins.
std::int32_t write_wav_block(Stream& in, const fs::path& file, const TrvPcmFormat& format, std::uint32_t length,
                             std::uint64_t& done) {
    auto writer = WaveWriter::create(file, format);
    if (!writer) return err_disk_write;
    std::int32_t result = copy_in_pieces(
        length, done, [&](std::span<std::byte> part) { return read_exactly(in, part); },
        [&](std::span<const std::byte> part) { return writer->write(part); });
    if (!writer->finish() && result == ok) result = err_disk_write;
    return result;
}

// More than max_sounds is rejected before anything is written. The folder is checked only before
// the first sound, so a count of 0 never creates it. Handles are pushed in archive order, which
// matches the stored ordinals.
std::int32_t unpack_sounds(Stream& in, std::uint32_t count, const fs::path& folder, UnpackedFiles& written,
                           std::vector<std::uint32_t>& handles) {
    if (count > max_sounds) return err_disk_read;
    std::uint64_t done = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i == 0 && !folder_ready(folder)) return err_sound_alias;
        auto file = free_wav_name(folder);
        if (!file) return err_sound_alias;
        TrvPcmFormat format;
        auto length = std::optional<std::uint32_t>{};
        if (!read_exactly(in, std::as_writable_bytes(std::span(&format, 1))) || !(length = get<std::uint32_t>(in)))
            return err_disk_read;
        // The file is registered for cleanup before writing starts, so a half-written file is
        // deleted too.
        written.add(*file);
        if (std::int32_t error = write_wav_block(in, *file, format, *length, done)) return error;
        std::uint32_t handle = 0;
        if (std::int32_t error = register_sound(file->c_str(), &handle, false, 0)) return error;
        handles.push_back(handle);
    }
    return ok;
}

// Records are read at the size their version stored, into a zeroed record, then converted from
// that version and from the archive's frequency to the current work frequency. Elements whose
// ordinal has no handle, including 0xFFFF, are skipped. One MixEdit covers all additions.
std::int32_t add_unpacked_elements(Stream& in, const std::vector<std::uint32_t>& handles) {
    auto version = get<std::uint32_t>(in);
    auto frequency = get<std::uint32_t>(in);
    auto count = get<std::uint32_t>(in);
    if (!version || !frequency || !count) return err_disk_read;
    std::size_t size = record_size(*version);
    snapshot::MixEdit edit(engine());
    for (std::uint32_t i = 0; i < *count; ++i) {
        TrvElemRecord record{};
        if (!read_exactly(in, std::as_writable_bytes(std::span(&record, 1)).first(size))) return err_disk_read;
        if (record.sound_index >= handles.size()) continue;
        fix_up_version(record, *version);
        fix_up_rate(record, *frequency, engine().work.frequency);
        record.sound = handles[record.sound_index];
        if (std::int32_t error = trvAddElemDirect(record)) return error;
    }
    return ok;
}

std::int32_t read_backup(Stream& in, const fs::path& folder) {
    std::array<char, 5> magic{};
    if (!read_exactly(in, std::as_writable_bytes(std::span(magic)))) return err_disk_read;
    if (magic != backup_magic) return err_format;
    auto count = get<std::uint32_t>(in);
    auto total = get<std::uint32_t>(in);
    if (!count || !total) return err_disk_read;
    // A total equal to the free space is refused too.
    if (*total >= platform::file_system::free_space(folder)) return err_disk_space;
    // The mix is cleared before unpacking and again on any failure, and written then deletes the
    // files, so no half-restored mix remains.
    trvClear();
    UnpackedFiles written;
    std::vector<std::uint32_t> handles;
    std::int32_t result = ok;
    {
        // The progress window covers only the sound copying and closes before the elements are
        // added.
        ProgressWindow progress(*total, unpacking_caption);
        result = unpack_sounds(in, *count, folder, written, handles);
    }
    if (result == ok) result = add_unpacked_elements(in, handles);
    if (result != ok) {
        trvClear();
        return result;
    }
    written.keep();
    return ok;
}

}  // namespace
}  // namespace trv

using namespace trv;

// Path mode writes through save_through_temporary_file; a null or empty name gives
// err_source_open, and an unknown mode gives err_invalid_path.
std::int32_t trvSaveBackup(std::uintptr_t destination, std::int32_t mode) {
    namespace mmio = platform::mmio;
    switch (mode) {
        case file_handle: {
            FileStream out(static_cast<platform::Handle>(destination));
            return write_backup(out);
        }
        case riff_handle: {
            MmioStream out(static_cast<platform::Handle>(destination));
            return write_backup(out);
        }
        case path: {
            const char* name = reinterpret_cast<const char*>(destination);
            if (!name || !*name) return err_source_open;
            return save_through_temporary_file(name, write_backup, err_source_open);
        }
    }
    return err_invalid_path;
}

// A target folder is required. Path mode opens the archive for reading and closes it afterwards; a
// null name or failed open gives err_source_open, and an unknown mode gives err_invalid_path.
std::int32_t trvDecompileBackup(std::uintptr_t source, std::int32_t mode, const char* target_folder) {
    namespace mmio = platform::mmio;
    if (!target_folder || !*target_folder) return err_invalid_path;
    fs::path folder(target_folder);
    switch (mode) {
        case file_handle: {
            FileStream in(static_cast<platform::Handle>(source));
            return read_backup(in, folder);
        }
        case riff_handle: {
            MmioStream in(static_cast<platform::Handle>(source));
            return read_backup(in, folder);
        }
        case path: {
            const char* name = reinterpret_cast<const char*>(source);
            mmio::Opened opened = name ? mmio::open(name, mmio::Mode::Read) : mmio::Opened{};
            if (!opened.handle) return err_source_open;
            MmioStream in(opened.handle);
            std::int32_t result = read_backup(in, folder);
            mmio::close(opened.handle);
            return result;
        }
    }
    return err_invalid_path;
}
