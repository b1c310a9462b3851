// The "mpegvideo" and "avivideo" devices: the first video stream of a file,
// decoded with FFmpeg. A seek decodes from the key frame before the position
// up to the frame at or before it and shows that frame; a play shows each
// following frame at its presentation time from the device's clock thread.
// Frames reach the UI bridge as 32-bit RGB pixels for the device's window.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "media_device.h"
#include "platform/ui_bridge.h"

namespace platform::media::detail {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::int64_t;

constexpr AVRational microseconds{1, 1'000'000};

template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* object) const {
        Free(&object);
    }
};
struct CloseInput {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct FreeScaler {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using InputPtr = std::unique_ptr<AVFormatContext, CloseInput>;
using DecoderPtr = std::unique_ptr<AVCodecContext, FreeWith<avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, FreeWith<av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, FreeWith<av_packet_free>>;
using ScalerPtr = std::unique_ptr<SwsContext, FreeScaler>;

// The device answers with codes: FFmpeg's own messages would only clutter
// the terminal.
void silence_ffmpeg_log() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// A picture of the stream, not a cover image attached to the file.
int first_video_stream(const AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

// A video stream and its decoder, positioned on a frame: `current` is the
// frame on show, `upcoming` the one after it (none at the end).
class VideoStream {
public:
    static std::optional<VideoStream> open(const std::filesystem::path& file) {
        silence_ffmpeg_log();
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        AVFormatContext* opened = nullptr;
        const int result = avformat_open_input(&opened, ("file:" + file.string()).c_str(), nullptr, &options);
        av_dict_free(&options);
        if (result < 0) return std::nullopt;
        VideoStream video{InputPtr(opened)};
        if (!video.open_decoder() || !video.cue(0)) return std::nullopt;
        return video;
    }

    Micros length() const {
        if (stream_->duration > 0 && stream_->duration != AV_NOPTS_VALUE)
            return av_rescale_q(stream_->duration, stream_->time_base, microseconds);
        return input_->duration > 0 ? av_rescale_q(input_->duration, AV_TIME_BASE_Q, microseconds) : 0;
    }
    int width() const { return decoder_->width; }
    int height() const { return decoder_->height; }
    // num/den frames a second; 0/1 when the file does not tell.
    AVRational frame_rate() const { return rate_; }

    // Decodes up to the frame at or before `time` (the first frame for a
    // time before it). False when no frame decodes from there.
    bool cue(Micros time) {
        const std::int64_t target =
            av_rescale_q_rnd(time, microseconds, stream_->time_base, AV_ROUND_DOWN) + start();
        if (av_seek_frame(input_.get(), index_, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(input_.get(), index_, start(), AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            return false;
        avcodec_flush_buffers(decoder_.get());
        draining_ = false;
        current_ = decode_next();
        if (!current_) return false;
        upcoming_ = decode_next();
        while (upcoming_ && time_of(*upcoming_) <= time) advance();
        return true;
    }

    void advance() {
        current_ = std::move(upcoming_);
        upcoming_ = decode_next();
    }

    const AVFrame* current() const { return current_.get(); }
    std::optional<Micros> current_time() const {
        return current_ ? std::optional(time_of(*current_)) : std::nullopt;
    }
    std::optional<Micros> upcoming_time() const {
        return upcoming_ ? std::optional(time_of(*upcoming_)) : std::nullopt;
    }

private:
    explicit VideoStream(InputPtr input) : input_(std::move(input)) {}

    bool open_decoder() {
        input_->flags |= AVFMT_FLAG_GENPTS;
        if (avformat_find_stream_info(input_.get(), nullptr) < 0) return false;
        index_ = first_video_stream(*input_);
        if (index_ < 0) return false;
        stream_ = input_->streams[index_];
        const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
        if (!codec) return false;
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0) return false;
        decoder_->thread_count = 0;
        if (avcodec_open2(decoder_.get(), codec, nullptr) < 0 || decoder_->width <= 0 || decoder_->height <= 0)
            return false;
        const AVRational guessed = av_guess_frame_rate(input_.get(), stream_, nullptr);
        if (guessed.num > 0 && guessed.den > 0) rate_ = guessed;
        return true;
    }

    std::int64_t start() const { return stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0; }

    Micros time_of(const AVFrame& frame) const {
        const std::int64_t stamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
        if (stamp == AV_NOPTS_VALUE) return 0;
        return std::max<Micros>(0, av_rescale_q(stamp - start(), stream_->time_base, microseconds));
    }

    // The next frame of the stream; null at its end or where it cannot be
    // read or decoded further.
    FramePtr decode_next() {
        FramePtr frame(av_frame_alloc());
        PacketPtr packet(av_packet_alloc());
        if (!frame || !packet) return nullptr;
        for (;;) {
            const int received = avcodec_receive_frame(decoder_.get(), frame.get());
            if (received >= 0) return frame;
            if (received != AVERROR(EAGAIN) || draining_) return nullptr;
            if (!send_next_packet(*packet)) {
                draining_ = true;
                avcodec_send_packet(decoder_.get(), nullptr);
            }
        }
    }

    // Sends the stream's next packet the decoder takes; false at the end
    // of the file. A damaged packet is passed over.
    bool send_next_packet(AVPacket& packet) {
        while (av_read_frame(input_.get(), &packet) >= 0) {
            const bool sent = packet.stream_index == index_ && avcodec_send_packet(decoder_.get(), &packet) >= 0;
            av_packet_unref(&packet);
            if (sent) return true;
        }
        return false;
    }

    InputPtr input_;
    DecoderPtr decoder_;
    AVStream* stream_ = nullptr;
    int index_ = -1;
    AVRational rate_{0, 1};
    bool draining_ = false;
    FramePtr current_;
    FramePtr upcoming_;
};

struct Picture {
    windows::Hwnd window = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

class VideoPlayer final : public ThreadPlayer {
public:
    VideoPlayer(VideoStream stream, windows::Hwnd own_window)
        : stream_(std::move(stream)),
          own_window_(own_window),
          placement_{0, 0, stream_.width(), stream_.height()} {}
    ~VideoPlayer() override {
        halt();
        if (own_window_) windows::destroy(own_window_);
    }

    // The frame sought is shown at once.
    Error seek(std::uint32_t position) override {
        const Error error = ThreadPlayer::seek(position);
        show(picture_on_show());
        return error;
    }

    std::uint32_t position() const override {
        std::lock_guard lock(mutex_);
        return to_units(current_us());
    }
    std::uint32_t length() const override {
        std::lock_guard lock(mutex_);
        return to_units(stream_.length());
    }

    Error set_time_format(TimeFormat format) override {
        std::lock_guard lock(mutex_);
        if (format == TimeFormat::frames && stream_.frame_rate().num == 0) return Error::bad_time_format;
        format_ = format;
        return Error::ok;
    }

    Error status(Item item, std::uint32_t, std::uint32_t& value) const override {
        std::lock_guard lock(mutex_);
        switch (item) {
            case Item::frame_rate: value = rate_in_thousandths(); return Error::ok;
            case Item::window: value = window(); return Error::ok;
            case Item::shown: value = shown_ ? 1 : 0; return Error::ok;
            default: return Error::unsupported_function;
        }
    }

    // A window that starts showing shows the frame on show at once.
    Error set(Setting setting, std::uint32_t value) override {
        switch (setting) {
            case Setting::window: {
                std::lock_guard lock(mutex_);
                window_ = value;
                return Error::ok;
            }
            case Setting::shown: {
                {
                    std::lock_guard lock(mutex_);
                    shown_ = value != 0;
                    if (playing_) return Error::ok;
                }
                show(picture_on_show());
                return Error::ok;
            }
            default: return Error::unsupported_function;
        }
    }

    Error rectangle(Area area, Rect& rect) const override {
        std::lock_guard lock(mutex_);
        rect = placement_;
        if (area == Area::best) rect = {rect.left, rect.top, rect.left + stream_.width(), rect.top + stream_.height()};
        return Error::ok;
    }

    Error set_placement(const Rect& rect) override {
        if (rect.right < rect.left || rect.bottom < rect.top) return Error::out_of_range;
        std::lock_guard lock(mutex_);
        placement_ = rect;
        return Error::ok;
    }

private:
    void place(std::uint32_t position) override {
        position_us_ = std::min(from_units(position), stream_.length());
        stream_.cue(position_us_);
    }

    Error begin(const PlayRange& range) override {
        const Micros end = range.to ? std::min(from_units(*range.to), stream_.length()) : stream_.length();
        if (end < position_us_) return Error::out_of_range;
        if (!on_show_at(position_us_)) stream_.cue(position_us_);
        anchor_us_ = position_us_;
        anchor_time_ = Clock::now();
        end_us_ = end;
        start([this](std::stop_token stop) { run(stop); });
        return Error::ok;
    }

    // Callers hold the lock.
    bool on_show_at(Micros time) const {
        const auto current = stream_.current_time();
        const auto upcoming = stream_.upcoming_time();
        return current && *current <= time && (!upcoming || time < *upcoming);
    }
    Micros current_us() const {
        if (!playing_) return position_us_;
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - anchor_time_);
        return std::min(end_us_, anchor_us_ + elapsed.count());
    }
    Clock::time_point due(Micros time) const {
        return anchor_time_ + std::chrono::microseconds(std::max<Micros>(time - anchor_us_, 0));
    }
    windows::Hwnd window() const { return window_ ? window_ : own_window_; }
    std::uint32_t rate_in_thousandths() const {
        const AVRational rate = stream_.frame_rate();
        return static_cast<std::uint32_t>(av_rescale(1000, rate.num, rate.den));
    }

    // Positions count in ms or in frames of the stream's rate. A frame's
    // time, rounded to the microsecond, may lie a microsecond early: the
    // frame count allows for it.
    std::uint32_t to_units(Micros time) const {
        if (format_ == TimeFormat::milliseconds) return static_cast<std::uint32_t>(time / 1000);
        const AVRational rate = stream_.frame_rate();
        return static_cast<std::uint32_t>(av_rescale_rnd(time + 1, rate.num, rate.den * 1'000'000LL, AV_ROUND_DOWN));
    }
    Micros from_units(std::uint32_t value) const {
        if (format_ == TimeFormat::milliseconds) return Micros{value} * 1000;
        const AVRational rate = stream_.frame_rate();
        return av_rescale(value, rate.den * 1'000'000LL, rate.num);
    }

    // With the lock held: the frame on show as pixels for the window, or
    // nothing while hidden.
    std::optional<Picture> picture() {
        const AVFrame* frame = stream_.current();
        if (!shown_ || !frame) return std::nullopt;
        scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                           AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler_) return std::nullopt;
        Picture made{window(), frame->width, frame->height,
                     std::vector<std::uint32_t>(static_cast<std::size_t>(frame->width) * frame->height)};
        std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(made.pixels.data()), nullptr, nullptr, nullptr};
        const int strides[4] = {frame->width * 4, 0, 0, 0};
        sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        return made;
    }
    std::optional<Picture> picture_on_show() {
        std::lock_guard lock(mutex_);
        return picture();
    }
    static void show(const std::optional<Picture>& picture) {
        if (picture) ui::bridge()->show_video_frame(picture->window, picture->width, picture->height, picture->pixels);
    }

    // Shows each frame at its time until the end of the range or a stop. A
    // frame whose successor is already due is passed over to catch up.
    void run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            const auto next = stream_.upcoming_time();
            const bool frame_due = next && *next <= end_us_;
            wake_.wait_until(lock, stop, due(frame_due ? *next : end_us_), [] { return false; });
            if (stop.stop_requested() || !frame_due) break;
            stream_.advance();
            const auto after = stream_.upcoming_time();
            if (after && due(*after) <= Clock::now()) continue;
            const std::optional<Picture> shown = picture();
            lock.unlock();
            show(shown);
            lock.lock();
        }
        position_us_ = current_us();
        playing_ = false;
    }

