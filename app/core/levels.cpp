/*
 * Applies an optional gain in place to a 16- or 24-bit PCM WAV file and measures its peak and its
 * full-scale samples. apply_gain_and_measure reads the file's first piece and passes it to
 * find_pcm_data, which locates the format and the data chunk. It then walks the samples piece by
 * piece: each piece is read, scaled and measured by scale_and_measure, and written back to the
 * same offset when the gain is not 0. A Scan carries the peak and the full-scale count across
 * pieces, and the first clipped time comes from the first piece that holds one. describe_levels
 * turns the result into text.
 */
#include "core/levels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <string_view>

namespace core {
namespace {

// The format read from the fmt chunk; offset and bytes stay 0 until the data chunk is found, and
// bytes is then trimmed to whole samples.
struct PcmData {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::size_t offset = 0;  // of the samples in the file
    std::size_t bytes = 0;
};

// The last byte is taken first and ends up on top: bytes 01 02 at width 2 give 0x0201.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The format and the place of the samples, walking the RIFF chunks in the
// first bytes of a file of `file_bytes`.
std::optional<PcmData> find_pcm_data(std::string_view bytes, std::size_t file_bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
    std::optional<PcmData> pcm;
    // Chunks follow from offset 12, each an id, a 4-byte size and a body; the walk stops once a
    // chunk header no longer fits in the bytes read.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string_view id = bytes.substr(at, 4);
        const std::size_t size = little_endian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        // A fmt chunk is used only when its body lies wholly inside the bytes read; a later fmt
        // chunk replaces an earlier one.
        if (id == "fmt " && size >= 16 && body + size <= bytes.size()) {
            // Format tag 1 is integer PCM; any other tag rejects the file.
            if (little_endian(bytes, body, 2) != 1) return std::nullopt;  // not PCM
            // Channels sit at body+2, the sample rate at body+4 and bits per sample at body+14, as
            // in the fmt chunk layout.
            pcm = PcmData{static_cast<std::uint16_t>(little_endian(bytes, body + 2, 2)),
                          little_endian(bytes, body + 4, 4),
                          static_cast<std::uint16_t>(little_endian(bytes, body + 14, 2)), 0, 0};
        } else if (id == "data") {
            // The data chunk counts only after a usable fmt chunk with a supported width.
            if (!pcm || (pcm->bits != 16 && pcm->bits != 24) || pcm->channels == 0 || pcm->rate == 0)
                return std::nullopt;
            const std::size_t width = pcm->bits / 8u;
            pcm->offset = body;
            // The size is capped by what the file holds after the header and rounded down to whole
            // samples: a 1001-byte chunk of 16-bit samples gives 1000 bytes.
            pcm->bytes = std::min(size, file_bytes - body) / width * width;
            return pcm;
        }
        // An odd-sized chunk has a pad byte, so size 7 moves the walk to body + 8.
        at = body + size + size % 2;
    }
    return std::nullopt;
}

// Whole samples of both widths: the file is read and written in pieces.
constexpr std::size_t piece_bytes = std::size_t{3} << 18;

// The largest positive sample: 32767 for width 2, 8388607 for width 3.
template <int width>
constexpr std::int32_t full_scale_of = (std::int32_t{1} << (8 * width - 1)) - 1;

// The sample at `at`, of a width known when compiling, so that the byte
// loops become single loads.
template <int width>
std::int32_t sample_at(const char* at) {
    std::uint32_t raw = 0;
    for (int i = 0; i < width; ++i) raw |= std::uint32_t{static_cast<std::uint8_t>(at[i])} << (8 * i);
    // The sign bit is shifted to bit 31 and the arithmetic shift back spreads it: FF FF FF at
    // width 3 becomes 0xFFFFFF00, then -1.
    return static_cast<std::int32_t>(raw << (32 - 8 * width)) >> (32 - 8 * width);  // sign-extended
}

template <int width>
void put_sample(char* at, std::int32_t sample) {
    const auto raw = static_cast<std::uint32_t>(sample);
    // Only the low `width` bytes are stored, so the caller clamps the value to the width's range
    // first.
    for (int i = 0; i < width; ++i) at[i] = static_cast<char>(raw >> (8 * i));
}

struct Scan {
    std::int32_t peak = 0;  // the largest magnitude, at most full scale
    std::uint64_t at_full_scale = 0;

