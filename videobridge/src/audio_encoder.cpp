/*
 * Builds a re-encoder for one audio stream. open picks an encoder context for the codec, retrying
 * with the encoder's own bit rate, then opens a decoder that converts straight to the encoder's
 * sample format, channel count and rate. feed passes each source packet through that decoder into
 * a sample FIFO and cuts the FIFO into frames of the encoder's frame size, stamping each with a
 * running sample count as pts. The last call, with a null packet, passes the null on to the
 * decoder, sends the partial frame left in the FIFO, and then flushes the encoder.
 */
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
    // Without a list, the encoder is taken to accept any rate. The list ends at 0, and a tie keeps
    // the earlier entry. For example, a list of 44100 and 48000 with 32000 wanted gives 44100,
    // which is 12100 away against 16000.
    if (!codec.supported_samplerates) return wanted;
    int best = codec.supported_samplerates[0];
    for (const int* rate = codec.supported_samplerates; *rate; ++rate)
        if (std::abs(*rate - wanted) < std::abs(best - wanted)) best = *rate;
    return best;
}

AVSampleFormat supported_format(const AVCodec& codec) {
    // The first format the encoder lists, or signed 16-bit when it lists none.
    return codec.sample_fmts ? codec.sample_fmts[0] : AV_SAMPLE_FMT_S16;
}

// The encoder opened for the source's sound at that bit rate (0: the
// encoder's own); nothing when it refuses.
CodecContextPtr open_encoder(const AVCodec& codec, const AVStream& source, const AVOutputFormat& container,
                             std::int64_t bit_rate) {
    CodecContextPtr context(avcodec_alloc_context3(&codec));
    if (!context) return nullptr;
    // More than two source channels become stereo, since the decoder is later opened for this
    // count: a 6-channel source gets 2, and 0 channels becomes 1.
    const int channels = std::clamp(source.codecpar->ch_layout.nb_channels, 1, 2);
    context->sample_fmt = supported_format(codec);
    context->sample_rate = supported_rate(codec, source.codecpar->sample_rate);
    av_channel_layout_default(&context->ch_layout, channels);
    context->bit_rate = bit_rate;
    // A time base of one sample lets pts count samples, which encode_frames relies on.
    context->time_base = AVRational{1, context->sample_rate};
    // Containers that keep codec headers globally need them in the encoder's extradata rather than
    // in packets.
    if (container.flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // On refusal, CodecContextPtr frees the context.
    if (avcodec_open2(context.get(), &codec, nullptr) < 0) return nullptr;
    return context;
}

}  // namespace

std::unique_ptr<AudioEncoder> AudioEncoder::open(const AVStream& source, AVCodecID coding,
                                                 const AVOutputFormat& container, std::int32_t& error) {
    const AVCodec* codec = avcodec_find_encoder(coding);
    if (!codec) {
        error = trv_avi_not_possible;
        return nullptr;
    }
    // Some encoders take no such rate for a low sample rate or one channel:
    // they get to choose their own.
    const std::int64_t asked = bits_per_second_per_channel * std::clamp(source.codecpar->ch_layout.nb_channels, 1, 2);
    // For example, a stereo source asks for 192000 bits per second and a mono one for 96000.
    CodecContextPtr context = open_encoder(*codec, source, container, asked);
    // A bit rate of 0 leaves the rate to the encoder.
    if (!context) context = open_encoder(*codec, source, container, 0);
    // Set before the checks below so that a refused encoder reports conversion failure.
    error = trv_avi_conversion_failed;
    if (!context) return nullptr;
    const int channels = context->ch_layout.nb_channels;

    // The decoder delivers exactly the encoder's format, channels and rate, so FIFO samples go to
    // the encoder unchanged.
    const AudioTarget target{context->sample_fmt, channels, context->sample_rate};
    std::optional<AudioDecoder> decoder = AudioDecoder::open(source, target, error);
    if (!decoder) return nullptr;
    // 1024 samples is only the starting capacity; av_audio_fifo_write grows it as needed.
    AVAudioFifo* fifo = av_audio_fifo_alloc(context->sample_fmt, channels, default_frame_size);
    error = fifo ? trv_avi_ok : trv_avi_conversion_failed;
    if (!fifo) return nullptr;
    // Encoders that take any frame size report 0 here; they get frames of 1024 samples.
    const int frame_size = context->frame_size > 0 ? context->frame_size : default_frame_size;
    return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(context), std::move(*decoder), fifo, frame_size));
}

AudioEncoder::AudioEncoder(CodecContextPtr codec, AudioDecoder decoder, AVAudioFifo* fifo, int frame_size)
    : codec_(std::move(codec)), decoder_(std::move(decoder)), fifo_(fifo), frame_size_(frame_size) {}

std::int32_t AudioEncoder::feed(const AVPacket* packet, const PacketSink& sink) {
    // Each decoded chunk goes into the FIFO, and a short write ends decoding with conversion
    // failure.
    const std::int32_t decoded = decoder_.decode(packet, [this](std::uint8_t* const* planes, int samples) {
        void* const* data = reinterpret_cast<void* const*>(planes);
        return av_audio_fifo_write(fifo_.get(), const_cast<void**>(data), samples) == samples
                   ? trv_avi_ok
                   : trv_avi_conversion_failed;
    });
    if (decoded != trv_avi_ok) return decoded;
    // Only a final call, with a null packet, sends a partial frame from the FIFO.
    if (std::int32_t result = encode_frames(packet == nullptr, sink)) return result;
    // After the last samples, a null frame makes the encoder give up the packets it still holds.
    return packet ? trv_avi_ok : encode(*codec_, nullptr, *packet_, sink);
}

std::int32_t AudioEncoder::encode_frames(bool final, const PacketSink& sink) {
    // Example with frame_size_ 1024 and 2500 samples held: two frames of 1024 leave 452, which
    // wait until the final call sends them as a short frame.
    while (av_audio_fifo_size(fifo_.get()) >= frame_size_ || (final && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int samples = std::min(av_audio_fifo_size(fifo_.get()), frame_size_);
        // av_frame_get_buffer needs a frame without buffers, so the previous frame's are released
        // first.
        av_frame_unref(frame_.get());
        frame_->nb_samples = samples;
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 ||
            av_frame_get_buffer(frame_.get(), 0) < 0 ||
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), samples) != samples)
            return trv_avi_conversion_failed;
        // For example, after two frames of 1024 samples the next frame starts at pts 2048.
        frame_->pts = next_pts_;
        next_pts_ += samples;
        if (std::int32_t result = encode(*codec_, frame_.get(), *packet_, sink)) return result;
    }
    return trv_avi_ok;
}

}  // namespace trvavi
