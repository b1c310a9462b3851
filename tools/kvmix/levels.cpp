/*
 * Reads a WAV file into memory, finds its PCM format and sample bytes by walking the RIFF chunks,
 * scales every 16- or 24-bit sample by a gain in dB with saturation when the gain is nonzero, and
 * measures the peak and clipped samples of the result. apply_gain_and_measure drives the path:
 * find_pcm_data yields the offsets, scale_and_measure rewrites the in-memory copy, and only the
 * sample bytes go back into the file, in place. describe_levels turns the measured Levels into
 * text.
 */
#include "levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>

namespace kvmix {
namespace {

struct PcmData {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::size_t offset = 0;  // of the samples in the file
    std::size_t bytes = 0;
};

// Builds a value from width bytes starting at at, least significant first: bytes 34 12 with width
// 2 give 0x1234. Width is at most 4, and at + width must lie within bytes.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The format and the place of the samples, walking the RIFF chunks.
std::optional<PcmData> find_pcm_data(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
    std::optional<PcmData> pcm;
    // Each chunk is an 8-byte header (a four-character id and a little-endian size) followed by
    // its body; the loop stops when no whole header remains.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string_view id = bytes.substr(at, 4);
        const std::size_t size = little_endian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        // A fmt chunk under 16 bytes, or one running past the end, is skipped like any other
        // chunk; a later fmt chunk replaces an earlier one.
        if (id == "fmt " && size >= 16 && body + size <= bytes.size()) {
            if (little_endian(bytes, body, 2) != 1) return std::nullopt;  // not PCM
            pcm = PcmData{static_cast<std::uint16_t>(little_endian(bytes, body + 2, 2)),
                          little_endian(bytes, body + 4, 4),
                          static_cast<std::uint16_t>(little_endian(bytes, body + 14, 2)), 0, 0};
        } else if (id == "data") {
            // Only the first data chunk counts, and it must come after a usable fmt chunk.
            if (!pcm || (pcm->bits != 16 && pcm->bits != 24) || pcm->channels == 0 || pcm->rate == 0)
                return std::nullopt;
            const std::size_t width = pcm->bits / 8u;
            pcm->offset = body;
            // A size that claims more than the file holds is cut to the file's end, then rounded
            // down to whole samples: 1001 bytes at 24 bits keep 999.
            pcm->bytes = std::min(size, bytes.size() - body) / width * width;
            return pcm;
        }
        // Bodies are padded to an even length, so a 7-byte chunk moves at on by 8 + 7 + 1.
        at = body + size + size % 2;
    }
    return std::nullopt;
}

std::int32_t read_sample(std::string_view bytes, std::size_t at, int width) {
    const std::uint32_t raw = little_endian(bytes, at, width);
    const int unused = 32 - 8 * width;
    // The left shift puts the sample's sign bit in bit 31, and the signed right shift copies it
    // back down: the 24-bit value 0xFFFFFE becomes -2.
    return static_cast<std::int32_t>(raw << unused) >> unused;  // sign-extended
}

void write_sample(std::string& bytes, std::size_t at, int width, std::int32_t sample) {
    const auto raw = static_cast<std::uint32_t>(sample);
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(raw >> (8 * i));
}

// Applies the gain to the samples in `bytes` and measures the result.
Levels scale_and_measure(std::string& bytes, const PcmData& pcm, double gain_db) {
    const int width = pcm.bits / 8;
    // 32767 for 16 bits, 8388607 for 24.
    const std::int32_t full_scale = (std::int32_t{1} << (pcm.bits - 1)) - 1;
    // The gain as an amplitude ratio: -20 dB gives 0.1, and +6 dB gives about 2.
    const double factor = std::pow(10.0, gain_db / 20);
    Levels levels;
    std::int32_t peak = 0;
    for (std::size_t at = pcm.offset, index = 0; at < pcm.offset + pcm.bytes; at += width, ++index) {
        std::int32_t sample = read_sample(bytes, at, width);
        if (gain_db != 0) {
            const double scaled = std::round(sample * factor);
            // Clamping before the cast keeps the value in range for write_sample: at 16 bits,
            // 30000 at +6 dB gives about 59850 and is stored as 32767.
            sample = static_cast<std::int32_t>(std::clamp(scaled, double(-full_scale - 1), double(full_scale)));
            write_sample(bytes, at, width, sample);
        }
        // Capping the magnitude keeps the lowest value (-32768 at 16 bits) from reading above 0
        // dBFS.
        peak = std::max(peak, std::min(std::abs(sample), full_scale));
        if (std::abs(sample) >= full_scale) {
            // index counts samples over all channels, so index / channels is the frame: sample
            // 88200 of a stereo file at 44100 Hz lies at 1000 ms.
            if (levels.clipped++ == 0)
                levels.first_clipped_ms = std::uint64_t{index / pcm.channels} * 1000 / pcm.rate;
        }
    }
    // 20·log10 of peak over full scale: 16384 of 32767 is about -6.0 dBFS.
    levels.peak_dbfs = peak == 0 ? -std::numeric_limits<double>::infinity()
                                 : 20 * std::log10(static_cast<double>(peak) / full_scale);
    return levels;
}

std::string clock_time(std::uint64_t ms) {
    const std::uint64_t minutes = ms / 60000;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return text;
}

}  // namespace

std::optional<Levels> apply_gain_and_measure(const std::filesystem::path& file, double gain_db) {
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto pcm = find_pcm_data(bytes);
    if (!pcm) return std::nullopt;
    const Levels levels = scale_and_measure(bytes, *pcm, gain_db);
    if (gain_db != 0) {
        // Opening for both reading and writing keeps the existing contents, so headers and other
        // chunks stay as they were.
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(pcm->offset));
        out.write(bytes.data() + pcm->offset, static_cast<std::streamsize>(pcm->bytes));
        out.flush();
        if (!out) return std::nullopt;
    }
    return levels;
}

std::string describe_levels(const Levels& levels, std::uint32_t start_ms) {
    char peak[48];
    if (std::isinf(levels.peak_dbfs))
        std::snprintf(peak, sizeof peak, "peak -inf dBFS\n");
    else
        std::snprintf(peak, sizeof peak, "peak %.1f dBFS\n", levels.peak_dbfs);
    std::string text = peak;
    if (levels.clipped > 0)
        text += "clipped: " + std::to_string(levels.clipped) + " samples, first at " +
                clock_time(start_ms + levels.first_clipped_ms) + "\n";
    return text;
}

}  // namespace kvmix
