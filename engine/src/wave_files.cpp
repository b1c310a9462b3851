/*
 * Writes PCM WAV files and converts stereo PCM WAV sound to mono. WaveWriter wraps a buffered file
 * whose RIFF chunks are opened on create and sized on finish. It counts the data bytes so they
 * stay within 32 bits. TemporaryFile and save_through_temporary_file write into a new file beside
 * the target, which replaces the target only when every step succeeded. write_mono_average streams
 * the source's data chunk block by block through transform_frames into such a file.
 * trvWaveUniConvert handles a conversion here only when averages_to_mono accepts the formats and
 * passes every other conversion to the video bridge.
 */
#include "wave_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/file_system.h"
#include "progress_window.h"
#include "sample_arithmetic.h"
#include "sounds.h"
#include "streams.h"
#include "video_bridge.h"
#include "work_format.h"

namespace trv {
namespace {

namespace mmio = platform::mmio;

// Divides evenly by each stereo frame size write_mono_average accepts: 384 / 2 = 192 frames for
// 8-bit, / 4 = 96 for 16-bit, / 6 = 64 for 24-bit.
constexpr std::size_t mono_block_bytes = 384;

// Reads exactly out.size() bytes; false on a failed or short read.
bool read_block(platform::Handle file, std::span<std::byte> out) {
    // A read that stops at the end of the file returns fewer bytes than asked, so comparing with
    // the span size catches truncated data as well as errors.
    return mmio::read(file, out) == static_cast<std::int64_t>(out.size());
}

// Copies `frames` frames from `in` to `out` through a per-block transform
// that fills the output block and returns its size; one progress step per
// block. Returns 0, 11 or 8.
template <class Transform>
std::int32_t transform_frames(platform::Handle in, WaveWriter& out, std::uint64_t frames, std::size_t frame_bytes,
                              std::size_t block_frames, ProgressWindow& progress, Transform transform) {
    // The transform must never return more than block.size() bytes, since its output goes into
    // `converted`, which is only that large.
    std::vector<std::byte> block(block_frames * frame_bytes);
    std::vector<std::byte> converted(block.size());
    while (frames > 0) {
        // Only the last block can be short: 1000 frames at 96 per block give ten full blocks and
        // one of 40 frames.
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, block_frames));
        auto source = std::span(block).first(count * frame_bytes);
        if (!read_block(in, source)) return err_disk_read;
        // The size the transform returns picks the prefix of `converted` that is written.
        if (!out.write(std::span(converted).first(transform(source, converted.data())))) return err_disk_write;
        frames -= count;
        progress.step();
    }
    return ok;
}

}  // namespace

std::optional<WaveWriter> WaveWriter::create(const std::filesystem::path& path, const TrvPcmFormat& format,
                                             std::size_t buffer_size) {
    // When chunk setup fails, the MmioFile destructor closes the file on return.
    MmioFile file = MmioFile::open(path, mmio::Mode::Write, buffer_size);
    if (!file) return std::nullopt;
    platform::wave::PcmChunks chunks;
    if (!chunks.begin(file.get(), format)) return std::nullopt;
    return WaveWriter(std::move(file), chunks);
}

bool WaveWriter::write(std::span<const std::byte> bytes) {
    // Checked before writing, so a write that would take the 32-bit data chunk size past its
    // maximum writes nothing; data_bytes_ never exceeds that maximum, so the subtraction cannot
    // underflow.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() - data_bytes_) return false;
    if (mmio::write(file_.get(), bytes) != static_cast<std::int64_t>(bytes.size())) return false;
    data_bytes_ += static_cast<std::uint32_t>(bytes.size());
    return true;
}

bool WaveWriter::finish() {
    // The chunk sizes are written while the file is still open, and close runs even when that
    // failed, so the handle is always released.
    bool chunks_closed = chunks_.end(file_.get());
    return file_.close() && chunks_closed;
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        // The file this object held is deleted first; taking the path with keep() leaves `other`
        // empty, so its destructor deletes nothing.
        remove();
        path_ = other.keep();
    }
    return *this;
}

void TemporaryFile::remove() {
    // keep() empties path_ before deleting, so a later remove or the destructor does nothing; a
    // failed delete is ignored.
    if (!path_.empty()) platform::file_system::delete_file(keep());
}

std::optional<TemporaryFile> temporary_file_beside(const std::filesystem::path& target) {
    auto made = platform::file_system::make_temp_file_beside(target);
    if (!made) return std::nullopt;
    return TemporaryFile(*made);
}

