/*
 * Writes a PCM WAVE file in three steps. create writes the header with zero sizes, write appends
 * the sample bytes and counts them, and finish pads the data chunk, patches both sizes and closes
 * the file. write cannot follow finish, because finish releases the file.
 */
#include "wave_writer.h"

#include <array>
#include <limits>

#include "platform/wave_header.h"

namespace trvavi {
namespace {

namespace wave = platform::wave;

// Chunk sizes are 32 bits and the RIFF size counts 36 header bytes as well.
constexpr std::uint64_t max_data_bytes = std::numeric_limits<std::uint32_t>::max() - 36;

void put_u32(std::uint8_t* at, std::uint32_t value) {
    // Little-endian, as RIFF requires. Example: 300 becomes the bytes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool write_u32_at(std::FILE* file, long offset, std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    put_u32(bytes.data(), value);
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

std::optional<WaveWriter> WaveWriter::create(const std::filesystem::path& path, const TrvPcmFormat& format) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return std::nullopt;
    WaveWriter writer(file);
    const auto header = wave::pcm_header(format, 0);  // finish() fills in the sizes
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) return std::nullopt;
    return writer;
}

bool WaveWriter::write(std::span<const std::uint8_t> bytes) {
    // Bytes that would pass the 32-bit limit are refused whole, and the count grows only after a
    // complete write.
    if (data_bytes_ + bytes.size() > max_data_bytes) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return false;
    data_bytes_ += static_cast<std::uint32_t>(bytes.size());
    return true;
}

bool WaveWriter::finish() {
    std::FILE* file = file_.get();
    // Example: 5 data bytes get one pad byte. The RIFF size becomes 5 + 1 + 36 = 42, while the
    // data size stays 5.
    const bool padded = data_bytes_ % 2 == 0 || std::fputc(0, file) != EOF;  // chunks end on an even offset
    const bool sized = padded && write_u32_at(file, wave::riff_size_offset, data_bytes_ + data_bytes_ % 2 + 36) &&
                       write_u32_at(file, wave::data_size_offset, data_bytes_);
    // fclose runs even when padding or sizing failed, so the file is closed either way.
    return std::fclose(file_.release()) == 0 && sized;
}

}  // namespace trvavi
