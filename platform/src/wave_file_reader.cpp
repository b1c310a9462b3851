/*
 * Opens a RIFF WAVE file through the mmio layer and leaves it positioned at the start of its data
 * chunk. The format chunk is read into a PcmFormat. WavFile owns the handle, so any failed step
 * closes the file when the partly built result is dropped.
 */
#include "wave_file_reader.h"

#include <span>

namespace platform::detail {

std::optional<WavFile> open_wav(const std::filesystem::path& path, std::size_t buffer_size) {
    auto opened = mmio::open(path, mmio::Mode::Read, buffer_size);
    if (opened.error != mmio::Error::None) return std::nullopt;
    // From here the handle is owned by wav.file, and returning nullopt closes it.
    WavFile wav{MmioFile(opened.handle), {}, {}};
    const Handle h = wav.file.get();
    mmio::ChunkInfo riff{.fccType = mmio::fourcc("WAVE")}, format{.ckid = mmio::fourcc("fmt ")};
    wav.data.ckid = mmio::fourcc("data");
    // The steps short-circuit in order. The format chunk must hold at least a PcmFormat and only
    // that much is read; ascend skips any longer tail before the data chunk is found.
    const bool found = mmio::descend(h, riff, nullptr, mmio::Find::Riff) == mmio::Error::None &&
                       mmio::descend(h, format, &riff, mmio::Find::Chunk) == mmio::Error::None &&
                       format.cksize >= sizeof(devices::PcmFormat) &&
                       mmio::read(h, std::as_writable_bytes(std::span(&wav.format, 1))) == sizeof(devices::PcmFormat) &&
                       mmio::ascend(h, format) == mmio::Error::None &&
                       mmio::descend(h, wav.data, &riff, mmio::Find::Chunk) == mmio::Error::None;
    if (!found) return std::nullopt;
    return wav;
}

}  // namespace platform::detail
