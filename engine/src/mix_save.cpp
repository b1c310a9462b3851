// Saving the rendered stereo mix into a file the user names: as PCM in a
// chosen layout, preceded by silence up to the mix's start and optionally
// normalised, or as Microsoft ADPCM.
//
// The target is written as a temporary file beside it and put in its place
// only once complete, so a failed or cancelled save leaves no partial file
// and an existing file of that name as it was.

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "adpcm_encoder.h"
#include "engine.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "progress_window.h"
#include "render.h"
#include "sample_arithmetic.h"
#include "sample_convert.h"
#include "sounds.h"
#include "time_units.h"
#include "wave_files.h"
#include "wave_probe.h"

namespace trv {
namespace {

namespace fs = std::filesystem;
namespace mmio = platform::mmio;

// The audio is copied in large pieces of whole frames of every PCM layout
// (1, 2, 3, 4 or 6 bytes a frame); the progress counts 96-byte steps.
constexpr std::size_t progress_step_bytes = 96;
constexpr std::size_t piece_bytes = 2048 * progress_step_bytes;
constexpr std::size_t silence_chunk_bytes = 512 * progress_step_bytes;
constexpr std::byte silent_8bit{0x80};
constexpr std::int32_t full_scale_16 = 32767;
constexpr std::int32_t full_scale_24 = 8388607;

struct RenderedMix {
    fs::path path;
    WaveInfo info;
};

std::optional<RenderedMix> rendered_mix(platform::Handle sound) {
    platform::memory::Locked locked{sound};
    if (!locked) return std::nullopt;
    const auto& record = *locked.as<TrvSoundRecord>();
    std::size_t path_length = strnlen(record.working_path, sizeof record.working_path);
    bool usable = record.data_length > 0 && path_length > 0 && record.format.format_tag == format_tag_pcm &&
                  SampleLayout::of(record.format).supported();
    if (!usable) return std::nullopt;
    return RenderedMix{std::string(record.working_path, path_length), {record.format, record.data_length}};
}

template <class Save>
std::int32_t without_memory_failure(Save save) {
    try {
        return save();
    } catch (const std::bad_alloc&) {
        return err_memory;
    }
}

bool same_layout(const TrvPcmFormat& a, const TrvPcmFormat& b) {
    return a.format_tag == b.format_tag && a.channels == b.channels && a.samples_per_second == b.samples_per_second &&
           a.block_align == b.block_align && a.bits_per_sample == b.bits_per_sample;
}

// A complete PCM format whose sizes fit their fields.
bool valid_pcm_target(const TrvPcmFormat& f) {
    const std::uint64_t block_align = std::uint64_t{f.channels} * f.bits_per_sample / 8;
    const bool sizes_fit = block_align > 0 && block_align <= 0xFFFF && f.bits_per_sample % 8 == 0 &&
                           block_align * f.samples_per_second <= 0xFFFFFFFF;
    return sizes_fit && f.samples_per_second > 0 && f.format_tag == format_tag_pcm && f.block_align == block_align &&
           f.average_bytes_per_second == block_align * f.samples_per_second;
}

TrvPcmFormat completed_pcm(TrvPcmFormat f) {
    f.format_tag = format_tag_pcm;
    f.block_align = static_cast<std::uint16_t>(f.channels * f.bits_per_sample / 8);
    f.average_bytes_per_second = f.block_align * f.samples_per_second;
    return f;
}

// The rendered audio reaches the target layout as it is stored, through the
// work format (same rate, layouts the sample converters handle), or else
// through the engine's format converter, which also averages stereo to mono
// at full 24-bit precision.
enum class Route { as_stored, work_format, converter };

Route route_between(const TrvPcmFormat& from, const TrvPcmFormat& to) {
    if (same_layout(from, to)) return Route::as_stored;
    bool same_rate = from.samples_per_second == to.samples_per_second;
    if (same_rate && !averages_to_mono(from, to) && SampleLayout::of(from).supported() &&
        SampleLayout::of(to).supported())
        return Route::work_format;
    return Route::converter;
}

// The sample data of a PCM WAV file, read in whole frames and handed out in
// a layout of the same rate: as stored or through the work format.
class FrameReader {
public:
    static std::optional<FrameReader> open(const fs::path& path, const WaveInfo& source, SampleLayout target) {
        MmioFile file = open_sample_data(path, SampleContainer::riff_wave);
        if (!file) return std::nullopt;
        return FrameReader(std::move(file), source, target);
    }

    std::uint64_t bytes_left() const { return frames_left_ * target_.block_align; }

