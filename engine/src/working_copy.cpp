/*
 * Builds working copies of sound files for the engine. It reserves an empty temporary file and
 * reads the source's sample data in blocks through SourceFrames, which takes a K4C pair out of
 * each frame, reorders AIFF bytes and turns float samples into 24-bit PCM. Each block goes either
 * straight to a WaveWriter or, when the source rate differs from the engine's work frequency,
 * through Resampler, which is finished at the end to drain it and reach the exact frame count. The
 * temporary folder comes from the engine settings, which trvSetTempPath fills only after making
 * and deleting a probe file there. working_copy_bytes and copy_in_proportion estimate a copy's
 * size before it is built.
 */
#include "working_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include <soxr.h>

#include "engine.h"
#include "platform/file_system.h"
#include "progress_window.h"
#include "sample_arithmetic.h"
#include "time_units.h"

namespace trv {
namespace {

// Numbered names are tried from 0 up to 999; once all 1000 exist, reserving in the chosen folder
// fails.
constexpr unsigned max_numbered_copies = 1000;
constexpr std::string_view numbered_copy_prefix = "~trv";
constexpr std::string_view temp_prefix = "trv";
// Paths of this many bytes or more are refused by trvSetTempPath, so a stored path is at most 511
// bytes.
constexpr std::size_t max_temp_path_bytes = 512;
// Each read from a source covers as many whole stored frames as fit in 64 KiB, at least one; e.g.
// a 4-byte 16-bit stereo stride gives 16384 frames per block.
constexpr std::size_t read_block_bytes = 65536;
constexpr std::uint32_t max_wave_data_bytes = 0xFFFFFFFF - 44;  // what a WAV file's header can state
// 2^23, the magnitude of 24-bit full scale: float -1.0 maps to -8388608, and float 1.0 to 8388608,
// which is clipped to 8388607.
constexpr double pcm24_scale = 8388608.0;

bool create_new_file(const std::filesystem::path& path) {
    // Mode "x" makes fopen fail when the file already exists, so the existence check and the
    // creation are one step and two callers cannot both get the same name.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// Takes the first numbered name that can be newly created in the folder; returns nothing when
// names 0 to 999 all fail.
std::optional<TemporaryFile> reserve_numbered_copy(const std::filesystem::path& folder) {
    for (unsigned n = 0; n < max_numbered_copies; ++n) {
        std::filesystem::path name = folder / platform::file_system::temp_file_name(numbered_copy_prefix, n);
        if (create_new_file(name)) return TemporaryFile(name);
    }
    return std::nullopt;
}

std::optional<TrvPcmFormat> pcm24_format_for_float(const TrvPcmFormat& source) {
    // Only packed 32-bit float with 4 bytes per channel and a nonzero rate is converted; any other
    // float layout gets no PCM format, and copied_frame_format then keeps the source's layout.
    bool float_layout = source.format_tag == format_tag_float && source.bits_per_sample == 32 && source.channels > 0 &&
                        source.block_align == source.channels * 4u && source.samples_per_second > 0;
    // The 24-bit copy's byte rate must fit in 32 bits; e.g. 2 channels at 48000 Hz need 2 × 3 ×
    // 48000 = 288000 bytes per second.
    std::uint64_t bytes_per_second = std::uint64_t{source.channels} * 3 * source.samples_per_second;
    if (!float_layout || bytes_per_second > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return pcm_format(source.channels, source.samples_per_second, 24);
}

// Rounds toward zero; full scale is 1.0, values beyond it are clipped.
std::int32_t float_to_pcm24(float sample) {
    // NaN has no ordering, so clamp could not bound it; it becomes silence.
    if (std::isnan(sample)) return 0;
    // The product is computed in double, where it is exact; e.g. 0.5f gives 4194304 and -1.0f
    // gives -8388608, while 1.0f is clamped to 8388607.
    double scaled = std::trunc(static_cast<double>(sample) * pcm24_scale);
    return static_cast<std::int32_t>(std::clamp(scaled, -pcm24_scale, pcm24_scale - 1));
}

void float_frame_to_pcm24(std::span<const std::byte> floats, std::byte* out) {
    // One float per channel in, three little-endian bytes per channel out; out needs room for 3 ×
    // channel count bytes.
    for (std::size_t i = 0; i < floats.size() / sizeof(float); ++i) {
        float sample;
        std::memcpy(&sample, floats.data() + i * sizeof(float), sizeof sample);
        write_little_endian(out + 3 * i, float_to_pcm24(sample), 3);
    }
}

// Reads a source's sample data as frames of the copy: whole frames, a
// stereo pair taken out of each K4C frame, AIFF samples turned little-endian
// and unsigned 8-bit, float samples turned into 24-bit PCM.
class SourceFrames {
public:
    // A K4C pair skips the file header and reads whole K4C frames, keeping the pair's bytes inside
    // each; any other source is opened at its container's sample data. Returns nothing when the
    // file cannot be opened, the seek fails, or block_align is 0 and the frame count could not be
    // divided out.
    static std::optional<SourceFrames> open(const CopySource& source) {
        const TrvPcmFormat& format = source.info.format;
        if (source.channel_pair) {
            MmioFile file = MmioFile::open(source.path, platform::mmio::Mode::Read);
            if (!file || platform::mmio::seek(file.get(), k4c_header_bytes, platform::mmio::Origin::Begin) < 0)
                return std::nullopt;
            // channel_pair 1 gives offset 0, and 2 gives one pair's bytes further into each K4C
            // frame.
            std::size_t pair_offset = (source.channel_pair - 1) * k4c_pair_bytes;
            return SourceFrames(std::move(file), source.info.data_length / k4c_frame_bytes, k4c_frame_bytes,
                                pair_offset, format, format.format_tag);
        }
        MmioFile file = open_sample_data(source.path, container_of(format.format_tag));
        if (!file || format.block_align == 0) return std::nullopt;
        return SourceFrames(std::move(file), source.info.data_length / format.block_align, format.block_align, 0,
                            copied_frame_format(format), format.format_tag);
    }

    // The next block of frames, empty at the end; false on a failed or short read.
    bool next(std::vector<std::byte>& frames) {
        // Never more than the frames still unread, so the last block is short and, once all frames
        // are read, the block is empty, which build_working_copy takes as the end.
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, block_frames()));
        raw_.resize(count * stride_);
        // A short read fails the copy instead of yielding fewer frames than frames() reported.
        if (platform::mmio::read(file_.get(), raw_) != static_cast<std::int64_t>(raw_.size())) return false;
        remaining_ -= count;
        frames.resize(count * frame_bytes());
        for (std::size_t i = 0; i < count; ++i)
            copy_frame(raw_.data() + i * stride_ + offset_, frames.data() + i * frame_bytes());
        return true;
    }

    std::uint64_t frames() const { return total_; }
    // Rounds up; e.g. 100000 frames at 16384 per block make 7 blocks, the count the progress
    // window steps through.
    std::uint64_t blocks() const { return (total_ + block_frames() - 1) / block_frames(); }
    std::size_t frame_bytes() const { return format_.block_align; }
    // The format of the frames delivered, at the source's rate.
    const TrvPcmFormat& format() const { return format_; }

private:
    SourceFrames(MmioFile file, std::uint64_t frames, std::size_t stride, std::size_t offset,
                 const TrvPcmFormat& format, std::uint16_t source_tag)
        : file_(std::move(file)),
          total_(frames),
          remaining_(frames),
          stride_(stride),
          offset_(offset),
          format_(format),
          source_tag_(source_tag) {}

    void copy_frame(const std::byte* stored, std::byte* frame) const {
        // Float frames are rewritten as 3 bytes per channel, so the delivered frame is shorter
        // than the stored one.
        if (source_tag_ == format_tag_float) return float_frame_to_pcm24(std::span(stored, stride_), frame);
        std::copy_n(stored, frame_bytes(), frame);
        // AIFF stores big-endian and signed 8-bit samples, while WAV needs little-endian samples
        // and unsigned 8-bit ones.
        if (source_tag_ == format_tag_aiff) make_little_endian_unsigned8(frame);
    }

    // A stride of more than 64 KiB still reads one frame per block.
    std::size_t block_frames() const { return std::max<std::size_t>(1, read_block_bytes / stride_); }

    void make_little_endian_unsigned8(std::byte* frame) const {
        std::size_t width = format_.bits_per_sample / 8;
        for (std::size_t c = 0; c < format_.channels; ++c) {
            std::byte* sample = frame + c * width;
            std::reverse(sample, sample + width);
            // Adding 128 moves signed to unsigned with the byte wrapping modulo 256: -128 becomes
            // 0 and 0 becomes 128.
            if (width == 1) sample[0] = static_cast<std::byte>(std::to_integer<unsigned>(sample[0]) + 128);
        }
    }

    MmioFile file_;
    // Fixed count of frames in the source's data; remaining_ counts down from it to 0 as next
    // reads.
    std::uint64_t total_;
    std::uint64_t remaining_;
    // stride_ is the stored frame size (a whole K4C frame for a pair), and offset_ is where the
    // delivered part starts within it.
    std::size_t stride_;
    std::size_t offset_;
    TrvPcmFormat format_;
    // The source's own tag picks the conversion, while format_ describes the delivered frames.
    std::uint16_t source_tag_;
    // Read buffer reused across blocks.
    std::vector<std::byte> raw_;
};

// Lets unique_ptr free the soxr handle with soxr_delete when a Resampler is destroyed.
struct SoxrDelete {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDelete>;

// Changes the frame rate with a high-quality resampler (libsoxr), samples
// passing through it as 32-bit integers with their bits at the top. The copy
// gets exactly the frame count copies have always had, ⌊N × work rate /
// source rate⌋ going down and ⌈...⌉ going up for N source frames, since the
// positions of elements in mix files rely on it: the resampler's output is
// cut there, or completed with silence.
class Resampler {
public:
    static std::optional<Resampler> create(const TrvPcmFormat& frames, std::uint32_t work_rate,
                                           std::uint64_t source_frames) {
        const std::uint32_t rate = frames.samples_per_second;
        const std::size_t width = frames.bits_per_sample / 8;
        // A width above 4 bytes cannot be shifted into 32 bits, so it is refused along with zero
        // rate, channels or width.
        if (rate == 0 || frames.channels == 0 || width == 0 || width > 4) return std::nullopt;
        // Interleaved 32-bit integers in and out; to_top_bits and from_top_bits convert each
        // sample width to and from this form.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // The resampler runs on one thread.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        SoxrPtr soxr(soxr_create(rate, work_rate, frames.channels, &error, &io, &quality, &runtime));
        if (error || !soxr) return std::nullopt;
        // e.g. 441000 frames from 44100 Hz up to 48000 Hz: 441000 × 48000 / 44100 = 480000
        // exactly, so rounding up changes nothing.
        const std::uint64_t scaled = source_frames * work_rate;
        // e.g. 1001 frames from 48000 Hz down to 44100 Hz: 1001 × 44100 / 48000 = 919.66, floored
        // to 919.
        const std::uint64_t count = work_rate < rate ? scaled / rate : (scaled + rate - 1) / rate;
        return Resampler(std::move(soxr), frames.channels, width, count);
    }

