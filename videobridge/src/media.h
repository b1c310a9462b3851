#pragma once

// FFmpeg's objects held by RAII, and media files opened for reading.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace trvavi {

// Frees an FFmpeg object through its function that takes the pointer's address.
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* object) const {
        Free(&object);
    }
};

using PacketPtr = std::unique_ptr<AVPacket, FreeWith<av_packet_free>>;
using FramePtr = std::unique_ptr<AVFrame, FreeWith<av_frame_free>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, FreeWith<avcodec_free_context>>;
using ResamplerPtr = std::unique_ptr<SwrContext, FreeWith<swr_free>>;

// A channel layout that releases what it holds.
class ChannelLayout {
public:
    ChannelLayout() = default;
    // A copy of the layout, or the default order for its channel count when it has none.
    static ChannelLayout of(const AVChannelLayout& layout);
    static ChannelLayout with_channels(int channels);
    ChannelLayout(ChannelLayout&& other) noexcept;
    ChannelLayout& operator=(ChannelLayout&& other) noexcept;
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;
    ~ChannelLayout() { av_channel_layout_uninit(&layout_); }

    const AVChannelLayout& get() const { return layout_; }
    bool operator==(const ChannelLayout& other) const {
        return av_channel_layout_compare(&layout_, &other.layout_) == 0;
    }

private:
    AVChannelLayout layout_{};
};

PacketPtr make_packet();
FramePtr make_frame();

// The URL that names a local file and nothing else, whatever characters
// its path holds.
std::string file_url(const std::filesystem::path& path);

// The bridge answers with result codes only: FFmpeg's own messages are silenced.
void silence_ffmpeg_log();

enum class StreamKind { video, audio, midi, text, other };

StreamKind kind_of(const AVStream& stream);

// A decoder for the stream, opened; nothing, with `error` set, when no
// decoder knows a stream of that type and coding (trv_avi_not_possible) or
// the decoder cannot start (trv_avi_conversion_failed).
CodecContextPtr open_decoder(const AVStream& stream, AVMediaType type, std::int32_t& error);

// A media file opened for reading, its streams probed.
class InputFile {
public:
    // Nothing when the file cannot be read as media.
    static std::optional<InputFile> open(const std::filesystem::path& path);

    std::size_t stream_count() const { return context_->nb_streams; }
    const AVStream& stream(std::size_t index) const { return *context_->streams[index]; }
    // The next packet; false at the end of the file or when it cannot be read further.
    bool read(AVPacket& packet);
    // The packet's time in microseconds, INT64_MIN when it carries none.
    std::int64_t time_of(const AVPacket& packet) const;
    // In microseconds; 0 when unknown.
    std::int64_t duration() const;

private:
    struct Close {
        void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
    };
    explicit InputFile(AVFormatContext* context) : context_(context) {}
    std::unique_ptr<AVFormatContext, Close> context_;
};

}  // namespace trvavi
