#pragma once

// Codes a video stream again with the compressor the user chose: decodes the
// source's pictures, converts them to a pixel format the compressor takes
// and encodes them at the chosen key-frame distance, quality or data rate.

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "encoder.h"
#include "platform/ui_bridge.h"

namespace trvavi {

// The options the user chose for a video stream; the compressor is an
// FFmpeg encoder's name.
using VideoCoding = platform::ui::SaveStreamOptions;

class VideoEncoder final : public Encoder {
public:
    // Nothing, with `error` set, when the compressor or the source's decoder
    // is missing or the compressor does not take the pictures
    // (trv_avi_not_possible), or the decoder does not start (trv_avi_conversion_failed).
    static std::unique_ptr<VideoEncoder> open(const AVStream& source, const VideoCoding& coding,
                                              const AVOutputFormat& container, std::int32_t& error);

    const AVCodecContext& context() const override { return *encoder_; }
    std::int32_t feed(const AVPacket* packet, const PacketSink& sink) override;

private:
    struct FreeScaler {
        void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
    };
    VideoEncoder(CodecContextPtr decoder, CodecContextPtr encoder, AVRational source_time_base);
    std::int32_t encode_picture(const AVFrame& picture, const PacketSink& sink);

    CodecContextPtr decoder_;
    CodecContextPtr encoder_;
    AVRational source_time_base_;
    std::unique_ptr<SwsContext, FreeScaler> scaler_;
    std::int64_t last_pts_ = AV_NOPTS_VALUE;
    FramePtr decoded_ = make_frame();
    FramePtr converted_ = make_frame();
    PacketPtr packet_ = make_packet();
};

// The video compressors a container can hold, by name.
std::vector<platform::ui::Compressor> video_compressors(const AVOutputFormat& container);

}  // namespace trvavi