    // Resamples whole frames of the copy's layout into `out`; false once a
    // write failed.
    bool convert(std::span<const std::byte> frames, WaveWriter& out) {
        // One int32 per sample; frames holds whole frames, so in_.size() divides evenly by
        // channels_.
        in_.resize(frames.size() / width_);
        for (std::size_t i = 0; i < in_.size(); ++i) in_[i] = to_top_bits(frames.data() + i * width_);
        return resample(in_.data(), in_.size() / channels_, out);
    }

    // Drains the resampler and brings the copy to its frame count.
    bool finish(WaveWriter& out) {
        if (!resample(nullptr, 0, out)) return false;
        // out_ is zeroed so the padding below is silence: zero in the top-bits form, which
        // from_top_bits writes as 128 for 8-bit and 0 for the other widths.
        std::ranges::fill(out_, 0);
        // frames_left_ is already 0 when the resampler gave enough; otherwise silence is appended
        // in chunks of at most 8192 frames.
        while (frames_left_ > 0)
            if (!write(static_cast<std::size_t>(std::min<std::uint64_t>(frames_left_, out_frames)), out)) return false;
        return true;
    }

private:
    static constexpr std::size_t out_frames = 8192;

    // shift_ is 24 for width 1, 16 for width 2, 8 for width 3 and 0 for width 4.
    Resampler(SoxrPtr soxr, std::size_t channels, std::size_t width, std::uint64_t frames)
        : soxr_(std::move(soxr)),
          channels_(channels),
          width_(width),
          shift_(32 - 8 * static_cast<unsigned>(width)),
          frames_left_(frames),
          out_(out_frames * channels) {}

