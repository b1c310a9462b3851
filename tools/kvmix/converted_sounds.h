#pragma once

// Sound files the engine does not read itself (FLAC, MP3, Ogg, AAC, the
// sound of a video file: whatever FFmpeg decodes) go into a mix through a
// working copy: a PCM WAV file at the work frequency, extracted by the video
// bridge into the temporary folder and then kept beside the mix file as
// NAME.wav (NAME the source's name without its extension; NAME-2.wav, ...
// when that name holds a different file). The mix names the copy, so it
// loads and renders without the source, and the copy moves with the mix.

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "console.h"

namespace kvmix {

class ConvertedSounds {
public:
    explicit ConvertedSounds(std::filesystem::path mix_folder, const Console& console)
        : folder_(std::move(mix_folder)), console_(console) {}
    // Removes the copies made, unless kept.
    ~ConvertedSounds();
    ConvertedSounds(const ConvertedSounds&) = delete;
    ConvertedSounds& operator=(const ConvertedSounds&) = delete;

    // Registers the file through its working copy; 0 or the engine's code:
    // 6 when FFmpeg cannot decode it either (the reason with -v), and for
    // a WAV or AIFF file, which the engine refused as damaged.
    std::int32_t register_copy_of(const std::filesystem::path& source, std::uint32_t& sound);

    // The mix naming the copies is saved: they stay.
    void keep() { made_.clear(); }

private:
    // The copy beside the mix for the extracted sound: a new file, or one
    // that holds the same bytes already. 0 or the engine's code.
    std::int32_t place_beside_mix(const std::filesystem::path& source, const std::filesystem::path& extracted,
                                  std::filesystem::path& placed);

    std::filesystem::path folder_;
    const Console& console_;
    std::map<std::filesystem::path, std::filesystem::path> copies_;  // by source
    std::vector<std::filesystem::path> made_;
};

}  // namespace kvmix