    template <int width>
    void add(std::int32_t sample) {
        // The cap makes the most negative value (-32768 at 16 bits) count as full scale, just as
        // 32767 does.
        const std::int32_t magnitude = std::min(std::abs(sample), full_scale_of<width>);
        peak = std::max(peak, magnitude);
        at_full_scale += magnitude == full_scale_of<width>;
    }
    void add(const Scan& part) {
        peak = std::max(peak, part.peak);
        at_full_scale += part.at_full_scale;
    }
};

template <int width>
Scan scan_each(std::string_view bytes) {
    Scan scan;
    for (std::size_t at = 0; at < bytes.size(); at += width) scan.add<width>(sample_at<width>(&bytes[at]));
    return scan;
}

// 16-bit samples go in blocks of a fixed count copied into place, a loop
// the compiler turns into vector code.
Scan scan_16_bit(std::string_view bytes) {
    static_assert(std::endian::native == std::endian::little, "the samples are copied as they are stored");
    std::array<std::int16_t, 1024> block;
    Scan scan;
    std::size_t at = 0;
    // Whole 2048-byte blocks are scanned this way; the shorter tail goes through scan_each.
    for (; bytes.size() - at >= sizeof block; at += sizeof block) {
        std::memcpy(block.data(), &bytes[at], sizeof block);
        Scan part;
        for (std::int16_t sample : block) part.add<2>(sample);
        scan.add(part);
    }
    scan.add(scan_each<2>(bytes.substr(at)));
    return scan;
}

// Scales a piece of samples in place (unless the gain is 0) and adds it to
// the levels; `first_sample` counts the samples before the piece.
template <int width>
void scale_and_measure(std::span<char> piece, const PcmData& pcm, double gain_db, std::uint64_t first_sample,
                       Scan& total, Levels& levels) {
    if (gain_db != 0) {
        // Decibels become an amplitude factor: -6 dB gives about 0.501, +6 dB about 1.995.
        const double factor = std::pow(10.0, gain_db / 20);
        for (std::size_t at = 0; at < piece.size(); at += width) {
            // Rounded and clamped, so a 16-bit 30000 at +6 dB becomes 32767 instead of wrapping
            // around.
            const double scaled = std::round(sample_at<width>(&piece[at]) * factor);
            put_sample<width>(&piece[at], static_cast<std::int32_t>(std::clamp(
                                              scaled, double(-full_scale_of<width> - 1), double(full_scale_of<width>))));
        }
    }
    const std::string_view samples(piece.data(), piece.size());
    // The scaled samples are the ones measured.
    const Scan scan = width == 2 ? scan_16_bit(samples) : scan_each<width>(samples);
    // The search runs only when this piece holds a full-scale sample and no earlier piece did, so
    // the earliest one is kept; the scan guarantees a match before the piece ends.
    for (std::size_t at = 0; scan.at_full_scale > 0 && total.at_full_scale == 0; at += width) {
        if (std::abs(sample_at<width>(&piece[at])) >= full_scale_of<width>) {
            // Sample index to frame to ms: at 16-bit stereo and 44100 Hz, sample 88200 is frame
            // 44100, which is 1000 ms.
            levels.first_clipped_ms = (first_sample + at / width) / pcm.channels * 1000 / pcm.rate;
            break;
        }
    }
    // Added only after the search, whose test on total must see the earlier pieces alone.
    total.add(scan);
}

std::string clock_time(std::uint64_t ms) {
    // 125042 ms gives 2:05.042; minutes are never folded into hours.
    const std::uint64_t minutes = ms / 60000;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return text;
}

}  // namespace

std::optional<Levels> apply_gain_and_measure(const std::filesystem::path& file, double gain_db) {
    // Write access is requested only when there is a gain to apply, so measuring alone opens the
    // file read-only.
    std::fstream io(file, std::ios::binary | std::ios::in | (gain_db != 0 ? std::ios::out : std::ios::openmode{}));
    std::error_code error;
    const auto file_bytes = std::filesystem::file_size(file, error);
    if (!io || error) return std::nullopt;
    std::string piece(piece_bytes, '\0');
    io.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto pcm = find_pcm_data(std::string_view(piece.data(), static_cast<std::size_t>(io.gcount())), file_bytes);
    if (!pcm) return std::nullopt;
    // A file shorter than the first piece leaves the stream in a failed state, which would make
    // every later seek and read fail.
    io.clear();
    Levels levels;
    Scan total;
    const std::size_t width = pcm->bits / 8u;
    for (std::size_t done = 0; done < pcm->bytes;) {
        const std::size_t count = std::min(piece_bytes, pcm->bytes - done);
        const auto at = static_cast<std::streamoff>(pcm->offset + done);
        // Each piece is read at its own offset, so the one buffer serves the read and the
        // write-back to the same place.
        if (!io.seekg(at) || !io.read(piece.data(), static_cast<std::streamsize>(count))) return std::nullopt;
        const std::span<char> samples(piece.data(), count);
        // done / width is the index of the piece's first sample, counting the samples of all
        // channels.
        if (width == 2)
            scale_and_measure<2>(samples, *pcm, gain_db, done / width, total, levels);
        else
            scale_and_measure<3>(samples, *pcm, gain_db, done / width, total, levels);
        if (gain_db != 0 && (!io.seekp(at) || !io.write(piece.data(), static_cast<std::streamsize>(count))))
            return std::nullopt;
        done += count;
    }
    // A failed flush means the rewritten samples may not have reached the file, so no levels are
    // returned.
    if (!io.flush()) return std::nullopt;
    levels.clipped = total.at_full_scale;
    const double full_scale = width == 2 ? full_scale_of<2> : full_scale_of<3>;
    // A peak of 16384 in a 16-bit file gives about -6.0 dBFS; full scale gives 0.
    levels.peak_dbfs = total.peak == 0 ? -std::numeric_limits<double>::infinity()
                                       : 20 * std::log10(static_cast<double>(total.peak) / full_scale);
    return levels;
}

std::string describe_levels(const Levels& levels, std::uint32_t start_ms) {
    char peak[48];
    // Silence has a peak of -infinity, printed as -inf rather than through %.1f.
    if (std::isinf(levels.peak_dbfs))
        std::snprintf(peak, sizeof peak, "peak -inf dBFS\n");
    else
        std::snprintf(peak, sizeof peak, "peak %.1f dBFS\n", levels.peak_dbfs);
    std::string text = peak;
    // Its time adds the offset within the file to start_ms.
    if (levels.clipped > 0)
        text += "clipped: " + std::to_string(levels.clipped) + " samples, first at " +
                clock_time(start_ms + levels.first_clipped_ms) + "\n";
    return text;
}

}  // namespace core