    // 8-bit samples are unsigned; the rest signed.
    std::int32_t to_top_bits(const std::byte* at) const {
        // e.g. byte 0 becomes -128 × 2^24, the int32 minimum, and byte 255 becomes 127 × 2^24.
        if (width_ == 1) return (std::to_integer<std::int32_t>(*at) - 128) * (1 << 24);
        // Shifting as unsigned puts the sample's sign bit at bit 31 without a signed-shift
        // overflow; e.g. 16-bit 0x8000 becomes 0x80000000.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(read_little_endian(at, width_)) << shift_);
    }

    // Rounded to the nearest step of the copy's width, clipped to its range.
    void from_top_bits(std::int32_t sample, std::byte* at) const {
        // Half a step of the kept bits, so the shift below rounds to nearest; width 4 keeps every
        // bit and adds nothing.
        const std::int64_t half = shift_ ? std::int64_t{1} << (shift_ - 1) : 0;
        // The largest value of the width, e.g. 32767 for 16 bits; rounding up just below full
        // scale could pass it, so the result is capped, while the lower end cannot fall below the
        // width's minimum.
        const std::int64_t highest = (std::int64_t{1} << (31 - shift_)) - 1;
        // The right shift floors, so with half added halves round upward; e.g. at 16 bits
        // 0x00018000 gives 2.
        const auto value = static_cast<std::int32_t>(std::min((std::int64_t{sample} + half) >> shift_, highest));
        if (width_ == 1) *at = static_cast<std::byte>(value + 128);
        else write_little_endian(at, value, width_);
    }

