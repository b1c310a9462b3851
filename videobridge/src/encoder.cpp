/*
 * Runs one send-and-receive round of an FFmpeg encoder.
 */
#include "encoder.h"

#include "trvavi32.h"

namespace trvavi {

std::int32_t encode(AVCodecContext& codec, const AVFrame* frame, AVPacket& packet, const PacketSink& sink) {
    if (avcodec_send_frame(&codec, frame) < 0) return trv_avi_conversion_failed;
    int received = 0;
    while ((received = avcodec_receive_packet(&codec, &packet)) >= 0) {
        std::int32_t result = sink(packet);
        // Emptied after the sink so the next receive can fill the same packet.
        av_packet_unref(&packet);
        if (result != trv_avi_ok) return result;
    }
    // EAGAIN means the encoder wants more input, and EOF that it is fully flushed; both are normal
    // ends.
    return received == AVERROR(EAGAIN) || received == AVERROR_EOF ? trv_avi_ok : trv_avi_conversion_failed;
}

}  // namespace trvavi
