/*
 * Turns sound files the engine refused into WAV working copies. register_copy_of extracts the
 * sound with trvExtractAudioFromAvi into a temporary file. place_beside_mix then moves it into the
 * mix folder under the first free or byte-identical NAME, NAME-2, ... name, and the copy is
 * registered with register_sound. copies_ maps each normalised source to its copy. made_ lists the
 * copies this object created; the destructor deletes them unless keep() cleared the list.
 */
#include "converted_sounds.h"

#include <fstream>
#include <string>

#include "mix_building.h"
#include "platform/file_system.h"
#include "session.h"
#include "temporary_file.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

namespace fs = std::filesystem;
namespace file_system = platform::file_system;

// Caps the name search at NAME-1000; past it place_beside_mix returns err_sound_alias.
constexpr int most_names = 1000;

bool same_bytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Differing sizes, or a size that could not be read, settle the answer without opening either
    // file.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    constexpr std::size_t piece_bytes = 1 << 16;
    std::string one(piece_bytes, '\0');
    std::string other(piece_bytes, '\0');
    while (first && second) {
        first.read(one.data(), piece_bytes);
        second.read(other.data(), piece_bytes);
        if (first.gcount() != second.gcount() || one.compare(0, static_cast<std::size_t>(first.gcount()), other, 0,
                                                             static_cast<std::size_t>(second.gcount())) != 0)
            return false;
    }
    return first.eof() && second.eof();
}

// A RIFF WAVE or an AIFF file the engine refused is damaged or hostile (its
// other codings the engine converts itself): FFmpeg would read it anyway.
bool is_wave_or_aiff(const fs::path& file) {
    std::string start(12, '\0');
    std::ifstream(file, std::ios::binary).read(start.data(), static_cast<std::streamsize>(start.size()));
    // The first 12 bytes decide: RIFF with WAVE at offset 8, or FORM at the start.
    return (start.starts_with("RIFF") && start.substr(8) == "WAVE") || start.starts_with("FORM");
}

// NAME.wav, NAME-2.wav, NAME-3.wav, ...
fs::path candidate(const fs::path& folder, const fs::path& source, int number) {
    const std::string suffix = number == 1 ? "" : "-" + std::to_string(number);
    return folder / (source.stem().string() + suffix + ".wav");
}

}  // namespace

ConvertedSounds::~ConvertedSounds() {
    for (const fs::path& copy : made_) file_system::delete_file(copy);
}

std::int32_t ConvertedSounds::place_beside_mix(const fs::path& source, const fs::path& extracted, fs::path& placed) {
    std::error_code ec;
    for (int number = 1; number <= most_names; ++number) {
        placed = candidate(folder_, source, number);
        // symlink_status makes a dangling link still count as an occupied name.
        if (fs::exists(fs::symlink_status(placed, ec))) {
            // A name already holding identical bytes is reused; it is not added to made_, so the
            // destructor leaves it.
            if (same_bytes(extracted, placed)) return 0;
            continue;
        }
        if (file_system::move_file(extracted, placed)) {
            made_.push_back(placed);
            return 0;
        }
        // A failed move with the name still free is a write failure; if the name appeared
        // meanwhile, the next number is tried.
        if (!fs::exists(fs::symlink_status(placed, ec))) return trv::err_disk_write;
    }
    return trv::err_sound_alias;
}

std::int32_t ConvertedSounds::register_copy_of(const fs::path& source, std::uint32_t& sound) {
    const fs::path absolute = fs::absolute(source).lexically_normal();
    // A source converted before is registered again through its existing copy, without extracting.
    if (auto known = copies_.find(absolute); known != copies_.end()) return register_sound(known->second, sound);
    if (!trvIsTrvAvi() || is_wave_or_aiff(source)) return trv::err_wave_format;
    auto extracted = TemporaryFile::make();
    if (!extracted) return trv::err_sound_alias;
    console_.detail("%s: extracting its sound into %s\n", source.c_str(), extracted->path().c_str());
    const std::int32_t code = trvExtractAudioFromAvi(source.c_str(), extracted->path().c_str(), 0, 0, nullptr);
    if (caught_signal()) return trv::err_cancelled;
    if (code) {
        console_.detail("%s: FFmpeg cannot decode it either: %s (code %d)\n", source.c_str(),
                        std::string(trv::error_text(code)).c_str(), code);
        // Read and format failures mean the source cannot be decoded and are reported as the
        // wave-format code; other codes pass through unchanged.
        const bool unreadable = code == trv::err_disk_read || code == trv::err_format;
        return unreadable ? trv::err_wave_format : code;
    }
    fs::path placed;
    if (std::int32_t code = place_beside_mix(source, extracted->path(), placed)) return code;
    copies_.emplace(absolute, placed);
    console_.note("kvmix: %s: through the working copy %s\n", source.c_str(), placed.c_str());
    return register_sound(placed, sound);
}

}  // namespace kvmix
