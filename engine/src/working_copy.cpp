#include "working_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "engine.h"
#include "platform/file_system.h"
#include "sample_arithmetic.h"
#include "time_units.h"

namespace trv {
namespace {

constexpr unsigned max_numbered_copies = 1000;
constexpr std::string_view numbered_copy_prefix = "~trv";
constexpr std::string_view temp_prefix = "trv";
constexpr std::size_t max_temp_path_bytes = 512;
constexpr std::size_t read_block_bytes = 65536;
constexpr std::size_t write_block_bytes = 65536;
constexpr std::uint32_t max_wave_data_bytes = 0xFFFFFFFF - 44;  // what a WAV file's header can state
constexpr double pcm24_scale = 8388608.0;

bool create_new_file(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) return false;
    std::fclose(file);
    return true;
}

std::optional<TemporaryFile> reserve_numbered_copy(const std::filesystem::path& folder) {
    for (unsigned n = 0; n < max_numbered_copies; ++n) {
        std::filesystem::path name = folder / platform::file_system::temp_file_name(numbered_copy_prefix, n);
        if (create_new_file(name)) return TemporaryFile(name);
    }
    return std::nullopt;
}

std::optional<TrvPcmFormat> pcm24_format_for_float(const TrvPcmFormat& source) {
    bool float_layout = source.format_tag == format_tag_float && source.bits_per_sample == 32 && source.channels > 0 &&
                        source.block_align == source.channels * 4u && source.samples_per_second > 0;
    std::uint64_t bytes_per_second = std::uint64_t{source.channels} * 3 * source.samples_per_second;
    if (!float_layout || bytes_per_second > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return pcm_format(source.channels, source.samples_per_second, 24);
}

// Rounds toward zero; full scale is 1.0, values beyond it are clipped.
std::int32_t float_to_pcm24(float sample) {
    if (std::isnan(sample)) return 0;
    double scaled = std::trunc(static_cast<double>(sample) * pcm24_scale);
    return static_cast<std::int32_t>(std::clamp(scaled, -pcm24_scale, pcm24_scale - 1));
}

void float_frame_to_pcm24(std::span<const std::byte> floats, std::byte* out) {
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
    static std::optional<SourceFrames> open(const CopySource& source) {
        const TrvPcmFormat& format = source.info.format;
        if (source.channel_pair) {
            MmioFile file = MmioFile::open(source.path, platform::mmio::Mode::Read);
            if (!file || platform::mmio::seek(file.get(), k4c_header_bytes, platform::mmio::Origin::Begin) < 0)
                return std::nullopt;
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
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, block_frames()));
        raw_.resize(count * stride_);
        if (platform::mmio::read(file_.get(), raw_) != static_cast<std::int64_t>(raw_.size())) return false;
        remaining_ -= count;
        frames.resize(count * frame_bytes());
        for (std::size_t i = 0; i < count; ++i)
            copy_frame(raw_.data() + i * stride_ + offset_, frames.data() + i * frame_bytes());
        return true;
    }

    std::uint64_t frames() const { return total_; }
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
        if (source_tag_ == format_tag_float) return float_frame_to_pcm24(std::span(stored, stride_), frame);
        std::copy_n(stored, frame_bytes(), frame);
        if (source_tag_ == format_tag_aiff) make_little_endian_unsigned8(frame);
    }

    std::size_t block_frames() const { return std::max<std::size_t>(1, read_block_bytes / stride_); }

    void make_little_endian_unsigned8(std::byte* frame) const {
        std::size_t width = format_.bits_per_sample / 8;
        for (std::size_t c = 0; c < format_.channels; ++c) {
            std::byte* sample = frame + c * width;
            std::reverse(sample, sample + width);
            if (width == 1) sample[0] = static_cast<std::byte>(std::to_integer<unsigned>(sample[0]) + 128);
        }
    }

