#pragma once

// Where a command's sound goes, by the name given for it: a WAV file, a FLAC
// or an Ogg Vorbis file (through libsndfile), or "-" for WAV on standard
// output. The engine writes WAV files only: for the other containers and for
// standard output it writes a temporary WAV file, which finish() turns into
// the target.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "temporary_file.h"

namespace kvmix {

enum class Container { wav, flac, ogg_vorbis };

class SoundOutput {
public:
    // Throws BadCommandLine, naming `option`, for a name whose extension is
    // not .wav, .flac or .ogg (in any case), and for "-" when standard output
    // is a terminal.
    static SoundOutput parse(std::string_view option, std::string name);

    Container container() const { return container_; }
    bool to_standard_output() const { return name_ == "-"; }
    // The name as given; "-" for standard output.
    const std::string& name() const { return name_; }
    // The name for messages: "standard output" for "-".
    std::string shown_name() const { return to_standard_output() ? "standard output" : name_; }
    // "FLAC", "Ogg Vorbis"; "WAV".
    std::string_view container_name() const;
    // Throws BadCommandLine, naming `option`, when the container cannot hold
    // PCM samples of `bits` as they are: Ogg Vorbis has no sample width, FLAC
    // holds up to 24 bits.
    void check_sample_width(std::string_view option, std::uint32_t bits) const;

    // The WAV file the engine writes: the target itself, or a temporary file
    // made on the first call. Nothing, after a message on stderr, when no
    // temporary file can be made.
    std::optional<std::filesystem::path> wave_file();

    // Puts the sound of the written WAV file into the target: converted into
    // its container (written beside it, then renamed over it), or copied to
    // standard output. 0, or 1 after a message on stderr.
    int finish() const;

private:
    SoundOutput(std::string name, Container container) : name_(std::move(name)), container_(container) {}

    std::string name_;
    Container container_;
    std::optional<TemporaryFile> temporary_;
};

}  // namespace kvmix
