/*
 * Reads a whole file into memory and accepts it as a Standard MIDI File only when it holds an MThd
 * header chunk of at least six bytes, directly followed by an MTrk chunk.
 */
#include "midi_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace trvavi {
namespace {

// 64 MiB; larger files are refused before any reading.
constexpr std::uintmax_t max_midi_bytes = 64u << 20;
constexpr std::size_t chunk_header_bytes = 8;
constexpr std::uint32_t min_header_length = 6;

std::uint32_t big_endian_u32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

bool is_standard_midi_file(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < chunk_header_bytes || std::memcmp(bytes.data(), "MThd", 4) != 0) return false;
    const std::uint32_t header_length = big_endian_u32(bytes.data() + 4);
    if (header_length < min_header_length) return false;
    // For example, a 6-byte header puts the track chunk at offset 14, so at least 22 bytes are
    // needed.
    const std::uint64_t track = chunk_header_bytes + std::uint64_t{header_length};
    return track + chunk_header_bytes <= bytes.size() && std::memcmp(bytes.data() + track, "MTrk", 4) == 0;
}

}  // namespace

std::optional<MidiFile> read_midi_file(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > max_midi_bytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    MidiFile midi{path.filename().string(), {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    // A file that could not be opened leaves the stream failed without end-of-file, and is
    // refused.
    if (!in.good() && !in.eof()) return std::nullopt;
    if (!is_standard_midi_file(midi.bytes)) return std::nullopt;
    return midi;
}

}  // namespace trvavi
