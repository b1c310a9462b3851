/*
 * Wraps FFmpeg's demuxing and decoding setup. InputFile opens only local files, with logging
 * silenced, probes their streams, and reads packets whose times it gives in microseconds.
 * open_decoder builds an opened decoder for one stream. ChannelLayout owns an AVChannelLayout and
 * can only be moved. kind_of sorts streams, telling MIDI attachments apart by their mimetype tag.
 */
#include "media.h"

#include <mutex>
#include <string_view>

#include "trvavi32.h"

namespace trvavi {
namespace {

bool is_midi_attachment(const AVStream& stream) {
    const AVDictionaryEntry* mime = av_dict_get(stream.metadata, "mimetype", nullptr, 0);
    if (!mime) return false;
    const std::string_view type(mime->value);
    // Both MIDI MIME types are accepted; any other attachment counts as StreamKind::other.
    return type == "audio/midi" || type == "audio/x-midi";
}

}  // namespace

CodecContextPtr open_decoder(const AVStream& stream, AVMediaType type, std::int32_t& error) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    // A stream of another media type is refused like one that no decoder knows.
    if (!codec || stream.codecpar->codec_type != type) {
        error = trv_avi_not_possible;
        return nullptr;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    // Every failure from here on reports conversion failure.
    error = trv_avi_conversion_failed;
    if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0) return nullptr;
    // Tells the decoder which time base the packet timestamps use.
    context->pkt_timebase = stream.time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    error = trv_avi_ok;
    return context;
}

ChannelLayout ChannelLayout::of(const AVChannelLayout& layout) {
    // An unspecified order carries only a count, so FFmpeg's default layout for that count
    // replaces it.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) return with_channels(layout.nb_channels);
    ChannelLayout copy;
    av_channel_layout_copy(&copy.layout_, &layout);
    return copy;
}

ChannelLayout ChannelLayout::with_channels(int channels) {
    ChannelLayout made;
    av_channel_layout_default(&made.layout_, channels);
    return made;
}

// Zeroing the source leaves it nothing to release, so the layout is freed only once.
ChannelLayout::ChannelLayout(ChannelLayout&& other) noexcept : layout_(other.layout_) { other.layout_ = {}; }

ChannelLayout& ChannelLayout::operator=(ChannelLayout&& other) noexcept {
    if (this != &other) {
        // Releases this layout before taking over the other's; the self check keeps it from
        // freeing what it would keep.
        av_channel_layout_uninit(&layout_);
        layout_ = other.layout_;
        other.layout_ = {};
    }
    return *this;
}

PacketPtr make_packet() { return PacketPtr(av_packet_alloc()); }
FramePtr make_frame() { return FramePtr(av_frame_alloc()); }

std::string file_url(const std::filesystem::path& path) { return "file:" + path.string(); }

void silence_ffmpeg_log() {
    static std::once_flag once;
    // The log level applies to the whole process, so setting it once covers every file opened.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

StreamKind kind_of(const AVStream& stream) {
    switch (stream.codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: return StreamKind::video;
        case AVMEDIA_TYPE_AUDIO: return StreamKind::audio;
        case AVMEDIA_TYPE_SUBTITLE: return StreamKind::text;
        case AVMEDIA_TYPE_ATTACHMENT: return is_midi_attachment(stream) ? StreamKind::midi : StreamKind::other;
        default: return StreamKind::other;
    }
}

std::optional<InputFile> InputFile::open(const std::filesystem::path& path) {
    silence_ffmpeg_log();
    AVDictionary* options = nullptr;
    // Only local files, also for the files a playlist or a reference inside it names.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    const int opened = avformat_open_input(&context, file_url(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return std::nullopt;
    // Owned from here on, so a failed probe below closes the context.
    InputFile file(context);
    context->flags |= AVFMT_FLAG_GENPTS;  // containers that store decoding times only
    if (avformat_find_stream_info(context, nullptr) < 0) return std::nullopt;
    return file;
}

bool InputFile::read(AVPacket& packet) { return av_read_frame(context_.get(), &packet) >= 0; }

std::int64_t InputFile::time_of(const AVPacket& packet) const {
    // The decoding time comes first, then the presentation time when there is none. For example, a
    // dts of 90000 in a 1/90000 time base is 1000000 microseconds.
    const std::int64_t t = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (t == AV_NOPTS_VALUE || packet.stream_index < 0 || static_cast<unsigned>(packet.stream_index) >= stream_count())
        return INT64_MIN;
    return av_rescale_q(t, stream(static_cast<std::size_t>(packet.stream_index)).time_base, AV_TIME_BASE_Q);
}

// A negative value, as FFmpeg's unknown duration is, maps to 0.
std::int64_t InputFile::duration() const { return context_->duration > 0 ? context_->duration : 0; }

}  // namespace trvavi
