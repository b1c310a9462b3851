/*
 * Decodes one audio stream with FFmpeg and turns its frames into the target's sample format,
 * channel count and rate through a libswresample context. That context is set up from the first
 * frame and rebuilt whenever a frame's format, rate or layout differs from the one it was made
 * for. decode feeds one packet, drains every frame the decoder then has and converts each one into
 * the sink. A null packet at the end flushes the decoder, then the samples the resampler still
 * holds. A nonzero code from the sink stops the decoding at once.
 */
#include "audio_decoder.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "trvavi32.h"

namespace trvavi {
namespace {

// A mono source goes to every output channel at full level, as the engine's
// own conversion does (the resampler would lower it by 3 dB).
bool copy_mono_to_all(SwrContext* resampler, int outputs) {
    // A one-column matrix of ones: every output channel takes the single input at gain 1.0, with a
    // stride of 1 between rows.
    const std::vector<double> matrix(static_cast<std::size_t>(outputs), 1.0);
    return swr_set_matrix(resampler, matrix.data(), 1) >= 0;
}

}  // namespace

std::optional<AudioDecoder> AudioDecoder::open(const AVStream& stream, const AudioTarget& target, std::int32_t& error) {
    CodecContextPtr context = open_decoder(stream, AVMEDIA_TYPE_AUDIO, error);
    if (!context) return std::nullopt;
    AudioDecoder decoder(std::move(context), target);
    // make_frame can fail; a decoder without its frame is reported as a failed conversion.
    if (decoder.frame_) return decoder;
    error = trv_avi_conversion_failed;
    return std::nullopt;
}

AudioDecoder::AudioDecoder(CodecContextPtr codec, const AudioTarget& target)
    : codec_(std::move(codec)), target_(target), frame_(make_frame()) {}

std::int32_t AudioDecoder::decode(const AVPacket* packet, const SampleSink& sink) {
    // A packet the decoder rejects is skipped without draining; for the null end packet a
    // rejection still falls through, so the frames it holds are drained.
    if (avcodec_send_packet(codec_.get(), packet) < 0 && packet) return trv_avi_ok;
    while (avcodec_receive_frame(codec_.get(), frame_.get()) >= 0) {
        std::int32_t result = convert(frame_.get(), sink);
        // Each frame is released after its conversion so frame_ can take the next one.
        av_frame_unref(frame_.get());
        if (result != trv_avi_ok) return result;
    }
    // At the end, the resampler's buffered samples go out through convert with no input; without a
    // resampler no frame ever came, so nothing is left.
    return packet || !resampler_ ? trv_avi_ok : convert(nullptr, sink);
}

bool AudioDecoder::prepare_resampler(const AVFrame& frame) {
    ChannelLayout layout = ChannelLayout::of(frame.ch_layout);
    // A frame like the last one reuses the resampler; a change of input mid-stream makes a new
    // one.
    if (resampler_ && frame.format == input_format_ && frame.sample_rate == input_rate_ && layout == input_layout_)
        return true;
    input_layout_ = std::move(layout);
    input_format_ = frame.format;
    input_rate_ = frame.sample_rate;
    const ChannelLayout output = ChannelLayout::with_channels(target_.channels);
    SwrContext* resampler = nullptr;
    // The resampler copies both layouts; it takes them through non-const pointers only.
    const int made = swr_alloc_set_opts2(&resampler, const_cast<AVChannelLayout*>(&output.get()), target_.format,
                                         target_.rate, const_cast<AVChannelLayout*>(&input_layout_.get()),
                                         static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    // Owned by resampler_ before any check, so the context is freed on every way out.
    resampler_.reset(resampler);
    if (made < 0) return false;
    // Only a mono input gets the matrix, and it must be set before swr_init.
    if (input_layout_.get().nb_channels == 1 && !copy_mono_to_all(resampler, target_.channels)) return false;
    return swr_init(resampler) >= 0;
}

std::int32_t AudioDecoder::convert(const AVFrame* frame, const SampleSink& sink) {
    if (frame && !prepare_resampler(*frame)) return trv_avi_conversion_failed;
    // The most output samples this input and what the resampler buffers can give; with a null
    // frame, only the buffered ones.
    const int capacity = swr_get_out_samples(resampler_.get(), frame ? frame->nb_samples : 0);
    if (capacity < 0) return trv_avi_conversion_failed;
    if (capacity == 0) return trv_avi_ok;
    int line_size = 0;
    // Alignment 1 packs the samples with no padding, e.g. 1024 stereo 16-bit samples need 4096
    // bytes.
    const int bytes = av_samples_get_buffer_size(&line_size, target_.channels, capacity, target_.format, 1);
    if (bytes < 0) return trv_avi_conversion_failed;
    buffer_.resize(static_cast<std::size_t>(bytes));
    // One pointer per channel; av_samples_fill_arrays sets as many of them as the format has
    // planes.
    planes_.assign(static_cast<std::size_t>(target_.channels), nullptr);
    av_samples_fill_arrays(planes_.data(), &line_size, buffer_.data(), target_.channels, capacity, target_.format, 1);
    const int converted = swr_convert(resampler_.get(), planes_.data(), capacity,
                                      frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                      frame ? frame->nb_samples : 0);
    if (converted < 0) return trv_avi_conversion_failed;
    // The sink is called only when samples came out.
    return converted > 0 ? sink(planes_.data(), converted) : trv_avi_ok;
}

}  // namespace trvavi
