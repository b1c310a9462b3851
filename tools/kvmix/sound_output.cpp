/*
 * Turns the output named on the command line into the WAV path the engine writes, and afterwards
 * into the real target. parse picks the container from the name's extension, or takes "-" as WAV
 * on standard output. wave_file gives the engine either the target itself, for a plain WAV file,
 * or a temporary file made once. finish then either converts that temporary WAV through libsndfile
 * into a file beside the target and renames it over the target, or streams its bytes to standard
 * output. The calls go parse, wave_file, the engine's write, then finish; finish returns 0 at once
 * when no temporary file was made.
 */
#include "sound_output.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "arguments.h"
#include "platform/file_system.h"
#include "session.h"
#include "trv_errors.h"

namespace kvmix {
namespace {

namespace fs = std::filesystem;
namespace file_system = platform::file_system;

// Pairs a lowercase extension with its container; parse lowers a name's extension before looking
// it up here.
struct Extension {
    std::string_view text;
    Container container;
};
constexpr std::array<Extension, 3> extensions{{
    {".wav", Container::wav}, {".flac", Container::flac}, {".ogg", Container::ogg_vorbis}}};
constexpr std::string_view writable = ".wav, .flac or .ogg (or - for WAV on standard output)";

// Each byte goes through unsigned char so bytes above 127 never reach tolower as negative values;
// ".WAV" becomes ".wav".
std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

using SoundFile = std::unique_ptr<SNDFILE, decltype(&sf_close)>;

// Frames moved per step in copy_frames; the buffer holds this many frames times the channel count
// as ints, e.g. 32768 for stereo.
constexpr sf_count_t frames_per_piece = 16384;

// The libsndfile format of the target for PCM of the source's width.
int target_format(Container container, int source_format) {
    // Vorbis has no sample width, so the source's width plays no part.
    if (container == Container::ogg_vorbis) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const int width = source_format & SF_FORMAT_SUBMASK;
    // Signed or unsigned 8-bit sources become signed 8-bit FLAC and 16 stays 16; every other
    // width, 24, 32 or float, is written as 24-bit PCM.
    const int pcm = width == SF_FORMAT_PCM_U8 || width == SF_FORMAT_PCM_S8 ? SF_FORMAT_PCM_S8
                    : width == SF_FORMAT_PCM_16                            ? SF_FORMAT_PCM_16
                                                                           : SF_FORMAT_PCM_24;
    return SF_FORMAT_FLAC | pcm;
}

// Every frame of `in` into `out`, as integers: exact for FLAC of the same width.
bool copy_frames(SNDFILE* in, SNDFILE* out, int channels) {
    std::vector<int> piece(static_cast<std::size_t>(frames_per_piece * channels));
    for (;;) {
        const sf_count_t read = sf_readf_int(in, piece.data(), frames_per_piece);
        // A read of zero or fewer frames ends the copy; it counts as success only when libsndfile
        // reports no error, that is, at the end of the file and not on a failed read.
        if (read <= 0) return sf_error(in) == SF_ERR_NO_ERROR;
        // A short write means the target failed, e.g. a full disk.
        if (sf_writef_int(out, piece.data(), read) != read) return false;
    }
}

int convert(const fs::path& wave, const std::string& target, Container container) {
    SF_INFO source_info{};
    SoundFile source(sf_open(wave.c_str(), SFM_READ, &source_info), sf_close);
    if (!source) return report_error(wave.string(), trv::err_disk_read);
    SF_INFO target_info{};
    target_info.samplerate = source_info.samplerate;
    target_info.channels = source_info.channels;
    target_info.format = target_format(container, source_info.format);
    // Writing beside the target and replacing it only at the end leaves an existing target as it
    // was when the conversion fails.
    const auto temporary = file_system::make_temp_file_beside(target);
    if (!temporary) return report_error(target, trv::err_disk_write);
    SoundFile written(sf_open(temporary->c_str(), SFM_WRITE, &target_info), sf_close);
    // Stays false when the target could not be opened or a frame could not be copied.
    bool complete = written && copy_frames(source.get(), written.get(), source_info.channels);
    // The close is checked on its own because libsndfile finishes the file as it closes it;
    // release hands the handle to sf_close so the unique_ptr does not close it again.
    complete = written && sf_close(written.release()) == 0 && complete;
    if (!complete || !file_system::replace_file(*temporary, target)) {
        // The partial temporary is removed on any failure, so nothing is left beside the target.
        file_system::delete_file(*temporary);
        return report_error(target, trv::err_disk_write);
    }
    return 0;
}

// A closed pipe ends the copy with an error instead of the process.
class IgnoredBrokenPipe {
public:
    // With SIGPIPE ignored, a write to a closed pipe makes fwrite fail instead of ending the
    // process; the previous handler comes back when the scope ends.
    IgnoredBrokenPipe() : previous_(std::signal(SIGPIPE, SIG_IGN)) {}
    ~IgnoredBrokenPipe() { std::signal(SIGPIPE, previous_); }
    IgnoredBrokenPipe(const IgnoredBrokenPipe&) = delete;
    IgnoredBrokenPipe& operator=(const IgnoredBrokenPipe&) = delete;

private:
    void (*previous_)(int);
};

int copy_to_standard_output(const fs::path& wave) {
    std::ifstream in(wave, std::ios::binary);
    if (!in) return report_error(wave.string(), trv::err_disk_read);
    IgnoredBrokenPipe ignored;
    std::vector<char> piece(std::size_t{1} << 20);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        // A failed write leaves the loop before the input reaches its end, so the eof test below
        // reports it as well.
        if (got > 0 && std::fwrite(piece.data(), 1, got, stdout) != got) break;
    }
    // Success needs every byte read up to the end of the file and every byte flushed to standard
    // output without an error.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !in.eof())
        return report_error("standard output", trv::err_disk_write);
    return 0;
}

}  // namespace