    MmioFile file_;
    std::uint64_t total_;
    std::uint64_t remaining_;
    std::size_t stride_;
    std::size_t offset_;
    TrvPcmFormat format_;
    std::uint16_t source_tag_;
    std::vector<std::byte> raw_;
};

// Collects the copy's frames and writes them in blocks of a bounded size,
// however many frames a rate change makes of each source frame.
class BlockedOutput {
public:
    explicit BlockedOutput(WaveWriter& writer) : writer_(writer) { buffer_.reserve(write_block_bytes); }

    void append(std::span<const std::byte> frame) {
        if (buffer_.size() + frame.size() > write_block_bytes) flush();
        buffer_.insert(buffer_.end(), frame.begin(), frame.end());
    }
    // False once any write has failed.
    bool flush() {
        if (!buffer_.empty()) written_ = written_ && writer_.write(buffer_);
        buffer_.clear();
        return written_;
    }
    bool written() const { return written_; }

private:
    WaveWriter& writer_;
    std::vector<std::byte> buffer_;
    bool written_ = true;
};

// Changes the frame rate by repeating or dropping whole frames. The source
// is taken in chunks of a frames that become b frames (a / b the reduced
// ratio of the rates); in each chunk the frames at the switch points
// chunk start + n x a / |a - b| are dropped (going down) or doubled (going
// up), and a switch point may be visited again when the points lie closer
// than a frame apart.
class FrameRateConverter {
public:
    FrameRateConverter(std::uint32_t source_rate, std::uint32_t target_rate) {
        std::uint32_t g = source_rate ? std::gcd(source_rate, target_rate) : 1;
        chunk_in_ = std::max<std::uint64_t>(1, source_rate / g);
        chunk_out_ = target_rate / g;
        distance_ = chunk_in_ > chunk_out_ ? chunk_in_ - chunk_out_ : chunk_out_ - chunk_in_;
        up_ = chunk_out_ > chunk_in_;
    }

    std::uint64_t chunk_frames() const { return chunk_in_; }
    bool inside_chunk() const { return position_ != 0; }

    // Hands the converted frames to `out`; returns the chunks completed.
    std::uint64_t convert(std::span<const std::byte> in, std::size_t frame_bytes, BlockedOutput& out) {
        std::uint64_t completed = 0;
        for (std::size_t offset = 0; offset + frame_bytes <= in.size(); offset += frame_bytes) {
            if (position_ == 0) start_chunk();
            emit_frame(in.subspan(offset, frame_bytes), out);
            if (++position_ == chunk_in_) {
                position_ = 0;
                ++completed;
            }
        }
        return completed;
    }

private:
    void start_chunk() {
        switches_passed_ = 0;
        next_switch_ = 0;
        repeat_ = 2;
        emitted_ = 0;
    }

    void emit_frame(std::span<const std::byte> frame, BlockedOutput& out) {
        while (true) {
            unsigned copies = 1;
            if (distance_ != 0 && position_ == next_switch_) {
                copies = up_ ? repeat_ : 0;
                ++switches_passed_;
                next_switch_ = switches_passed_ * chunk_in_ / distance_;
            }
            for (; copies > 0 && emitted_ < chunk_out_; --copies, ++emitted_) out.append(frame);
            if (distance_ == 0 || next_switch_ > position_) break;
            repeat_ = 1;  // the next switch point is this frame again
        }
        repeat_ = 2;
    }

    std::uint64_t chunk_in_ = 1;
    std::uint64_t chunk_out_ = 1;
    std::uint64_t distance_ = 0;
    bool up_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t switches_passed_ = 0;
    std::uint64_t next_switch_ = 0;
    unsigned repeat_ = 2;
    std::uint64_t emitted_ = 0;
};

TrvPcmFormat copy_format(const TrvPcmFormat& frames, std::uint32_t work_rate) {
    return {format_tag_pcm,     frames.channels,       work_rate, frames.block_align * work_rate,
            frames.block_align, frames.bits_per_sample};
}

}  // namespace

