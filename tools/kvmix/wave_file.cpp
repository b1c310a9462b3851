#include "wave_file.h"

#include <array>
#include <fstream>
#include <string_view>

namespace kvmix {
namespace {

constexpr std::uint32_t header_bytes = 44;
constexpr std::uint16_t pcm_format_tag = 1;

class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::ofstream& out) : out_(out) {}
    void text(std::string_view id) { out_.write(id.data(), static_cast<std::streamsize>(id.size())); }
    void u16(std::uint16_t value) { bytes(value, 2); }
    void u32(std::uint32_t value) { bytes(value, 4); }

private:
    void bytes(std::uint32_t value, int width) {
        std::array<char, 4> raw{};
        for (int i = 0; i < width; ++i) raw[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        out_.write(raw.data(), width);
    }
    std::ofstream& out_;
};

void write_header(LittleEndianWriter& w, std::uint32_t rate, std::uint16_t channels, std::uint32_t data_bytes) {
    const std::uint16_t block_align = static_cast<std::uint16_t>(channels * 2);
    w.text("RIFF");
    w.u32(header_bytes - 8 + data_bytes);
    w.text("WAVE");
    w.text("fmt ");
    w.u32(16);
    w.u16(pcm_format_tag);
    w.u16(channels);
    w.u32(rate);
    w.u32(rate * block_align);
    w.u16(block_align);
    w.u16(16);
    w.text("data");
    w.u32(data_bytes);
}

}  // namespace

bool write_wave(const std::filesystem::path& file, std::uint32_t rate, std::uint16_t channels,
                std::span<const std::int16_t> samples) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    LittleEndianWriter writer(out);
    write_header(writer, rate, channels, static_cast<std::uint32_t>(samples.size_bytes()));
    for (std::int16_t sample : samples) writer.u16(static_cast<std::uint16_t>(sample));
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace kvmix
