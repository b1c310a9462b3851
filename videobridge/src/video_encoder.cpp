/*
 * Re-encodes a video stream with an FFmpeg encoder chosen by name. VideoEncoder::open finds the
 * encoder, opens a decoder for the source and tries the candidate pixel formats until the encoder
 * opens. feed then passes each decoded picture through a cached scaler to the encoder's size and
 * format, with timestamps kept rising. video_compressors lists the encoders offered to the user
 * for a container.
 */
#include "video_encoder.h"

#include <algorithm>
#include <string_view>

#include "trvavi32.h"

namespace trvavi {
namespace {

constexpr int worst_quantiser = 31;
constexpr int quality_scale = 10000;

// Quality 0..10000 as a fixed quantiser, 31 (coarsest) .. 1 (finest).
int quantiser_for(int quality) {
    // Example: quality 0 gives 31, 10000 gives 31 - 30 = 1, and 5000 gives 31 - 5000 * 30 / 10000
    // = 16. Out-of-range qualities are clamped first.
    return worst_quantiser - std::clamp(quality, 0, quality_scale) * (worst_quantiser - 1) / quality_scale;
}

AVRational frame_period(const AVStream& source) {
    // The average rate is preferred, then the stream's r_frame_rate. If neither is a valid rate,
    // the source time base is used. Example: 30000/1001 frames per second gives a period of
    // 1001/30000.
    const AVRational rate = source.avg_frame_rate.num > 0 ? source.avg_frame_rate : source.r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_inv_q(rate) : source.time_base;
}

// The pixel formats to try: the compressor's nearest to the source's, then
// its own first choice (some refuse a format they list, such as limited-range
// pictures for Motion JPEG).
std::vector<AVPixelFormat> pixel_formats_for(const AVCodec& codec, AVPixelFormat source) {
    // An encoder without a list is tried with the source's own format. A source with no known
    // format gets the encoder's first choice.
    if (!codec.pix_fmts) return {source};
    if (source == AV_PIX_FMT_NONE) return {codec.pix_fmts[0]};
    const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(codec.pix_fmts, source, 0, nullptr);
    // The first choice is never listed twice.
    if (best == AV_PIX_FMT_NONE || best == codec.pix_fmts[0]) return {codec.pix_fmts[0]};
    return {best, codec.pix_fmts[0]};
}

// Software video encoders only: the others need a graphics card's or a
// board's video unit (OpenMAX encoders carry no mark of that but their name).
bool usable(const AVCodec& codec) {
    constexpr int refused = AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID;
    return codec.type == AVMEDIA_TYPE_VIDEO && av_codec_is_encoder(&codec) && !(codec.capabilities & refused) &&
           !avcodec_get_hw_config(&codec, 0) && !std::string_view(codec.name).ends_with("_omx");
}

// A quality of 0 or more takes precedence and selects a fixed quantiser, as a lambda value. Only
// when it is negative does a positive data rate apply, converted from bytes to bits, so 125000
// bytes per second becomes 1,000,000 bit/s.
void apply(const VideoCoding& coding, AVCodecContext& context) {
    if (coding.key_frame_every > 0) context.gop_size = coding.key_frame_every;
    if (coding.quality >= 0) {
        context.flags |= AV_CODEC_FLAG_QSCALE;
        context.global_quality = FF_QP2LAMBDA * quantiser_for(coding.quality);
    } else if (coding.bytes_per_second > 0) {
        context.bit_rate = static_cast<std::int64_t>(coding.bytes_per_second) * 8;
    }
}

// The compressor opened for the source's pictures in that pixel format;
// nothing when it refuses them.
CodecContextPtr open_encoder(const AVCodec& codec, const AVStream& source, const VideoCoding& coding,
                             const AVOutputFormat& container, AVPixelFormat format) {
    CodecContextPtr encoder(avcodec_alloc_context3(&codec));
    if (!encoder) return nullptr;
    encoder->width = source.codecpar->width;
    encoder->height = source.codecpar->height;
    encoder->sample_aspect_ratio = source.codecpar->sample_aspect_ratio;
    encoder->pix_fmt = format;
    encoder->time_base = frame_period(source);
    encoder->framerate = av_inv_q(encoder->time_base);
    apply(coding, *encoder);
    // For containers that keep codec headers apart from the packets, the encoder is asked to put
    // its header in extradata, which add later copies into the stream's parameters.
    if (container.flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A size of zero or less is refused before the encoder is opened.
    if (encoder->width <= 0 || encoder->height <= 0 || avcodec_open2(encoder.get(), &codec, nullptr) < 0)
        return nullptr;
    return encoder;
}

}  // namespace

std::vector<platform::ui::Compressor> video_compressors(const AVOutputFormat& container) {
    std::vector<platform::ui::Compressor> found;
    void* position = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&position))
        if (usable(*codec) && avformat_query_codec(&container, codec->id, FF_COMPLIANCE_NORMAL) == 1)
            found.push_back({codec->name, codec->long_name ? codec->long_name : codec->name});
    // Sorted by encoder name so the list comes out in a stable order.
    std::ranges::sort(found, {}, &platform::ui::Compressor::name);
    return found;
}