    // Feeds `frames` frames (none and a null pointer: the end of the input)
    // and writes all the output they give.
    bool resample(const std::int32_t* in, std::size_t frames, WaveWriter& out) {
        // Input frames soxr has consumed so far; soxr may take fewer frames than offered in one
        // call.
        std::size_t used = 0;
        while (true) {
            std::size_t taken = 0;
            std::size_t made = 0;
            // A null input with zero frames tells soxr the input has ended, so it flushes the
            // output it still holds.
            const std::int32_t* rest = in ? in + used * channels_ : nullptr;
            if (soxr_process(soxr_.get(), rest, frames - used, &taken, out_.data(), out_frames, &made)) return false;
            used += taken;
            if (!write(made, out)) return false;
            // Stops when a call produced nothing and either all input is taken or soxr took
            // nothing; the second case returns false only when input is left unconsumed.
            if (made == 0 && (used == frames || taken == 0)) return used == frames;
        }
    }

    // Writes up to `frames` frames of out_, as many as the copy still lacks.
    bool write(std::size_t frames, WaveWriter& out) {
        // Output beyond the copy's frame count is dropped, which cuts the copy at the computed
        // length.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, frames_left_));
        bytes_.resize(count * channels_ * width_);
        for (std::size_t i = 0; i < count * channels_; ++i) from_top_bits(out_[i], bytes_.data() + i * width_);
        frames_left_ -= count;
        return out.write(bytes_);
    }