    // Fills the front of `out` with as many whole frames as it holds and
    // remain; the byte count, 0 at the end, or nothing on a read error.
    std::optional<std::size_t> read(std::span<std::byte> out) {
        auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() / target_.block_align, frames_left_));
        std::span<std::byte> stored = out.first(frames * target_.block_align);
        if (!as_stored_) {
            raw_.resize(frames * source_.block_align);
            stored = raw_;
        }
        if (mmio::read(file_.get(), stored) != static_cast<std::int64_t>(stored.size())) return std::nullopt;
        if (!as_stored_) {
            work_.resize(frames * work_frame_bytes);
            to_work_format(stored, work_, source_);
            from_work_format(work_, out, target_);
        }
        frames_left_ -= frames;
        return frames * target_.block_align;
    }

private:
    FrameReader(MmioFile file, const WaveInfo& source, SampleLayout target)
        : file_(std::move(file)),
          source_(SampleLayout::of(source.format)),
          target_(target),
          as_stored_(source_.block_align == target.block_align && source_.channels == target.channels &&
                     source_.bits == target.bits),
          frames_left_(source.data_length / source.format.block_align) {}

    MmioFile file_;
    SampleLayout source_;
    SampleLayout target_;
    bool as_stored_;
    std::uint64_t frames_left_;
    std::vector<std::byte> raw_;
    std::vector<std::byte> work_;
};

// The progress window with its Cancel button, counting bytes in 96-byte
// steps. The save runs as a render does: trvStopRemix stops it, and the
// program is kept alive after every 50 ms of audio (or each piece, when a
// piece holds more).
class CancellableProgress {
public:
    CancellableProgress(std::uint64_t total_bytes, const fs::path& subject, const TrvPcmFormat& counted)
        : run_(engine()),
          window_(steps(total_bytes), subject, true),
          pump_bytes_(std::max<std::uint64_t>(counted.average_bytes_per_second / 20, 1)) {}

    // False once the user cancelled or the save was stopped.
    bool advance(std::uint64_t bytes) {
        done_ += bytes;
        if (done_ >= next_pump_) {
            next_pump_ = done_ + pump_bytes_;
            if (!pump_render(engine())) return false;
        }
        return advance_progress(steps(done_)) != 0;
    }

private:
    static std::uint32_t steps(std::uint64_t bytes) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes / progress_step_bytes, 0xFFFFFFFF));
    }
    RenderRun run_;
    ProgressWindow window_;
    std::uint64_t pump_bytes_;
    std::uint64_t next_pump_ = 0;
    std::uint64_t done_ = 0;
};

// Full scale of the sample widths whose peak is measured; 0 for 8 bits.
std::int32_t full_scale(std::uint16_t bits) {
    switch (bits) {
        case 16: return full_scale_16;
        case 24: return full_scale_24;
        default: return 0;
    }
}

// Multiplies samples by full scale / peak. Each product is rounded to the
// nearest integer with halves away from zero, so the peak lands exactly on
// full scale and positive and negative samples scale alike.
struct Gain {
    std::int64_t full_scale = 1;
    std::int64_t peak = 1;

    std::int32_t apply(std::int32_t sample) const {
        std::int64_t magnitude = (std::abs(std::int64_t{sample}) * full_scale + peak / 2) / peak;
        return static_cast<std::int32_t>(sample < 0 ? -magnitude : magnitude);
    }
    void apply(std::span<std::byte> samples, std::size_t width) const {
        for (std::size_t at = 0; at + width <= samples.size(); at += width)
            write_little_endian(&samples[at], apply(read_little_endian(&samples[at], width)), width);
    }
};

// The largest absolute sample of all the reader gives.
std::int32_t find_peak(FrameReader& reader, std::size_t width, CancellableProgress& progress, std::int32_t& peak) {
    std::vector<std::byte> piece(piece_bytes);
    while (auto got = reader.read(piece)) {
        if (*got == 0) return ok;
        for (std::size_t at = 0; at + width <= *got; at += width)
            peak = std::max(peak, std::abs(read_little_endian(&piece[at], width)));
        if (!progress.advance(*got)) return err_cancelled;
    }
    return err_disk_read;
}

std::int32_t write_silence(WaveWriter& writer, std::uint64_t bytes, std::byte silence, CancellableProgress& progress) {
    const std::vector<std::byte> chunk(silence_chunk_bytes, silence);
    while (bytes > 0) {
        auto count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, chunk.size()));
        if (!writer.write(std::span(chunk).first(count))) return err_disk_write;
        if (!progress.advance(count)) return err_cancelled;
        bytes -= count;
    }
    return ok;
}

