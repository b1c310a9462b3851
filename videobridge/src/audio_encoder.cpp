#include "audio_encoder.h"

#include <algorithm>
#include <cstdlib>

#include "trvavi32.h"

namespace trvavi {
namespace {

constexpr std::int64_t bits_per_second_per_channel = 96000;
constexpr int default_frame_size = 1024;

// The source's rate when the encoder takes it, else the nearest it takes.
int supported_rate(const AVCodec& codec, int wanted) {
    if (!codec.supported_samplerates) return wanted;
    int best = codec.supported_samplerates[0];
    for (const int* rate = codec.supported_samplerates; *rate; ++rate)
        if (std::abs(*rate - wanted) < std::abs(best - wanted)) best = *rate;
    return best;
}

AVSampleFormat supported_format(const AVCodec& codec) {
    return codec.sample_fmts ? codec.sample_fmts[0] : AV_SAMPLE_FMT_S16;
}

}  // namespace

std::optional<AudioEncoder> AudioEncoder::open(const AVStream& source, AVCodecID coding,
                                               const AVOutputFormat& container, std::int32_t& error) {
    const AVCodec* codec = avcodec_find_encoder(coding);
    if (!codec) {
        error = trv_avi_not_possible;
        return std::nullopt;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    error = trv_avi_conversion_failed;
    if (!context) return std::nullopt;
    const int channels = std::clamp(source.codecpar->ch_layout.nb_channels, 1, 2);
    context->sample_fmt = supported_format(*codec);
    context->sample_rate = supported_rate(*codec, source.codecpar->sample_rate);
    av_channel_layout_default(&context->ch_layout, channels);
    context->bit_rate = bits_per_second_per_channel * channels;
    context->time_base = AVRational{1, context->sample_rate};
    if (container.flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return std::nullopt;

    const AudioTarget target{context->sample_fmt, channels, context->sample_rate};
    std::optional<AudioDecoder> decoder = AudioDecoder::open(source, target, error);
    if (!decoder) return std::nullopt;
    AVAudioFifo* fifo = av_audio_fifo_alloc(context->sample_fmt, channels, default_frame_size);
    error = fifo ? trv_avi_ok : trv_avi_conversion_failed;
    if (!fifo) return std::nullopt;
    const int frame_size = context->frame_size > 0 ? context->frame_size : default_frame_size;
    return AudioEncoder(std::move(context), std::move(*decoder), fifo, frame_size);
}

AudioEncoder::AudioEncoder(CodecContextPtr codec, AudioDecoder decoder, AVAudioFifo* fifo, int frame_size)
    : codec_(std::move(codec)), decoder_(std::move(decoder)), fifo_(fifo), frame_size_(frame_size) {}

std::int32_t AudioEncoder::feed(const AVPacket* packet, const PacketSink& sink) {
    const std::int32_t decoded = decoder_.decode(packet, [this](std::uint8_t* const* planes, int samples) {
        void* const* data = reinterpret_cast<void* const*>(planes);
        return av_audio_fifo_write(fifo_.get(), const_cast<void**>(data), samples) == samples
                   ? trv_avi_ok
                   : trv_avi_conversion_failed;
    });
    if (decoded != trv_avi_ok) return decoded;
    if (std::int32_t result = encode_frames(packet == nullptr, sink)) return result;
    return packet ? trv_avi_ok : send(nullptr, sink);
}

std::int32_t AudioEncoder::encode_frames(bool final, const PacketSink& sink) {
    while (av_audio_fifo_size(fifo_.get()) >= frame_size_ || (final && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int samples = std::min(av_audio_fifo_size(fifo_.get()), frame_size_);
        av_frame_unref(frame_.get());
        frame_->nb_samples = samples;
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 ||
            av_frame_get_buffer(frame_.get(), 0) < 0 ||
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), samples) != samples)
            return trv_avi_conversion_failed;
        frame_->pts = next_pts_;
        next_pts_ += samples;
        if (std::int32_t result = send(frame_.get(), sink)) return result;
    }
    return trv_avi_ok;
}

std::int32_t AudioEncoder::send(const AVFrame* frame, const PacketSink& sink) {
    if (avcodec_send_frame(codec_.get(), frame) < 0) return trv_avi_conversion_failed;
    int received = 0;
    while ((received = avcodec_receive_packet(codec_.get(), packet_.get())) >= 0) {
        std::int32_t result = sink(*packet_);
        av_packet_unref(packet_.get());
        if (result != trv_avi_ok) return result;
    }
    return received == AVERROR(EAGAIN) || received == AVERROR_EOF ? trv_avi_ok : trv_avi_conversion_failed;
}

}  // namespace trvavi