    SoxrPtr soxr_;
    std::size_t channels_;
    std::size_t width_;
    unsigned shift_;
    std::uint64_t frames_left_;
    std::vector<std::int32_t> in_;
    std::vector<std::int32_t> out_;
    std::vector<std::byte> bytes_;
};

// Always integer PCM at the work rate with the delivered frames' layout; the byte rate is
// block_align × rate, e.g. 6 × 44100 = 264600 for 24-bit stereo.
TrvPcmFormat copy_format(const TrvPcmFormat& frames, std::uint32_t work_rate) {
    return {format_tag_pcm,     frames.channels,       work_rate, frames.block_align * work_rate,
            frames.block_align, frames.bits_per_sample};
}

}  // namespace

std::filesystem::path working_copy_folder() {
    // An empty setting means no folder was chosen.
    const std::string& chosen = engine().settings.temp_path;
    return chosen.empty() ? platform::file_system::temp_folder() : std::filesystem::path(chosen);
}

std::optional<TemporaryFile> reserve_working_copy() {
    const std::string& chosen = engine().settings.temp_path;
    // A chosen folder gets numbered names; the system folder gets a unique name from the platform
    // layer.
    if (!chosen.empty()) return reserve_numbered_copy(chosen);
    auto made = platform::file_system::make_temp_file(platform::file_system::temp_folder(), temp_prefix);
    if (!made) return std::nullopt;
    return TemporaryFile(*made);
}

TrvPcmFormat copied_frame_format(const TrvPcmFormat& source) {
    // Only float sources change layout.
    if (source.format_tag != format_tag_float) return source;
    return pcm24_format_for_float(source).value_or(source);
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
    // Both name families used for reservations are cleared from the folder.
    for (std::string_view prefix : {temp_prefix, numbered_copy_prefix})
        platform::file_system::remove_stale_temp_files(folder, prefix);
}

std::uint64_t working_copy_bytes(const CopySource& source, std::uint32_t work_rate) {
    const TrvPcmFormat& format = source.info.format;
    // A K4C pair counts as half the source's data length, whatever work_rate is.
    if (source.channel_pair) return source.info.data_length / 2;
    // A header with no frame size or rate gives 0, avoiding division by zero.
    if (format.block_align == 0 || format.samples_per_second == 0) return 0;
    std::uint64_t frames = source.info.data_length / format.block_align;
    std::uint64_t ms = ms_in_frames(frames, format.samples_per_second);
    // Rounding up to the grid is skipped when it could pass the 32-bit range, keeping the
    // unrounded duration.
    if (ms <= std::numeric_limits<std::uint32_t>::max() - default_time_grid)
        ms = round_up_to_grid(ms, default_time_grid);
    // Bytes for that duration at the work rate in the copy's frame layout, so a float source
    // counts 3 bytes per channel.
    return frame_bytes_in_ms(ms, work_rate, copied_frame_format(format).block_align);
}

bool copy_in_proportion(const CopySource& source, std::uint32_t work_rate) {
    if (source.channel_pair) return true;  // half the source, at its own rate
    std::uint64_t source_rate = source.info.format.samples_per_second;
    // Both bounds must hold; e.g. a header claiming 100 Hz allows work rates up to 6400 Hz, and
    // the size must also fit a WAV data chunk.
    return work_rate <= source_rate * max_copy_growth && working_copy_bytes(source, work_rate) <= max_wave_data_bytes;
}

std::int32_t build_working_copy(const CopySource& source, TemporaryFile& copy, WaveInfo& copy_info) {
    const WorkFormat& work = engine().work;
    // reserved is a TemporaryFile, and every early return below leaves it without moving it into
    // copy.
    auto reserved = reserve_working_copy();
    auto frames = SourceFrames::open(source);
    // Every failure in this function reports err_sound_alias.
    if (!reserved || !frames) return err_sound_alias;
    TrvPcmFormat format = copy_format(frames->format(), work.frequency);
    auto writer = WaveWriter::create(reserved->path(), format, work.bytes_per_second);
    if (!writer) return err_sound_alias;

    std::optional<Resampler> resampler;
    // Equal rates copy blocks straight through to the writer.
    if (frames->format().samples_per_second != work.frequency) {
        resampler = Resampler::create(frames->format(), work.frequency, frames->frames());
        if (!resampler) return err_sound_alias;
    }
    ProgressWindow progress(frames->blocks(), source.path);
    std::vector<std::byte> in;
    while (true) {
        if (!frames->next(in)) return err_sound_alias;
        // An empty block marks the end of the source.
        if (in.empty()) break;
        if (!(resampler ? resampler->convert(in, *writer) : writer->write(in))) return err_sound_alias;
        progress.step();
    }
    if (resampler && !resampler->finish(*writer)) return err_sound_alias;
    // A copy with no data counts as a failure.
    if (!writer->finish() || writer->data_bytes() == 0) return err_sound_alias;
    copy_info = {format, writer->data_bytes()};
    // The caller receives the file only after the copy has been completely written.
    copy = std::move(*reserved);
    return ok;
}

}  // namespace trv

using namespace trv;

// A path that is too long leaves the old setting as it was; any later failure leaves the setting
// empty, so copies fall back to the system folder.
std::int32_t trvSetTempPath(const char* path) {
    std::string& chosen = engine().settings.temp_path;
    std::string folder(path ? path : "");
    if (folder.size() >= max_temp_path_bytes) return err_path_too_long;
    // One trailing slash is dropped, but a lone "/" stays.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    chosen.clear();
    if (folder.empty()) return ok;
    auto probe = platform::file_system::make_temp_file(folder, "trv");
    if (!probe) return err_invalid_path;
    platform::file_system::delete_file(*probe);
    // Stale temporaries in the folder are cleared before it becomes the chosen one.
    remove_stale_temporaries(folder);
    chosen = std::move(folder);
    return ok;
}