SoundOutput SoundOutput::parse(std::string_view option, std::string name) {
    if (name == "-") {
        // Sound bytes are refused on a terminal; only a file or a pipe takes them.
        if (::isatty(STDOUT_FILENO)) refuse(option, "standard output is a terminal; send it to a file or a pipe");
        return SoundOutput(std::move(name), Container::wav);
    }
    const std::string extension = fs::path(name).extension().string();
    // The lookup ignores case: "Song.FLAC" finds FLAC, while a name such as "notes" reaches the
    // refusal with "no extension".
    auto known = std::ranges::find(extensions, lower(extension), &Extension::text);
    if (known == extensions.end()) {
        const std::string found = extension.empty() ? "no extension" : "the extension " + extension;
        refuse(option, name + " has " + found + "; kvmix writes " + std::string(writable));
    }
    return SoundOutput(std::move(name), known->container);
}

std::string_view SoundOutput::container_name() const {
    switch (container_) {
        case Container::flac: return "FLAC";
        case Container::ogg_vorbis: return "Ogg Vorbis";
        case Container::wav: break;
    }
    // WAV leaves the switch and shares the one return after it.
    return "WAV";
}

void SoundOutput::check_sample_width(std::string_view option, std::uint32_t bits) const {
    // Any --bits is refused for Ogg Vorbis, whatever its value.
    if (container_ == Container::ogg_vorbis) refuse(option, "not with an Ogg Vorbis output, which has no sample width");
    if (container_ == Container::flac && bits > 24) refuse(option, "FLAC holds at most 24 bits, got " + std::to_string(bits));
}

std::optional<fs::path> SoundOutput::wave_file() {
    // A WAV file target is written by the engine directly, so no temporary is made and finish has
    // nothing to do.
    if (container_ == Container::wav && !to_standard_output()) return fs::path(name_);
    // Made only on the first call; later calls return the same path.
    if (!temporary_) temporary_ = TemporaryFile::make();
    if (!temporary_) {
        std::fprintf(stderr, "kvmix: no temporary file can be made in %s\n", file_system::temp_folder().c_str());
        return std::nullopt;
    }
    return temporary_->path();
}

int SoundOutput::finish() const {
    // No temporary means the engine wrote the target itself.
    if (!temporary_) return 0;
    if (to_standard_output()) return copy_to_standard_output(temporary_->path());
    return convert(temporary_->path(), name_, container_);
}

}  // namespace kvmix
