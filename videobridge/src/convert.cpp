/*
 * Converts one audio stream of an input file into a PCM WAV file. writable_pcm checks and
 * completes the requested format. convert_stream opens a decoder that resamples to that format,
 * reads every packet of the file while decoding only the chosen stream's, and writes the samples
 * into a temporary file beside the destination. The temporary file replaces the destination only
 * after the decoder is flushed and the writer finishes; any earlier return leaves it to
 * PendingFile to delete.
 */
#include "convert.h"

#include <span>
#include <vector>

#include "audio_decoder.h"
#include "operation.h"
#include "output_file.h"
#include "trvavi32.h"
#include "wave_writer.h"

namespace trvavi {
namespace {

constexpr std::uint16_t format_tag_pcm = 1;
constexpr int max_channels = 8;
constexpr std::uint32_t max_rate = 768000;

// All three are interleaved formats; 8-bit samples are unsigned and wider ones signed.
AVSampleFormat sample_format_for(std::uint16_t bits) {
    switch (bits) {
        case 8: return AV_SAMPLE_FMT_U8;
        case 16: return AV_SAMPLE_FMT_S16;
        default: return AV_SAMPLE_FMT_S32;  // 24-bit samples are its upper three bytes
    }
}

// Interleaved samples as the WAV file stores them.
std::span<const std::uint8_t> as_stored(std::uint8_t* data, int samples, const TrvPcmFormat& format,
                                        std::vector<std::uint8_t>& packed) {
    const std::size_t values = static_cast<std::size_t>(samples) * format.channels;
    // 8, 16 and 32 bits go straight from the decoder's buffer; for example, 100 stereo 16-bit
    // samples are 400 bytes.
    if (format.bits_per_sample != 24) return {data, values * format.bits_per_sample / 8};
    packed.resize(values * 3);
    // For 24 bits, bytes 1 to 3 of each 4-byte value are kept. On a little-endian host these are
    // its top three bytes in order: 0x12345678, stored as 78 56 34 12, yields 56 34 12.
    for (std::size_t i = 0; i < values; ++i)
        for (std::size_t b = 0; b < 3; ++b) packed[i * 3 + b] = data[i * 4 + 1 + b];
    return packed;
}

}  // namespace

std::optional<TrvPcmFormat> writable_pcm(const TrvPcmFormat& requested) {
    const std::uint16_t bits = requested.bits_per_sample;
    if (requested.format_tag != format_tag_pcm || requested.channels < 1 || requested.channels > max_channels ||
        requested.samples_per_second < 1 || requested.samples_per_second > max_rate ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return std::nullopt;
    TrvPcmFormat format = requested;
    // For example, 2 channels of 16 bits at 44100 give a block_align of 4 and 176400 bytes a
    // second.
    format.block_align = static_cast<std::uint16_t>(format.channels * bits / 8);
    format.average_bytes_per_second = format.block_align * format.samples_per_second;
    return format;
}

std::int32_t convert_stream(InputFile& file, std::size_t stream, const TrvPcmFormat& format,
                            const std::filesystem::path& destination, TrvAviProgressProc progress) {
    const AudioTarget target{sample_format_for(format.bits_per_sample), format.channels,
                             static_cast<int>(format.samples_per_second)};
    std::int32_t error = trv_avi_ok;
    std::optional<AudioDecoder> decoder = AudioDecoder::open(file.stream(stream), target, error);
    if (!decoder) return error;
    std::optional<PendingFile> pending = PendingFile::beside(destination);
    if (!pending) return trv_avi_write_failed;
    std::optional<WaveWriter> writer = WaveWriter::create(pending->path(), format);
    PacketPtr packet = make_packet();
    if (!writer || !packet) return trv_avi_write_failed;

    std::vector<std::uint8_t> packed;
    // The target format is interleaved, so planes[0] holds every channel.
    const SampleSink write = [&](std::uint8_t* const* planes, int samples) {
        return writer->write(as_stored(planes[0], samples, format, packed)) ? trv_avi_ok : trv_avi_write_failed;
    };
    {
        ProgressReport report(progress, ProgressKind::converting);
        while (file.read(*packet)) {
            const bool ours = packet->stream_index == static_cast<int>(stream);
            // Taken before av_packet_unref clears the packet's timestamps.
            const std::int64_t time = file.time_of(*packet);
            // Packets of other streams are read only to move through the file.
            const std::int32_t result = ours ? decoder->decode(packet.get(), write) : trv_avi_ok;
            av_packet_unref(packet.get());
            if (result != trv_avi_ok) return result;
            // Cancelling stops reading, but the flush, finish and rename below still run.
            if (!report.advance(time, file.duration())) break;
        }
    }
    // A null packet flushes the samples the decoder still holds.
    if (std::int32_t result = decoder->decode(nullptr, write)) return result;
    if (!writer->finish()) return trv_avi_write_failed;
    // Only now is the destination replaced; on any earlier return, the PendingFile destructor
    // deletes the temporary file.
    return pending->commit() ? trv_avi_ok : trv_avi_write_failed;
}

}  // namespace trvavi
