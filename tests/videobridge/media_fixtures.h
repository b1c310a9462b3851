#pragma once

// Small media files the video tests make and read back with FFmpeg's
// libraries: a few frames of a moving test pattern and sound tracks of a
// given coding.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trv_records.h"

namespace media_fixtures {

namespace fs = std::filesystem;

struct AudioTrack {
    AVCodecID coding = AV_CODEC_ID_PCM_S16LE;
    int rate = 44100;
    int channels = 2;
    std::vector<std::int16_t> samples;  // interleaved
    std::string title;
    std::int64_t bit_rate = 0;  // 0: the coding's own; lossy codings take 128 kbit/s
};

struct VideoTrack {
    AVCodecID coding = AV_CODEC_ID_MPEG4;
    int frames = 5;
    std::string title;
    bool time_code = false;  // a time code track beside it, where the container has them
};

struct Media {
    std::vector<VideoTrack> video;
    std::vector<AudioTrack> audio;
};

// Writes the media in the container its file name names (or `container`).
bool write_media(const fs::path& file, const Media& media, const char* container = nullptr);

// A sine tone, interleaved, the same in every channel.
std::vector<std::int16_t> tone(int rate, int channels, int ms, double frequency, double amplitude = 0.5);

// What a file holds, stream by stream.
struct StreamContent {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID coding = AV_CODEC_ID_NONE;
    std::string title;
    std::string file_name;  // of an attachment
    int rate = 0;
    int channels = 0;
    std::vector<std::string> packets;
    std::vector<bool> key_packets;  // one flag per packet
    std::vector<std::uint8_t> attachment;
};
std::vector<StreamContent> read_media(const fs::path& file);

// An audio stream of a file decoded to 16-bit samples, interleaved, at its
// own rate and channel count.
std::vector<std::int16_t> decode_audio(const fs::path& file, int stream);

struct Wave {
    TrvPcmFormat format{};
    std::vector<std::uint8_t> data;
    std::vector<std::int16_t> samples16() const;
};
// The "fmt " and "data" chunks of a RIFF WAVE file.
std::optional<Wave> read_wave(const fs::path& file);

// Root mean square of the differences over the common length, relative to
// full scale.
double relative_error(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b);

// The files a folder holds, by name.
std::vector<std::string> files_in(const fs::path& folder);

}  // namespace media_fixtures
