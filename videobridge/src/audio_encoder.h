#pragma once

// Re-encodes an audio stream for a container that cannot carry its coding:
// decodes the source's packets, resamples to what the encoder takes and
// encodes frames of the encoder's size.

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include "audio_decoder.h"
#include "encoder.h"

namespace trvavi {

class AudioEncoder final : public Encoder {
public:
    // Nothing, with `error` set, when the encoder or the source's decoder is
    // missing (trv_avi_not_possible) or does not start (trv_avi_conversion_failed).
    static std::unique_ptr<AudioEncoder> open(const AVStream& source, AVCodecID coding,
                                              const AVOutputFormat& container, std::int32_t& error);

    const AVCodecContext& context() const override { return *codec_; }
    std::int32_t feed(const AVPacket* packet, const PacketSink& sink) override;

private:
    struct FreeFifo {
        void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
    };
    AudioEncoder(CodecContextPtr codec, AudioDecoder decoder, AVAudioFifo* fifo, int frame_size);
    std::int32_t encode_frames(bool final, const PacketSink& sink);

    CodecContextPtr codec_;
    AudioDecoder decoder_;
    std::unique_ptr<AVAudioFifo, FreeFifo> fifo_;
    int frame_size_;
    std::int64_t next_pts_ = 0;
    FramePtr frame_ = make_frame();
    PacketPtr packet_ = make_packet();
};

}  // namespace trvavi