    VideoStream stream_;
    const windows::Hwnd own_window_;
    windows::Hwnd window_ = 0;  // 0: the device's own
    bool shown_ = true;
    Rect placement_;
    TimeFormat format_ = TimeFormat::milliseconds;
    ScalerPtr scaler_;
    std::condition_variable_any wake_;
    Micros position_us_ = 0;
    // While playing: the stream time at the anchor moment, and the range's end.
    Micros anchor_us_ = 0;
    Clock::time_point anchor_time_;
    Micros end_us_ = 0;
};

Opened open_video(const OpenParams& params) {
    std::error_code error;
    if (params.element.empty() || !std::filesystem::is_regular_file(params.element, error))
        return {nullptr, Error::file_not_found};
    auto stream = VideoStream::open(params.element);
    if (!stream) return {nullptr, Error::invalid_file};
    const windows::Hwnd own_window = windows::create([](windows::Hwnd, std::uint32_t, windows::WParam,
                                                        windows::LParam) { return windows::LParam{0}; },
                                                     "videowindow", params.parent, params.style);
    return {std::make_unique<VideoPlayer>(std::move(*stream), own_window)};
}

}  // namespace

extern "C" TRV_EXPORT_SYMBOL void trvOpenVideoDevice(const OpenParams* params, Opened* opened) {
    *opened = open_video(*params);
}
static_assert(std::is_same_v<decltype(&trvOpenVideoDevice), OpenVideoDevice>);

}  // namespace platform::media::detail