std::int32_t save_through_temporary_file(const std::filesystem::path& target,
                                         const std::function<std::int32_t(Stream&)>& write,
                                         std::int32_t cannot_create) {
    auto temporary = temporary_file_beside(target);
    // An empty MmioFile stands for both a missing temporary file and one that could not be opened,
    // so both return cannot_create.
    MmioFile file = temporary ? MmioFile::open(temporary->path(), platform::mmio::Mode::Write) : MmioFile{};
    if (!file) return cannot_create;
    MmioStream out(file.get());
    std::int32_t result = write(out);
    // Closing flushes the buffer, so a failed close turns success into err_disk_write but keeps an
    // error `write` already returned.
    if (!file.close() && result == ok) result = err_disk_write;
    if (result == ok && !platform::file_system::replace_file(temporary->path(), target)) result = err_disk_write;
    // Once the temporary file has replaced the target, keep() stops the destructor deleting its
    // path; on any failure the destructor removes it and the target stays as it was.
    if (result == ok) temporary->keep();
    return result;
}

bool averages_to_mono(const TrvPcmFormat& source, const TrvPcmFormat& target) {
    std::uint16_t bits = source.bits_per_sample;
    // The source block align must be exactly two samples of the given width (4 for 16-bit), so
    // padded layouts are refused; AIFF sources never pass because their tag is not PCM.
    return source.format_tag == format_tag_pcm && target.format_tag == format_tag_pcm && source.channels == 2 &&
           target.channels == 1 && target.bits_per_sample == bits && (bits == 8 || bits == 16 || bits == 24) &&
           source.block_align == 2 * (bits / 8) && source.samples_per_second > 0;
}

// Precondition: averages_to_mono accepted probed.format, which guarantees a non-zero block align
// and a width of 1, 2 or 3 bytes.
std::int32_t write_mono_average(const std::filesystem::path& source, const WaveInfo& probed,
                                const std::filesystem::path& destination) {
    const std::size_t width = probed.format.bits_per_sample / 8;
    // A trailing partial frame is dropped: 1001 data bytes at align 4 give 250 frames.
    const std::uint64_t frames = probed.data_length / probed.format.block_align;
    MmioFile in = open_sample_data(source, SampleContainer::riff_wave);
    if (!in) return err_disk_read;
    auto temporary = temporary_file_beside(destination);
    if (!temporary) return err_disk_write;
    auto writer = WaveWriter::create(temporary->path(),
                                     pcm_format(1, probed.format.samples_per_second, probed.format.bits_per_sample));
    if (!writer) return err_disk_write;

    const std::size_t block_frames = mono_block_bytes / probed.format.block_align;
    // One progress step per block, rounded up: 1000 frames at 96 per block give 11 steps.
    ProgressWindow progress((frames + block_frames - 1) / block_frames, source);
    std::int32_t result = transform_frames(
        in.get(), *writer, frames, probed.format.block_align, block_frames, progress,
        [&](std::span<const std::byte> block, std::byte* out) {
            std::size_t count = block.size() / (2 * width);
            for (std::size_t i = 0; i < count; ++i) {
                const std::byte* frame = block.data() + 2 * width * i;
                if (width == 1) {
                    // 8-bit samples are unsigned bytes, averaged with truncation: 200 and 101 give
                    // 150.
                    out[i] = static_cast<std::byte>(
                        (std::to_integer<unsigned>(frame[0]) + std::to_integer<unsigned>(frame[1])) / 2);
                } else {
                    // Two samples of at most 24 bits each sum within 32 bits, so the sum cannot
                    // overflow before the shift halves it.
                    std::int32_t sum = read_little_endian(frame, width) + read_little_endian(frame + width, width);
                    write_little_endian(out + width * i, sum >> 1, width);
                }
            }
            // Each stereo frame becomes one sample, so the output is half the input size.
            return count * width;
        });
    // On any failure the temporary file is deleted by its destructor and the destination is left
    // untouched.
    if (result != ok) return result;
    if (!writer->finish() || !platform::file_system::replace_file(temporary->path(), destination))
        return err_disk_write;
    temporary->keep();
    return ok;
}

}  // namespace trv

using namespace trv;

std::int32_t trvWaveUniConvert(const char* source, const char* destination, const TrvPcmFormat* format) {
    // Null arguments are refused before any file is touched, and a file registered as a loaded
    // sound cannot be the source or the destination.
    if (!source || !destination || !format) return err_invalid_path;
    if (is_registered_file(source) || is_registered_file(destination)) return err_sound_in_use;
    WaveInfo probed = probe_pcm_or_aiff(source);
    // A zero data length means the probe found nothing usable, so such files, like every other
    // format pair, go to the video bridge.
    if (probed.data_length && averages_to_mono(probed.format, *format))
        return write_mono_average(source, probed, destination);
    return video::convert_audio(source, destination, *format);
}