std::unique_ptr<VideoEncoder> VideoEncoder::open(const AVStream& source, const VideoCoding& coding,
                                                 const AVOutputFormat& container, std::int32_t& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(coding.compressor.c_str());
    error = trv_avi_not_possible;
    if (!codec || !usable(*codec)) return nullptr;
    CodecContextPtr decoder = open_decoder(source, AVMEDIA_TYPE_VIDEO, error);
    if (!decoder) return nullptr;
    // The error is reset after the decoder opens, so a failure past this point reports
    // trv_avi_not_possible.
    error = trv_avi_not_possible;  // the compressor refuses this size, rate or format
    for (const AVPixelFormat format : pixel_formats_for(*codec, static_cast<AVPixelFormat>(source.codecpar->format)))
        if (CodecContextPtr encoder = open_encoder(*codec, source, coding, container, format)) {
            error = trv_avi_ok;
            return std::unique_ptr<VideoEncoder>(
                new VideoEncoder(std::move(decoder), std::move(encoder), source.time_base));
        }
    return nullptr;
}

VideoEncoder::VideoEncoder(CodecContextPtr decoder, CodecContextPtr encoder, AVRational source_time_base)
    : decoder_(std::move(decoder)), encoder_(std::move(encoder)), source_time_base_(source_time_base) {}

std::int32_t VideoEncoder::feed(const AVPacket* packet, const PacketSink& sink) {
    // A damaged packet is skipped, as the sound's decoder does.
    if (avcodec_send_packet(decoder_.get(), packet) < 0 && packet) return trv_avi_ok;
    while (avcodec_receive_frame(decoder_.get(), decoded_.get()) >= 0) {
        const std::int32_t result = encode_picture(*decoded_, sink);
        av_frame_unref(decoded_.get());
        if (result != trv_avi_ok) return result;
    }
    // For a real packet, feeding stops here. After the flush, a null frame drains the encoder too.
    return packet ? trv_avi_ok : encode(*encoder_, nullptr, *packet_, sink);
}

std::int32_t VideoEncoder::encode_picture(const AVFrame& picture, const PacketSink& sink) {
    // sws_getCachedContext reuses the old scaler when the sizes and formats match, and otherwise
    // frees it and returns a new one. It takes over the old pointer, so the pointer is released
    // first to avoid freeing it twice.
    scaler_.reset(sws_getCachedContext(scaler_.release(), picture.width, picture.height,
                                       static_cast<AVPixelFormat>(picture.format), encoder_->width, encoder_->height,
                                       encoder_->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) return trv_avi_conversion_failed;
    // A fresh buffer is allocated for each picture, so a packet the encoder still holds keeps its
    // own picture data.
    av_frame_unref(converted_.get());
    converted_->format = encoder_->pix_fmt;
    converted_->width = encoder_->width;
    converted_->height = encoder_->height;
    if (av_frame_get_buffer(converted_.get(), 0) < 0 ||
        sws_scale(scaler_.get(), picture.data, picture.linesize, 0, picture.height, converted_->data,
                  converted_->linesize) < 0)
        return trv_avi_conversion_failed;
    const bool first = last_pts_ == AV_NOPTS_VALUE;
    std::int64_t pts = picture.best_effort_timestamp;
    // A picture without a time follows the previous one by one tick, or starts at 0. Example:
    // source time base 1/90000, encoder 1/25 and a time of 3600 give 1.
    if (pts == AV_NOPTS_VALUE)
        pts = first ? 0 : last_pts_ + 1;
    else
        pts = av_rescale_q(pts, source_time_base_, encoder_->time_base);
    // Two pictures that meet in the compressor's time base keep their order.
    if (!first && pts <= last_pts_) pts = last_pts_ + 1;
    converted_->pts = last_pts_ = pts;
    // With AV_CODEC_FLAG_QSCALE set, the encoder takes each picture's quantiser from its quality
    // field.
    converted_->quality = encoder_->global_quality;  // what a fixed quantiser codes each picture at
    return encode(*encoder_, converted_.get(), *packet_, sink);
}

}  // namespace trvavi
