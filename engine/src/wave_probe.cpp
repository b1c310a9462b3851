/*
 * Probes RIFF WAVE and AIFF files for their format and sample data length, and opens a file
 * positioned at its first sample byte. read_container picks the probe from the form type in the
 * file's first twelve bytes. The WAVE probe walks chunks with the mmio descend and ascend calls.
 * The AIFF probe reads the big-endian chunk headers itself and turns the COMM chunk's
 * extended-float rate into an integer. MmioFile owns each handle and closes it when it goes, so
 * early returns release the file; the exported functions wrap the probe and the opener for C
 * callers.
 */
#include "wave_probe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "trvmix32.h"

namespace trv {
namespace {

namespace mmio = platform::mmio;

// little_endian32 and the raw copy into TrvPcmFormat take file bytes in host order, which matches
// the file only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "records are stored as little-endian bytes");

constexpr mmio::FourCC aiff_form = mmio::fourcc("AIFF");
constexpr mmio::FourCC aiff_common_chunk = mmio::fourcc("COMM");
constexpr mmio::FourCC aiff_sound_chunk = mmio::fourcc("SSND");
// The form header is a four-byte id, a four-byte size and a four-byte form type, so the first
// chunk starts at byte 12.
constexpr std::int64_t aiff_first_chunk = 12;
// COMM holds 2 bytes of channels, 4 of frame count, 2 of bits and 10 of extended-float rate: 18 in
// all.
constexpr std::uint32_t aiff_common_size = 18;
constexpr std::uint32_t aiff_sound_header_size = 8;  // offset and block size

std::uint64_t big_endian(std::span<const std::byte> bytes) {
    std::uint64_t value = 0;
    // Most significant byte first: bytes 0x01 0x02 give 258.
    for (std::byte b : bytes) value = value << 8 | std::to_integer<std::uint64_t>(b);
    return value;
}

std::uint32_t little_endian32(std::span<const std::byte, 4> bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

template <std::size_t N>
bool read_exactly(platform::Handle file, std::array<std::byte, N>& out) {
    return mmio::read(file, out) == static_cast<std::int64_t>(N);
}

// An 80-bit extended float stored big-endian, truncated to an integer; 0
// for values below 1, negative, or beyond 32 bits.
std::uint32_t extended_to_integer(std::span<const std::byte, 10> bytes) {
    constexpr int bias = 16383;
    constexpr int mantissa_bits = 63;
    auto sign_and_exponent = static_cast<unsigned>(big_endian(bytes.first<2>()));
    std::uint64_t mantissa = big_endian(bytes.subspan<2>());
    int exponent = static_cast<int>(sign_and_exponent & 0x7FFF);
    if (sign_and_exponent & 0x8000 || exponent < bias) return 0;
    // 44100 Hz is stored as exponent 16398 with mantissa 0xAC44 in its top 16 bits, so shift =
    // 16383 + 63 - 16398 = 48 and mantissa >> 48 = 44100.
    int shift = bias + mantissa_bits - exponent;  // value = mantissa >> shift
    // A shift of zero or less means the value is at least 2^63, beyond 32 bits.
    if (shift <= 0 || shift >= 64) return 0;
    std::uint64_t value = mantissa >> shift;
    return value > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(value);
}

struct AiffChunk {
    mmio::FourCC id = 0;
    std::uint32_t size = 0;
};

std::optional<AiffChunk> read_aiff_chunk_header(platform::Handle file) {
    std::array<std::byte, 8> header;
    if (!read_exactly(file, header)) return std::nullopt;
    // The id keeps the file's byte order to match the mmio::fourcc constants; the size is
    // big-endian, as AIFF stores it.
    return AiffChunk{little_endian32(std::span(header).first<4>()),
                     static_cast<std::uint32_t>(big_endian(std::span(header).subspan<4>()))};
}

bool skip_aiff_chunk(platform::Handle file, const AiffChunk& chunk) {
    // AIFF chunks are padded to an even length, so a chunk of size 17 is skipped by 18 bytes.
    std::int64_t padded = std::int64_t{chunk.size} + (chunk.size & 1);
    return mmio::seek(file, padded, mmio::Origin::Current) >= 0;
}

// Walks the chunks after the form header to the first with this id;
// positioned at its data.
std::optional<AiffChunk> find_aiff_chunk(platform::Handle file, mmio::FourCC id) {
    // Rewinding to the first chunk lets this be called from any file position.
    if (mmio::seek(file, aiff_first_chunk, mmio::Origin::Begin) < 0) return std::nullopt;
    while (auto chunk = read_aiff_chunk_header(file)) {
        if (chunk->id == id) return chunk;
        if (!skip_aiff_chunk(file, *chunk)) break;
    }
    return std::nullopt;
}

// The format of a COMM chunk: channels, frame count (skipped), bits and rate.
std::optional<TrvPcmFormat> read_aiff_common(platform::Handle file) {
    std::array<std::byte, aiff_common_size> common;
    if (!read_exactly(file, common)) return std::nullopt;
    auto bytes = std::span<const std::byte, aiff_common_size>(common);
    std::uint64_t channels = big_endian(bytes.first<2>());
    std::uint64_t bits = big_endian(bytes.subspan<6, 2>());
    std::uint32_t rate = extended_to_integer(bytes.subspan<8>());
    // Sixteen bits in stereo give a block align of 4 and 4 × 44100 = 176400 bytes per second.
    std::uint64_t block_align = bits / 8 * channels;
    std::uint64_t bytes_per_second = block_align * rate;
    // These limits keep the narrowing casts below lossless; channels and bits come from two-byte
    // fields and always fit.
    if (rate == 0 || block_align > std::numeric_limits<std::uint16_t>::max() ||
        bytes_per_second > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    // The AIFF tag later makes container_of open the file through the SSND chunk.
    return TrvPcmFormat{format_tag_aiff,
                        static_cast<std::uint16_t>(channels),
                        rate,
                        static_cast<std::uint32_t>(bytes_per_second),
                        static_cast<std::uint16_t>(block_align),
                        static_cast<std::uint16_t>(bits)};
}

// Reads the header of a sound chunk: the samples start `offset` bytes after
// it. Nothing when the header or the offset does not fit the chunk.
std::optional<std::uint32_t> read_aiff_sound_offset(platform::Handle file, const AiffChunk& sound) {
    std::array<std::byte, aiff_sound_header_size> header;
    if (sound.size < aiff_sound_header_size || !read_exactly(file, header)) return std::nullopt;
    auto offset = static_cast<std::uint32_t>(big_endian(std::span(header).first<4>()));
    // An offset of at most size - 8 keeps the length probe_aiff derives from underflowing.
    if (offset > sound.size - aiff_sound_header_size) return std::nullopt;
    return offset;
}

WaveInfo probe_aiff(platform::Handle file) {
    // The file size is taken first so that an SSND chunk running past the end can be refused.
    std::int64_t file_size = mmio::seek(file, 0, mmio::Origin::End);
    if (file_size < 0 || mmio::seek(file, aiff_first_chunk, mmio::Origin::Begin) < 0) return {};
    std::optional<TrvPcmFormat> format;
    while (auto chunk = read_aiff_chunk_header(file)) {
        if (chunk->id == aiff_common_chunk) {
            // Only the plain 18-byte COMM chunk is accepted; a longer one fails the probe.
            if (chunk->size != aiff_common_size) return {};
            format = read_aiff_common(file);
            if (!format) return {};
            // Reading the 18 bytes leaves the position at the next chunk header, since 18 is even
            // and needs no padding.
            continue;
        }
        if (chunk->id == aiff_sound_chunk) {
            std::int64_t end = mmio::position(file) + std::int64_t{chunk->size};
            // An SSND chunk before any COMM chunk has no format to go with, so the probe fails.
            if (!format || end > file_size) return {};
            auto offset = read_aiff_sound_offset(file, *chunk);
            if (!offset) return {};
            // A 1008-byte SSND chunk with offset 0 gives 1008 - 8 - 0 = 1000 bytes of samples.
            return {*format, static_cast<std::uint32_t>(chunk->size - aiff_sound_header_size - *offset)};
        }
        if (!skip_aiff_chunk(file, *chunk)) return {};
    }
    return {};
}

// The WAVE form, its format chunk and its data chunk; `pcm_only` applies the
// PCM rules (other tags give length 0, block align from the byte rate).
WaveInfo probe_riff_wave(platform::Handle file, bool pcm_only) {
    mmio::ChunkInfo riff{.fccType = wave_form};
    // The RIFF search starts at the current position, which read_container has rewound to 0.
    if (mmio::descend(file, riff, nullptr, mmio::Find::Riff) != mmio::Error::None) return {};
    mmio::ChunkInfo format_info{.ckid = format_chunk};
    // The fmt chunk must hold at least a whole TrvPcmFormat record; only that many bytes are read
    // and any extra is skipped by the later ascend.
    if (mmio::descend(file, format_info, &riff, mmio::Find::Chunk) != mmio::Error::None ||
        format_info.cksize < sizeof(TrvPcmFormat))
        return {};
    std::array<std::byte, sizeof(TrvPcmFormat)> raw;
    if (!read_exactly(file, raw)) return {};
    WaveInfo info;
    std::memcpy(&info.format, raw.data(), raw.size());
    if (pcm_only) {
        // A zero rate returns before the division below.
        if (info.format.format_tag != format_tag_pcm || info.format.samples_per_second == 0) return info;
        // The stored block align is replaced by one derived from the byte rate: 176400 / 44100 =
        // 4.
        auto block_align = info.format.average_bytes_per_second / info.format.samples_per_second;
        info.format.block_align = static_cast<std::uint16_t>(std::min<std::uint32_t>(block_align, 0xFFFF));
    }
    mmio::ChunkInfo data{.ckid = data_chunk};
    // Ascending past the rest of the fmt chunk lets the data chunk be searched for within the RIFF
    // form.
    if (mmio::ascend(file, format_info) != mmio::Error::None ||
        mmio::descend(file, data, &riff, mmio::Find::Chunk) != mmio::Error::None)
        return info;  // also when the data runs past the end of the file
    info.data_length = data.cksize;
    return info;
}

enum class Container { wave, aiff, other };

Container read_container(platform::Handle file) {
    std::array<std::byte, 12> header;
    if (!read_exactly(file, header)) return Container::other;
    // Only the form type at byte 8 decides; the four-byte id at the start is not examined.
    mmio::FourCC form = little_endian32(std::span(header).subspan<8, 4>());
    // probe_riff_wave needs the RIFF search to start at byte 0; a failed rewind counts as an
    // unknown file.
    if (form == wave_form) return mmio::seek(file, 0, mmio::Origin::Begin) == 0 ? Container::wave : Container::other;
    return form == aiff_form ? Container::aiff : Container::other;
}

}  // namespace

MmioFile& MmioFile::operator=(MmioFile&& other) noexcept {
    if (this != &other) {
        // The handle this object held is closed before taking the other's, and `other` is left
        // empty.
        close();
        handle_ = other.release();
    }
    return *this;
}

MmioFile MmioFile::open(const std::filesystem::path& path, mmio::Mode mode, std::size_t buffer_size) {
    // Requested buffers larger than mmio::max_buffer_size are clamped to it.
    return MmioFile{mmio::open(path, mode, std::min(buffer_size, mmio::max_buffer_size)).handle};
}

bool MmioFile::close() {
    if (!handle_) return true;
    // Releasing first leaves the object empty even when close fails; an empty object counts as
    // closed.
    return mmio::close(release()) == mmio::Error::None;
}

WaveInfo probe_pcm_or_aiff(const std::filesystem::path& path) {
    MmioFile file = MmioFile::open(path, mmio::Mode::Read);
    if (!file) return {};
    switch (read_container(file.get())) {
        case Container::wave: return probe_riff_wave(file.get(), true);
        case Container::aiff: return probe_aiff(file.get());
        case Container::other: break;
    }
    return {};
}

WaveInfo probe_any_wave(const std::filesystem::path& path) {
    MmioFile file = MmioFile::open(path, mmio::Mode::Read);
    if (!file || read_container(file.get()) != Container::wave) return {};
    return probe_riff_wave(file.get(), false);
}

WaveInfo probe_k4c_pair(const std::filesystem::path& path) {
    std::error_code error;
    std::uint64_t size = std::filesystem::file_size(path, error);
    if (error || size < k4c_header_bytes) return {};
    // Only whole frames count: a 1045-byte file gives (1045 - 44) / 8 = 125 frames, 1000 bytes; a
    // file of exactly 44 bytes gives 0.
    std::uint64_t frames_bytes = (size - k4c_header_bytes) / k4c_frame_bytes * k4c_frame_bytes;
    constexpr TrvPcmFormat pair_format{format_tag_pcm, 2, 44100, 176400, 4, 16};
    // The clamp keeps the length within 32 bits and a whole multiple of the frame size.
    return {pair_format, static_cast<std::uint32_t>(std::min<std::uint64_t>(frames_bytes, 0xFFFFFFF8))};
}

SampleContainer container_of(std::uint16_t format_tag) {
    switch (format_tag) {
        case format_tag_pcm:
        // K4C and any unknown tag fall to raw: the file is returned at byte 0 with no seek.
        case format_tag_float: return SampleContainer::riff_wave;
        case format_tag_aiff: return SampleContainer::aiff;
        default: return SampleContainer::raw;
    }
}

MmioFile open_sample_data(const std::filesystem::path& path, SampleContainer container, std::size_t buffer_size) {
    MmioFile file = MmioFile::open(path, mmio::Mode::Read, buffer_size);
    if (!file) return {};
    if (container == SampleContainer::riff_wave) {
        mmio::ChunkInfo riff{.fccType = wave_form};
        mmio::ChunkInfo data{.ckid = data_chunk};
        // The second descend leaves the position at the data chunk's first byte.
        if (mmio::descend(file.get(), riff, nullptr, mmio::Find::Riff) != mmio::Error::None ||
            mmio::descend(file.get(), data, &riff, mmio::Find::Chunk) != mmio::Error::None)
            return {};
    } else if (container == SampleContainer::aiff) {
        auto sound = find_aiff_chunk(file.get(), aiff_sound_chunk);
        auto offset = sound ? read_aiff_sound_offset(file.get(), *sound) : std::nullopt;
        // After the eight-byte sound header the samples start `offset` bytes further on.
        if (!offset || mmio::seek(file.get(), std::int64_t{*offset}, mmio::Origin::Current) < 0) return {};
    }
    return file;
}

}  // namespace trv

using namespace trv;

std::uint32_t trvWaveFileFormat(const char* path, TrvPcmFormat* format) {
    // A null path gives a zeroed format and length 0; the format is written even when the file is
    // unusable.
    WaveInfo info = path ? probe_pcm_or_aiff(path) : WaveInfo{};
    if (format) *format = info.format;
    return info.data_length;
}

std::uint32_t trvOpenOrigWaveFile(const TrvSoundRecord* sound, std::uint32_t buffer_size) {
    if (!sound) return 0;
    const std::uint32_t data_length = sound->data_length;
    // A non-zero request is capped at the data length, so 4096 for 1000 data bytes gives a
    // 1000-byte buffer; 0 picks the default.
    const std::size_t buffer = buffer_size ? std::min(data_length, buffer_size) : platform::mmio::default_buffer_size;
    // strnlen stops at the end of the fixed array, so a path that fills it without a terminator is
    // still read safely.
    std::string path(sound->working_path, strnlen(sound->working_path, sizeof sound->working_path));
    // The caller gets the raw handle and must close it; 0 means the file or its sample data could
    // not be opened.
    return open_sample_data(path, container_of(sound->format.format_tag), buffer).release();
}
