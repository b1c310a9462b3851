#pragma once

// Reading sound files: the format probes for RIFF WAVE and AIFF files and
// the opening of a file's sample data.

#include <cstdint>
#include <filesystem>
#include <utility>

#include "platform/handles.h"
#include "platform/mmio.h"
#include "trv_records.h"

namespace trv {

inline constexpr std::uint16_t format_tag_pcm = 1;
inline constexpr std::uint16_t format_tag_float = 3;
inline constexpr std::uint16_t format_tag_aiff = 0x5000;
inline constexpr std::uint16_t format_tag_k4c = 0x5001;

// A four-channel K4C file: a 44-byte header, then frames of four 16-bit
// channels at 44100 Hz, taken as two stereo pairs.
inline constexpr std::uint64_t k4c_header_bytes = 44;
inline constexpr std::size_t k4c_frame_bytes = 8;
inline constexpr std::size_t k4c_pair_bytes = 4;

inline constexpr platform::mmio::FourCC wave_form = platform::mmio::fourcc("WAVE");
inline constexpr platform::mmio::FourCC format_chunk = platform::mmio::fourcc("fmt ");
inline constexpr platform::mmio::FourCC data_chunk = platform::mmio::fourcc("data");

// An open buffered file, closed when the object goes.
class MmioFile {
public:
    MmioFile() = default;
    explicit MmioFile(platform::Handle handle) : handle_(handle) {}
    ~MmioFile() { close(); }
    MmioFile(MmioFile&& other) noexcept : handle_(other.release()) {}
    MmioFile& operator=(MmioFile&& other) noexcept;
    MmioFile(const MmioFile&) = delete;
    MmioFile& operator=(const MmioFile&) = delete;

    static MmioFile open(const std::filesystem::path& path, platform::mmio::Mode mode,
                         std::size_t buffer_size = platform::mmio::default_buffer_size);

    explicit operator bool() const { return handle_ != 0; }
    platform::Handle get() const { return handle_; }
    platform::Handle release() { return std::exchange(handle_, 0); }
    // Closes now; false when a write could not be completed.
    bool close();

private:
    platform::Handle handle_ = 0;
};

// A probed format and the length of the sample data in bytes; a length of 0
// means the file is not usable.
struct WaveInfo {
    TrvPcmFormat format{};
    std::uint32_t data_length = 0;
};

// A PCM WAV file (block align taken as average bytes per second / rate) or
// an AIFF file (format tag 0x5000). Other WAV format tags give length 0 with
// the format filled in; so does sample data that runs past the end of the
// file.
WaveInfo probe_pcm_or_aiff(const std::filesystem::path& path);

// Any RIFF WAVE file, whatever its format tag, with the format as stored.
WaveInfo probe_any_wave(const std::filesystem::path& path);

// One stereo pair of a K4C file: 16-bit stereo at 44100 Hz, the data length
// being the whole frames after the header; length 0 when the file cannot be
// examined or holds no frame.
WaveInfo probe_k4c_pair(const std::filesystem::path& path);

enum class SampleContainer { riff_wave, aiff, raw };
SampleContainer container_of(std::uint16_t format_tag);

// Opens a file positioned at its first sample byte; an empty object when the
// file cannot be opened or its sample data cannot be found.
MmioFile open_sample_data(const std::filesystem::path& path, SampleContainer container,
                          std::size_t buffer_size = platform::mmio::default_buffer_size);

}  // namespace trv
