#pragma once

// Decodes one audio stream and resamples what it gives to a chosen sample
// format, channel count and rate.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "media.h"

namespace trvavi {

struct AudioTarget {
    AVSampleFormat format = AV_SAMPLE_FMT_S16;
    int channels = 2;
    int rate = 44100;
};

// Receives converted samples: one data pointer per plane (one for
// interleaved formats) and the number of samples per channel. Returns 0 to
// go on, else the operation's result code.
using SampleSink = std::function<std::int32_t(std::uint8_t* const* planes, int samples)>;

class AudioDecoder {
public:
    // Nothing, with `error` set, when no decoder knows the stream's coding
    // (trv_avi_not_possible) or the decoder cannot start (trv_avi_conversion_failed).
    static std::optional<AudioDecoder> open(const AVStream& stream, const AudioTarget& target, std::int32_t& error);

    // Decodes a packet of the stream, or at the end (null) what the decoder
    // still holds, and hands the converted samples to the sink. A damaged
    // packet is skipped. Returns 0, the sink's code, or
    // trv_avi_conversion_failed when the resampler fails.
    std::int32_t decode(const AVPacket* packet, const SampleSink& sink);

private:
    AudioDecoder(CodecContextPtr codec, const AudioTarget& target);
    std::int32_t convert(const AVFrame* frame, const SampleSink& sink);
    bool prepare_resampler(const AVFrame& frame);

    CodecContextPtr codec_;
    AudioTarget target_;
    FramePtr frame_;
    ResamplerPtr resampler_;
    // The input the resampler was set up for.
    int input_format_ = -1;
    int input_rate_ = 0;
    ChannelLayout input_layout_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t*> planes_;
};

}  // namespace trvavi