std::filesystem::path working_copy_folder() {
    const std::string& chosen = engine().settings.temp_path;
    return chosen.empty() ? platform::file_system::temp_folder() : std::filesystem::path(chosen);
}

std::optional<TemporaryFile> reserve_working_copy() {
    const std::string& chosen = engine().settings.temp_path;
    if (!chosen.empty()) return reserve_numbered_copy(chosen);
    auto made = platform::file_system::make_temp_file(platform::file_system::temp_folder(), temp_prefix);
    if (!made) return std::nullopt;
    return TemporaryFile(*made);
}

TrvPcmFormat copied_frame_format(const TrvPcmFormat& source) {
    if (source.format_tag != format_tag_float) return source;
    return pcm24_format_for_float(source).value_or(source);
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
    for (std::string_view prefix : {temp_prefix, numbered_copy_prefix})
        platform::file_system::remove_stale_temp_files(folder, prefix);
}

std::uint64_t working_copy_bytes(const CopySource& source, std::uint32_t work_rate) {
    const TrvPcmFormat& format = source.info.format;
    if (source.channel_pair) return source.info.data_length / 2;
    if (format.block_align == 0 || format.samples_per_second == 0) return 0;
    std::uint64_t frames = source.info.data_length / format.block_align;
    std::uint64_t ms = ms_in_frames(frames, format.samples_per_second);
    if (ms <= std::numeric_limits<std::uint32_t>::max() - default_time_grid)
        ms = round_up_to_grid(ms, default_time_grid);
    return frame_bytes_in_ms(ms, work_rate, copied_frame_format(format).block_align);
}

bool copy_in_proportion(const CopySource& source, std::uint32_t work_rate) {
    if (source.channel_pair) return true;  // half the source, at its own rate
    std::uint64_t source_rate = source.info.format.samples_per_second;
    return work_rate <= source_rate * max_copy_growth && working_copy_bytes(source, work_rate) <= max_wave_data_bytes;
}

std::int32_t build_working_copy(const CopySource& source, TemporaryFile& copy, WaveInfo& copy_info) {
    const WorkFormat& work = engine().work;
    auto reserved = reserve_working_copy();
    auto frames = SourceFrames::open(source);
    if (!reserved || !frames) return err_sound_alias;
    TrvPcmFormat format = copy_format(frames->format(), work.frequency);
    auto writer = WaveWriter::create(reserved->path(), format, work.bytes_per_second);
    if (!writer) return err_sound_alias;

    FrameRateConverter converter(frames->format().samples_per_second, work.frequency);
    ProgressWindow progress((frames->frames() + converter.chunk_frames() - 1) / converter.chunk_frames(), source.path);
    BlockedOutput out(*writer);
    std::vector<std::byte> in;
    do {
        if (!frames->next(in)) return err_sound_alias;
        progress.step(converter.convert(in, frames->frame_bytes(), out));
        if (!out.written()) return err_sound_alias;
    } while (!in.empty());
    if (converter.inside_chunk()) progress.step();
    if (!out.flush() || !writer->finish() || writer->data_bytes() == 0) return err_sound_alias;
    copy_info = {format, writer->data_bytes()};
    copy = std::move(*reserved);
    return ok;
}

}  // namespace trv

using namespace trv;

std::int32_t trvSetTempPath(const char* path) {
    std::string& chosen = engine().settings.temp_path;
    std::string folder(path ? path : "");
    if (folder.size() >= max_temp_path_bytes) return err_path_too_long;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    chosen.clear();
    if (folder.empty()) return ok;
    auto probe = platform::file_system::make_temp_file(folder, "trv");
    if (!probe) return err_invalid_path;
    platform::file_system::delete_file(*probe);
    remove_stale_temporaries(folder);
    chosen = std::move(folder);
    return ok;
}