std::int32_t copy_audio(FrameReader& reader, WaveWriter& writer, std::size_t width, std::optional<Gain> gain,
                        CancellableProgress& progress) {
    std::vector<std::byte> piece(piece_bytes);
    while (auto got = reader.read(piece)) {
        if (*got == 0) return ok;
        auto audio = std::span(piece).first(*got);
        if (gain) gain->apply(audio, width);
        if (!writer.write(audio)) return err_disk_write;
        if (!progress.advance(*got)) return err_cancelled;
    }
    return err_disk_read;
}

struct Source {
    fs::path path;
    WaveInfo info;
};

// The engine's converter writes the rendered audio in the target layout into
// a temporary file beside the target; it reads the rendered file whatever
// its name's extension.
std::int32_t convert_beside(const fs::path& target, const RenderedMix& mix, const TrvPcmFormat& format,
                            std::optional<TemporaryFile>& converted, Source& source) {
    converted = temporary_file_beside(target);
    if (!converted) return err_disk_write;
    if (std::int32_t error = trvWaveUniConvert(mix.path.c_str(), converted->path().c_str(), &format)) return error;
    source = {converted->path(), probe_pcm_or_aiff(converted->path())};
    if (source.info.data_length == 0 || !same_layout(source.info.format, format)) return err_wave_format;
    return ok;
}

// Saves with silence from 0 to `start_ms` before the audio.
std::int32_t save_pcm(const fs::path& target, const RenderedMix& mix, const TrvPcmFormat& format, std::uint32_t start_ms,
                      bool normalise) {
    Source source{mix.path, mix.info};
    std::optional<TemporaryFile> converted;
    if (route_between(mix.info.format, format) == Route::converter)
        if (std::int32_t error = convert_beside(target, mix, format, converted, source)) return error;

    const SampleLayout layout = SampleLayout::of(format);
    const std::size_t width = format.bits_per_sample / 8;
    auto reader = FrameReader::open(source.path, source.info, layout);
    if (!reader) return err_disk_read;
    const std::uint64_t lead = frame_bytes_in_ms(start_ms, format);
    const std::int32_t scale = normalise ? full_scale(format.bits_per_sample) : 0;
    CancellableProgress progress(lead + reader->bytes_left() * (scale ? 2 : 1), target, format);

    std::optional<Gain> gain;
    if (scale) {
        std::int32_t peak = 0;
        if (std::int32_t error = find_peak(*reader, width, progress, peak)) return error;
        if (peak > 0 && peak < scale) gain = Gain{scale, peak};
        reader = FrameReader::open(source.path, source.info, layout);
        if (!reader) return err_disk_read;
    }

    auto output = temporary_file_beside(target);
    if (!output) return err_disk_write;
    auto writer = WaveWriter::create(output->path(), format, long_file_buffer);
    if (!writer) return err_disk_write;
    std::byte silence = format.bits_per_sample == 8 ? silent_8bit : std::byte{0};
    if (std::int32_t error = write_silence(*writer, lead, silence, progress)) return error;
    if (std::int32_t error = copy_audio(*reader, *writer, width, gain, progress)) return error;
    if (!writer->finish() || !platform::file_system::replace_file(output->path(), target)) return err_disk_write;
    output->keep();
    return ok;
}

#pragma pack(push, 1)
struct ChunkHeader {
    mmio::FourCC id;
    std::uint32_t size;
};

// Everything before the encoded blocks, whose total size is known at the
// start.
struct AdpcmFileHeader {
    ChunkHeader riff;
    mmio::FourCC form;
    ChunkHeader format_header;
    adpcm::FormatChunk format;
    ChunkHeader fact_header;
    std::uint32_t frames;
    ChunkHeader data_header;
};
#pragma pack(pop)
static_assert(sizeof(AdpcmFileHeader) == 90);
static_assert(offsetof(AdpcmFileHeader, format) == 20);
static_assert(offsetof(AdpcmFileHeader, frames) == 78);

constexpr mmio::FourCC fact_chunk = mmio::fourcc("fact");

std::optional<AdpcmFileHeader> adpcm_header(const adpcm::FormatChunk& format, std::uint64_t frames) {
    std::uint64_t blocks = (frames + format.samples_per_block - 1) / format.samples_per_block;
    std::uint64_t data_bytes = blocks * format.wave.block_align;
    std::uint64_t riff_bytes = sizeof(AdpcmFileHeader) - sizeof(ChunkHeader) + data_bytes;
    if (riff_bytes > 0xFFFFFFFF) return std::nullopt;
    return AdpcmFileHeader{{mmio::riff_id, static_cast<std::uint32_t>(riff_bytes)},
                           wave_form,
                           {format_chunk, sizeof format},
                           format,
                           {fact_chunk, sizeof(std::uint32_t)},
                           static_cast<std::uint32_t>(frames),
                           {data_chunk, static_cast<std::uint32_t>(data_bytes)}};
}

