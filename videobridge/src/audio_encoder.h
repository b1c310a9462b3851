#pragma once

// Re-encodes an audio stream for a container that cannot carry its coding:
// decodes the source's packets, resamples to what the encoder takes and
// encodes frames of the encoder's size.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include "audio_decoder.h"

namespace trvavi {

// Receives each encoded packet, its times in the encoder's time base.
// Returns 0 to go on, else the operation's result code.
using PacketSink = std::function<std::int32_t(AVPacket& packet)>;

class AudioEncoder {
public:
    // Nothing, with `error` set, when the encoder or the source's decoder is
    // missing (trv_avi_not_possible) or does not start (trv_avi_conversion_failed).
    static std::optional<AudioEncoder> open(const AVStream& source, AVCodecID coding, const AVOutputFormat& container,
                                            std::int32_t& error);

    const AVCodecContext& context() const { return *codec_; }
    // Decodes a source packet, or at the end (null) everything still held,
    // and hands the packets encoded from it to the sink.
    std::int32_t feed(const AVPacket* packet, const PacketSink& sink);

private:
    struct FreeFifo {
        void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
    };
    AudioEncoder(CodecContextPtr codec, AudioDecoder decoder, AVAudioFifo* fifo, int frame_size);
    std::int32_t encode_frames(bool final, const PacketSink& sink);
    std::int32_t send(const AVFrame* frame, const PacketSink& sink);

    CodecContextPtr codec_;
    AudioDecoder decoder_;
    std::unique_ptr<AVAudioFifo, FreeFifo> fifo_;
    int frame_size_;
    std::int64_t next_pts_ = 0;
    FramePtr frame_ = make_frame();
    PacketPtr packet_ = make_packet();
};

}  // namespace trvavi
