/*
 * Builds small media files with FFmpeg's encoders and reads files back for the tests. write_media
 * opens an output context and adds one encoder and stream per track through add_track. It then
 * writes the header, every video track's frames, every audio track's samples through encode (which
 * passes finished packets to the muxer), and the trailer. read_media and decode_audio reopen a
 * file through open_input: the first collects raw packets per stream, the second decodes one
 * stream to interleaved 16-bit samples. read_wave parses a RIFF WAVE file by hand, and
 * relative_error and files_in give the tests their comparisons.
 */
#include "media_fixtures.h"

#include "media.h"  // the bridge's holders of FFmpeg's objects

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>

namespace media_fixtures {
namespace {

constexpr int frame_width = 64;
constexpr int frame_height = 48;
constexpr int frames_per_second = 25;
// Samples per channel in each frame fed to an encoder that reports frame_size 0.
constexpr int pcm_frame_samples = 1024;

using Codec = trvavi::CodecContextPtr;
using Frame = trvavi::FramePtr;
using Packet = trvavi::PacketPtr;
using Resampler = trvavi::ResamplerPtr;
// avformat_close_input takes the address of a pointer, so the deleter passes its local copy.
struct CloseInput {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, CloseInput>;
struct CloseOutput {
    void operator()(AVFormatContext* c) const {
        avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using Output = std::unique_ptr<AVFormatContext, CloseOutput>;

// Sends a frame (null at the end) and writes what comes out to the stream.
bool encode(AVCodecContext& codec, const AVFrame* frame, AVFormatContext& output, AVStream& stream) {
    // A null frame starts draining, after which the loop collects every remaining packet until
    // AVERROR_EOF.
    if (avcodec_send_frame(&codec, frame) < 0) return false;
    Packet packet(av_packet_alloc());
    int received = 0;
    while ((received = avcodec_receive_packet(&codec, packet.get())) >= 0) {
        // add_track sets both time bases equal, but avformat_write_header may change the stream's,
        // so each packet is rescaled.
        av_packet_rescale_ts(packet.get(), codec.time_base, stream.time_base);
        packet->stream_index = stream.index;
        if (av_interleaved_write_frame(&output, packet.get()) < 0) return false;
    }
    // EAGAIN means the encoder wants more input and EOF that it is drained; any other result is a
    // failure.
    return received == AVERROR(EAGAIN) || received == AVERROR_EOF;
}

// setup fills the codec fields before opening; a global header is requested when the container
// keeps codec data in its header.
Codec open_encoder(AVCodecID coding, AVFormatContext& output, const std::function<void(AVCodecContext&)>& setup) {
    const AVCodec* codec = avcodec_find_encoder(coding);
    if (!codec) return nullptr;
    Codec context(avcodec_alloc_context3(codec));
    setup(*context);
    if (output.oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

struct Track {
    Codec codec;
    AVStream* stream = nullptr;
};

std::optional<Track> add_track(AVFormatContext& output, AVCodecID coding, const std::string& title,
                               const std::function<void(AVCodecContext&)>& setup) {
    // The encoder is opened before its parameters are copied, so the stream receives the opened
    // context's values; a failure in either step gives nullopt.
    Track track{open_encoder(coding, output, setup), avformat_new_stream(&output, nullptr)};
    if (!track.codec || !track.stream) return std::nullopt;
    if (avcodec_parameters_from_context(track.stream->codecpar, track.codec.get()) < 0) return std::nullopt;
    track.stream->time_base = track.codec->time_base;
    if (!title.empty()) av_dict_set(&track.stream->metadata, "title", title.c_str(), 0);
    return track;
}

// Luma depends on position and frame index, wrapping at 256, e.g. pixel (10, 5) of frame 2 is 30 +
// 10 + 32 = 72; each chroma plane gets one flat value per frame.
void paint_pattern(AVFrame& frame, int index) {
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            frame.data[0][y * frame.linesize[0] + x] = static_cast<std::uint8_t>(x * 3 + y * 2 + index * 16);
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < frame.height / 2; ++y)
            std::memset(frame.data[plane] + y * frame.linesize[plane], 128 + plane * 20 - index * 8, frame.width / 2);
}

bool write_video(AVFormatContext& output, Track& track, int frames) {
    Frame frame(av_frame_alloc());
    frame->format = track.codec->pix_fmt;
    frame->width = track.codec->width;
    frame->height = track.codec->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    for (int i = 0; i < frames; ++i) {
        // The buffer is reused; making it writable copies it first if the encoder still references
        // it. pts counts frames in the 1/25 time base.
        if (av_frame_make_writable(frame.get()) < 0) return false;
        paint_pattern(*frame, i);
        frame->pts = i;
        if (!encode(*track.codec, frame.get(), output, *track.stream)) return false;
    }
    return encode(*track.codec, nullptr, output, *track.stream);
}

// Feeds the samples in frames of the encoder's size, the last one padded
// with silence unless the encoder takes any size.
bool write_audio(AVFormatContext& output, Track& track, const AudioTrack& audio) {
    AVCodecContext& codec = *track.codec;
    // Encoders with frame_size 0 or variable frame size take the short last frame as it is; others
    // get a full frame with silence after the samples.
    const bool any_size = codec.frame_size == 0 || (codec.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const int frame_size = codec.frame_size > 0 ? codec.frame_size : pcm_frame_samples;
    const int channels = audio.channels;
    // total counts samples per channel, e.g. 88200 interleaved values in two channels give 44100.
    const auto total = static_cast<int>(audio.samples.size()) / channels;
    const bool planar = av_sample_fmt_is_planar(codec.sample_fmt) != 0;
    Frame frame(av_frame_alloc());
    for (int start = 0; start < total; start += frame_size) {
        const int count = std::min(frame_size, total - start);
        av_frame_unref(frame.get());
        frame->nb_samples = any_size ? count : frame_size;
        frame->format = codec.sample_fmt;
        frame->sample_rate = codec.sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &codec.ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
        // Silence first, so padding past count is zero; the interleaved input then goes to one
        // plane per channel or to the single interleaved plane.
        av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, channels, codec.sample_fmt);
        for (int s = 0; s < count; ++s)
            for (int c = 0; c < channels; ++c) {
                const std::int16_t value = audio.samples[static_cast<std::size_t>((start + s) * channels + c)];
                auto* target = reinterpret_cast<std::int16_t*>(planar ? frame->extended_data[c] : frame->data[0]);
                target[planar ? s : s * channels + c] = value;
            }
        // pts counts samples, matching the 1/rate time base set in write_media.
        frame->pts = start;
        if (!encode(codec, frame.get(), output, *track.stream)) return false;
    }
    return encode(codec, nullptr, output, *track.stream);
}

// The samples are written as 16-bit values, interleaved or planar.
AVSampleFormat sixteen_bit_format(const AVCodec& codec) {
    // The list ends with AV_SAMPLE_FMT_NONE; with no list or no 16-bit entry, interleaved 16-bit
    // is tried and left to avcodec_open2.
    for (const AVSampleFormat* f = codec.sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P) return *f;
    return AV_SAMPLE_FMT_S16;
}

std::string title_of(const AVStream& stream, const char* key = "title") {
    const AVDictionaryEntry* entry = av_dict_get(stream.metadata, key, nullptr, 0);
    // Absent keys give "", so untitled streams compare equal to an empty title.
    return entry ? entry->value : "";
}

Input open_input(const fs::path& file) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return nullptr;
    Input input(context);
    // Probing fills codec parameters missing from the header; on failure Input closes the context.
    if (avformat_find_stream_info(context, nullptr) < 0) return nullptr;
    return input;
}

}  // namespace

bool write_media(const fs::path& file, const Media& media, const char* container) {
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* context = nullptr;
    // With container null the format is guessed from the file name.
    if (avformat_alloc_output_context2(&context, nullptr, container, file.c_str()) < 0) return false;
    Output output(context);
    std::vector<Track> video, audio;
    for (const VideoTrack& v : media.video) {
        auto track = add_track(*context, v.coding, v.title, [](AVCodecContext& c) {
            c.width = frame_width;
            c.height = frame_height;
            c.pix_fmt = AV_PIX_FMT_YUV420P;
            c.time_base = {1, frames_per_second};
            c.framerate = {frames_per_second, 1};
            c.gop_size = 7;
        });
        if (!track) return false;
        track->stream->avg_frame_rate = {frames_per_second, 1};
        if (v.time_code) av_dict_set(&track->stream->metadata, "timecode", "00:00:10:00", 0);
        video.push_back(std::move(*track));
    }
    for (const AudioTrack& a : media.audio) {
        auto track = add_track(*context, a.coding, a.title, [&a](AVCodecContext& c) {
            c.sample_fmt = sixteen_bit_format(*c.codec);
            c.sample_rate = a.rate;
            av_channel_layout_default(&c.ch_layout, a.channels);
            c.time_base = {1, a.rate};
            const bool lossy = a.coding == AV_CODEC_ID_MP3 || a.coding == AV_CODEC_ID_AAC;
            c.bit_rate = a.bit_rate ? a.bit_rate : lossy ? 128000 : 0;
        });
        if (!track) return false;
        audio.push_back(std::move(*track));
    }
    // The file is opened only after every track is set up, so a track that fails returns before
    // anything is opened for writing.
    if (avio_open(&context->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(context, nullptr) < 0) return false;
    // Video is written fully before audio; av_interleaved_write_frame buffers packets and orders
    // them by time.
    for (std::size_t i = 0; i < video.size(); ++i)
        if (!write_video(*context, video[i], media.video[i].frames)) return false;
    for (std::size_t i = 0; i < audio.size(); ++i)
        if (!write_audio(*context, audio[i], media.audio[i])) return false;
    return av_write_trailer(context) >= 0;
}

std::vector<std::int16_t> tone(int rate, int channels, int ms, double frequency, double amplitude) {
    // Samples per channel; integer division drops a partial one, e.g. 22050 Hz for 1000 ms gives
    // 22050.
    const int frames = rate * ms / 1000;
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        // The default amplitude 0.5 peaks near 16384, and each channel gets the same value.
        const double value = amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * i / rate);
        for (int c = 0; c < channels; ++c) samples.push_back(static_cast<std::int16_t>(std::lround(value)));
    }
    return samples;
}

std::vector<StreamContent> read_media(const fs::path& file) {
    Input input = open_input(file);
    if (!input) return {};
    // Entries come from stream parameters first, so streams without packets still appear;
    // attachments carry their bytes in extradata.
    std::vector<StreamContent> streams(input->nb_streams);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream& s = *input->streams[i];
        StreamContent& content = streams[i];
        content.type = s.codecpar->codec_type;
        content.coding = s.codecpar->codec_id;
        content.title = title_of(s);
        content.file_name = title_of(s, "filename");
        content.rate = s.codecpar->sample_rate;
        content.channels = s.codecpar->ch_layout.nb_channels;
        if (content.type == AVMEDIA_TYPE_ATTACHMENT && s.codecpar->extradata)
            content.attachment.assign(s.codecpar->extradata, s.codecpar->extradata + s.codecpar->extradata_size);
    }
    Packet packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        StreamContent& content = streams[static_cast<std::size_t>(packet->stream_index)];
        // packets[i] and key_packets[i] describe the same packet of that stream.
        content.packets.emplace_back(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
        content.key_packets.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(packet.get());
    }
    return streams;
}

std::vector<std::int16_t> decode_audio(const fs::path& file, int stream) {
    Input input = open_input(file);
    // A bad file or stream index gives an empty vector, as does a decoder that cannot be opened.
    if (!input || stream < 0 || static_cast<unsigned>(stream) >= input->nb_streams) return {};
    const AVCodecParameters& parameters = *input->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    Codec codec(avcodec_alloc_context3(decoder));
    if (!decoder || avcodec_parameters_to_context(codec.get(), &parameters) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return {};
    std::vector<std::int16_t> samples;
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    Resampler resampler;
    // The resampler is built from the first decoded frame and only converts to interleaved 16-bit,
    // keeping rate and layout.
    const auto drain = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            if (!resampler) {
                SwrContext* made = nullptr;
                swr_alloc_set_opts2(&made, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
                resampler.reset(made);
                swr_init(made);
            }
            const int channels = frame->ch_layout.nb_channels;
            std::vector<std::int16_t> converted(static_cast<std::size_t>(frame->nb_samples * channels));
            auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
            const int got = swr_convert(resampler.get(), &out, frame->nb_samples,
                                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            // Rates match, so got counts samples per channel and got × channels values are kept.
            if (got > 0) samples.insert(samples.end(), converted.begin(), converted.begin() + got * channels);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet.get()) >= 0) drain();
        av_packet_unref(packet.get());
    }
    // The null packet flushes the decoder so frames it still holds are drained.
    avcodec_send_packet(codec.get(), nullptr);
    drain();
    return samples;
}

std::vector<std::int16_t> Wave::samples16() const {
    // Pairs of bytes are read in host order; an odd final byte is dropped.
    std::vector<std::int16_t> samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

std::optional<Wave> read_wave(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    Wave wave;
    bool format_seen = false;
    // Each chunk is a 4-byte tag and a 4-byte size read in host order; one running past the file
    // end rejects the whole file.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size()) return std::nullopt;
        // fmt must hold at least the format record, and data counts only after fmt; the first such
        // data chunk ends the walk.
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= sizeof wave.format) {
            std::memcpy(&wave.format, bytes.data() + body, sizeof wave.format);
            format_seen = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && format_seen) {
            wave.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                             bytes.begin() + static_cast<std::ptrdiff_t>(body + size));
            return wave;
        }
        // Odd-sized bodies are followed by a pad byte, e.g. a 15-byte body advances 8 + 15 + 1 =
        // 24 bytes.
        at = body + size + size % 2;
    }
    return std::nullopt;
}

double relative_error(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    // An empty overlap gives 1.0, which fails every bound the tests use, so missing sound never
    // passes.
    if (n == 0) return 1.0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Differences are scaled by 32768, so a constant offset of 328 gives about 0.01.
        const double d = (static_cast<double>(a[i]) - static_cast<double>(b[i])) / 32768.0;
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so names are sorted for comparison with fixed lists.
    std::ranges::sort(names);
    return names;
}

}  // namespace media_fixtures