std::int32_t encode_blocks(FrameReader& reader, platform::Handle out, const adpcm::FormatChunk& format,
                           CancellableProgress& progress) {
    static_assert(std::endian::native == std::endian::little, "the file's samples are read as they are stored");
    adpcm::Encoder encoder(format);
    std::vector<std::int16_t> frames(encoder.frames_per_block() * format.wave.channels);
    std::vector<std::byte> block(encoder.block_bytes());
    while (auto got = reader.read(std::as_writable_bytes(std::span(frames)))) {
        if (*got == 0) return ok;
        encoder.encode_block(std::span(frames).first(*got / sizeof(std::int16_t)), block);
        if (mmio::write(out, block) != static_cast<std::int64_t>(block.size())) return err_disk_write;
        if (!progress.advance(block.size())) return err_cancelled;
    }
    return err_disk_read;
}

std::int32_t save_adpcm(const fs::path& target, const RenderedMix& mix) {
    const TrvPcmFormat& play = engine().play_format;
    if ((play.channels != 1 && play.channels != 2) || play.samples_per_second != mix.info.format.samples_per_second)
        return err_wave_format;
    const adpcm::FormatChunk format = adpcm::format_for(play.channels, play.samples_per_second);
    const SampleLayout pcm16{static_cast<std::uint16_t>(2 * play.channels), play.channels, 16};
    auto reader = FrameReader::open(mix.path, mix.info, pcm16);
    if (!reader) return err_disk_read;
    auto header = adpcm_header(format, reader->bytes_left() / pcm16.block_align);
    if (!header) return err_disk_write;

    auto output = temporary_file_beside(target);
    if (!output) return err_disk_write;
    MmioFile file = MmioFile::open(output->path(), mmio::Mode::Write, long_file_buffer);
    auto header_bytes = std::as_bytes(std::span(&*header, 1));
    if (!file || mmio::write(file.get(), header_bytes) != static_cast<std::int64_t>(header_bytes.size()))
        return err_disk_write;
    CancellableProgress progress(header->data_header.size, target, format.wave);
    if (std::int32_t error = encode_blocks(*reader, file.get(), format, progress)) return error;
    if (!file.close() || !platform::file_system::replace_file(output->path(), target)) return err_disk_write;
    output->keep();
    return ok;
}

}  // namespace

std::int32_t refuse_save_target(const char* file) {
    if (!file || !*file) return err_invalid_path;
    if (is_registered_file(file)) return err_sound_in_use;
    for (platform::Handle sound : engine().render.working_sounds) {
        auto own = rendered_mix(sound);
        if (own && platform::file_system::same_file(own->path, file)) return err_sound_in_use;
    }
    return ok;
}

bool move_rendered_mix(Engine& e, const fs::path& file, const TrvPcmFormat& format) {
    auto mix = rendered_mix(e.render.working_sounds[0]);
    if (!mix || !same_layout(mix->info.format, format)) return false;
    if (!platform::file_system::replace_file(mix->path, file)) return false;
    discard_rendered_mix(e, true);
    return true;
}

std::int32_t save_rendered_mix(Engine& e, const fs::path& file, bool lead_silence, bool normalise,
                               const TrvPcmFormat& format) {
    if (!valid_pcm_target(format)) return err_wave_format;
    auto mix = rendered_mix(e.render.working_sounds[0]);
    if (!mix) return err_nothing_to_save;
    const std::uint32_t start_ms = lead_silence ? e.render.first : 0;
    return without_memory_failure([&] { return save_pcm(file, *mix, format, start_ms, normalise); });
}

}  // namespace trv

using namespace trv;

std::int32_t trvMixSave(const char* file, std::int32_t normalise, TrvPcmFormat* format) {
    if (!format) return err_wave_format;
    if (std::int32_t refused = refuse_save_target(file)) return refused;
    *format = completed_pcm(*format);
    return save_rendered_mix(engine(), file, true, normalise != 0, *format);
}

std::int32_t trvMixSaveADPCM(const char* file) {
    if (std::int32_t refused = refuse_save_target(file)) return refused;
    auto mix = rendered_mix(engine().render.working_sounds[0]);
    if (!mix) return err_nothing_to_save;
    return without_memory_failure([&] { return save_adpcm(file, *mix); });
}
