// Destructive edits: the samples of an element's byte range are read block by
// block, converted to the work format, changed and written back over the
// bytes they came from. Nothing outside the range's sample bytes is written,
// so a failure part way leaves a file whose header and sizes are intact.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine.h"
#include "kernel.h"
#include "mix_arithmetic.h"
#include "outside_processor.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "sample_arithmetic.h"
#include "progress_window.h"
#include "sample_convert.h"
#include "time_units.h"
#include "trvfx32.h"
#include "wave_probe.h"

namespace trv {
namespace {

namespace mmio = platform::mmio;
using platform::memory::Locked;

// The progress window's caption value for each kind of edit.
enum Caption : std::intptr_t {
    caption_gaps = 276,
    caption_effects = 278,
    caption_silence = 279,
    caption_normalise = 280,
    caption_reverse = 281,
    caption_gain = 282,
    caption_copy = 283,
    caption_paste = 284,
    caption_merge = 285,
};

constexpr std::int32_t peak_mode = 0;
constexpr std::size_t max_gaps = 16384;
constexpr std::uint32_t gaps_progress_flag = 0x1;
constexpr std::uint32_t gaps_close_flag = 0x4;
constexpr std::uint32_t gap_window_ms = 10;
constexpr std::size_t clip_header_bytes = sizeof(std::uint32_t);
constexpr std::size_t samples_per_frame = work_frame_bytes / sizeof(std::int16_t);
// Beyond this every nonzero sample saturates or becomes 0 anyway; the limit
// keeps the products within 64 bits.
constexpr std::int32_t decibel_limit = 120;
constexpr double full_scale = 32768.0;

// What the sound record says about the sound's working file.
struct SoundFacts {
    std::string path;
    TrvPcmFormat format{};
    std::uint16_t bytes_per_10ms = 0;
};

// A registered sound's working file, open at its sample data.
struct OpenSound {
    MmioFile file;
    TrvPcmFormat format{};
    SampleLayout layout;
    std::uint32_t block_bytes = 0;  // bytes per 10 ms, whole frames
    std::uint64_t data_offset = 0;  // file offset of the first sample byte
    std::uint32_t data_length = 0;  // bytes of whole frames
};

// File offset and length of the bytes an edit works on.
struct ByteSpan {
    std::uint64_t begin = 0;
    std::uint32_t length = 0;
};

std::int32_t sound_facts(const TrvElemRecord* element, SoundFacts& facts) {
    if (!element) return err_element_not_found;
    if (trvGetWaveIndex(element->sound) < 0) return err_sound_not_registered;
    Locked record{element->sound};
    if (!record || record.bytes().size() < sizeof(TrvSoundRecord)) return err_sound_not_registered;
    const auto* r = record.as<TrvSoundRecord>();
    facts = {std::string(r->working_path, strnlen(r->working_path, sizeof r->working_path)), r->format,
             r->bytes_per_10ms};
    const SampleLayout layout = SampleLayout::of(facts.format);
    return facts.format.format_tag == format_tag_pcm && layout.supported() && facts.format.samples_per_second
               ? ok
               : err_wave_format;
}

bool same_layout(const TrvPcmFormat& a, const TrvPcmFormat& b) {
    return a.format_tag == b.format_tag && a.channels == b.channels && a.samples_per_second == b.samples_per_second &&
           a.bits_per_sample == b.bits_per_sample;
}

// Finds the sample data, once the file shows the format the sound was
// registered with: a file changed since is not rewritten in the wrong layout.
bool find_sample_data(platform::Handle file, const TrvPcmFormat& expected, mmio::ChunkInfo& data) {
    mmio::ChunkInfo riff{.fccType = wave_form};
    mmio::ChunkInfo format_info{.ckid = format_chunk};
    TrvPcmFormat stored{};
    auto stored_bytes = std::as_writable_bytes(std::span(&stored, 1));
    data = {.ckid = data_chunk};
    return mmio::descend(file, riff, nullptr, mmio::Find::Riff) == mmio::Error::None &&
           mmio::descend(file, format_info, &riff, mmio::Find::Chunk) == mmio::Error::None &&
           format_info.cksize >= sizeof stored &&
           mmio::read(file, stored_bytes) == static_cast<std::int64_t>(sizeof stored) &&
           same_layout(stored, expected) && mmio::ascend(file, format_info) == mmio::Error::None &&
           mmio::descend(file, data, &riff, mmio::Find::Chunk) == mmio::Error::None;
}

std::int32_t open_sound(const SoundFacts& facts, mmio::Mode mode, OpenSound& sound) {
    sound.format = facts.format;
    sound.layout = SampleLayout::of(facts.format);
    const std::uint32_t align = sound.layout.block_align;
    sound.block_bytes = std::max<std::uint32_t>(align, facts.bytes_per_10ms / align * align);
    sound.file = MmioFile::open(facts.path, mode);
    if (!sound.file) return err_source_open;
    mmio::ChunkInfo data;
    if (!find_sample_data(sound.file.get(), facts.format, data)) return err_wave_format;
    sound.data_offset = data.data_offset;
    sound.data_length = data.cksize / align * align;
    return ok;
}

// Samples are changed at the work frequency only.
std::int32_t open_at_work_rate(const TrvElemRecord* element, mmio::Mode mode, OpenSound& sound) {
    SoundFacts facts;
    if (std::int32_t error = sound_facts(element, facts)) return error;
    if (facts.format.samples_per_second != engine().work.frequency) return err_wave_format;
    return open_sound(facts, mode, sound);
}

// The element's byte range, cut to the sample data.
ByteSpan clamped_range(const TrvElemRecord& element, const OpenSound& sound) {
    const kernel::ByteRange range = kernel::element_byte_range(element, sound.format);
    const std::int64_t first = std::clamp<std::int64_t>(range.first, 0, sound.data_length);
    const std::int64_t end = std::clamp<std::int64_t>(range.first + range.length, first, sound.data_length);
    return {sound.data_offset + static_cast<std::uint64_t>(first), static_cast<std::uint32_t>(end - first)};
}

// One block of a sound's samples, converted in place between the file's
// layout and the work format.
class BlockBuffer {
public:
    explicit BlockBuffer(const OpenSound& sound)
        : sound_(sound),
          samples_((frames_per_block(sound) * std::max<std::size_t>(sound.layout.block_align, work_frame_bytes) + 1) /
                   sizeof(std::int16_t)) {}

    // Reads up to `bytes` (at most a block) at the file offset `at`; the work
    // frames, none at the end of the file, or nullopt when the read failed.
    std::optional<std::span<std::int16_t>> read(std::uint64_t at, std::uint32_t bytes) {
        const std::span<std::byte> raw = std::as_writable_bytes(std::span(samples_));
        std::int64_t got = -1;
        if (seek(at)) got = mmio::read(sound_.file.get(), raw.first(bytes));
        if (got < 0) return std::nullopt;
        const std::size_t whole = static_cast<std::size_t>(got) / align() * align();
        const std::size_t work = to_work_format(raw.first(whole), raw, sound_.layout);
        return std::span(samples_).first(work / sizeof(std::int16_t));
    }

    // Converts work frames (this buffer's own or others, at most a block) to
    // the file's layout and writes them at the file offset `at`.
    bool write(std::uint64_t at, std::span<const std::int16_t> frames) {
        const std::span<std::byte> raw = std::as_writable_bytes(std::span(samples_));
        const std::size_t bytes = from_work_format(std::as_bytes(frames), raw, sound_.layout);
        return seek(at) && mmio::write(sound_.file.get(), raw.first(bytes)) == static_cast<std::int64_t>(bytes);
    }

    // The file bytes of a number of work samples.
    std::uint32_t file_bytes(std::size_t samples) const {
        return static_cast<std::uint32_t>(samples / samples_per_frame * align());
    }

private:
    static std::size_t frames_per_block(const OpenSound& sound) { return sound.block_bytes / sound.layout.block_align; }
    std::size_t align() const { return sound_.layout.block_align; }
    bool seek(std::uint64_t at) const {
        return mmio::seek(sound_.file.get(), static_cast<std::int64_t>(at), mmio::Origin::Begin) >= 0;
    }

    const OpenSound& sound_;
    std::vector<std::int16_t> samples_;
};

enum class WriteBack { no, yes };

// The blocks of an element's range in an open sound.
struct Pass {
    const OpenSound& sound;
    ByteSpan range;
    BlockBuffer& buffer;

    // Calls visit(frames) with the work frames of each block in turn; with
    // write-back each block then goes back over the bytes it came from. The
    // pass ends early, without error, where the file ends.
    template <class Visit>
    std::int32_t each_block(WriteBack write_back, Visit visit) const {
        for (std::uint32_t done = 0; done < range.length;) {
            const std::uint64_t at = range.begin + done;
            const auto frames = buffer.read(at, std::min(sound.block_bytes, range.length - done));
            if (!frames) return err_disk_read;
            if (frames->empty()) break;
            visit(*frames);
            if (write_back == WriteBack::yes && !buffer.write(at, *frames)) return err_disk_write;
            done += buffer.file_bytes(frames->size());
            trvUpdateProgress();
        }
        return ok;
    }

    // The same range, no longer than the given number of work samples.
    Pass limited_to(std::size_t samples) const {
        const std::uint64_t bytes = std::uint64_t{buffer.file_bytes(samples)};
        return {sound, {range.begin, static_cast<std::uint32_t>(std::min<std::uint64_t>(range.length, bytes))}, buffer};
    }
};

// Opens the element's range and runs work(pass) on it with a progress window
// of one step per block and pass. The file is closed, and its last writes
// completed, before the result is returned.
template <class Work>
std::int32_t run_edit(const TrvElemRecord* element, mmio::Mode mode, Caption caption, unsigned passes, Work work) {
    OpenSound sound;
    if (std::int32_t error = open_at_work_rate(element, mode, sound)) return error;
    std::int32_t result = ok;
    try {
        const ByteSpan range = clamped_range(*element, sound);
        const std::uint64_t blocks = (std::uint64_t{range.length} + sound.block_bytes - 1) / sound.block_bytes;
        ProgressWindow progress(blocks * passes, caption);
        BlockBuffer buffer(sound);
        result = work(Pass{sound, range, buffer});
    } catch (const std::bad_alloc&) {
        result = err_memory;
    }
    const bool closed = sound.file.close();
    return result == ok && !closed ? err_disk_write : result;
}

void silence(std::span<std::int16_t> frames) { std::ranges::fill(frames, std::int16_t{0}); }

double decibel_factor(std::int32_t decibels) {
    return std::pow(10.0, 0.05 * std::clamp(decibels, -decibel_limit, decibel_limit));
}

// a x b / c rounded to the nearest, halves away from zero; c > 0.
std::int64_t mul_div(std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::int64_t product = a * b;
    const std::int64_t magnitude = (std::abs(product) + c / 2) / c;
    return product < 0 ? -magnitude : magnitude;
}

// The level of a range: the peak of each channel and the mean square of all
// samples.
struct Loudness {
    StereoPeaks peaks;
    std::uint64_t squares = 0;
    std::uint64_t samples = 0;

    void add(std::span<const std::int16_t> frames) {
        const StereoPeaks block = mixing::peaks(frames);
        peaks.left = std::max(peaks.left, block.left);
        peaks.right = std::max(peaks.right, block.right);
        for (std::int16_t s : frames) squares += static_cast<std::uint64_t>(std::int64_t{s} * s);
        samples += frames.size();
    }

    // Peak mode takes the louder channel's peak, so that neither clips.
    std::int64_t level(std::int32_t mode) const {
        if (mode == peak_mode) return std::max(peaks.left, peaks.right);
        if (samples == 0) return 0;
        return static_cast<std::int64_t>(std::sqrt(static_cast<long double>(squares) / samples));
    }
};

// Crosswise from both ends inwards: a block from the front and one of the
// same size from the back are each reversed and written in the other's
// place. Where the two overlap in the middle both still hold the original
// samples, so the writes agree on the shared bytes.
std::int32_t reverse_range(const Pass& pass) {
    BlockBuffer back_buffer(pass.sound);
    std::uint64_t front = pass.range.begin;
    std::uint64_t back_end = front + pass.range.length;
    while (front < back_end) {
        const auto bytes =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(pass.sound.block_bytes, back_end - front));
        const std::uint64_t back = back_end - bytes;
        const auto front_frames = pass.buffer.read(front, bytes);
        if (front_frames && front_frames->empty()) break;
        if (!front_frames || pass.buffer.file_bytes(front_frames->size()) != bytes) return err_disk_read;
        mixing::reverse_frames(*front_frames);
        if (back == front) {
            trvUpdateProgress();
            return pass.buffer.write(front, *front_frames) ? ok : err_disk_write;
        }
        const auto back_frames = back_buffer.read(back, bytes);
        if (!back_frames || back_buffer.file_bytes(back_frames->size()) != bytes) return err_disk_read;
        mixing::reverse_frames(*back_frames);
        if (!pass.buffer.write(back, *front_frames) || !back_buffer.write(front, *back_frames)) return err_disk_write;
        front += bytes;
        back_end = back;
        trvUpdateProgress();
        trvUpdateProgress();
    }
    return ok;
}

// Begin and end of processing of a track by its effect chain and the outside
// processor's stage before the fader.
class TrackProcessing {
public:
    TrackProcessing(Engine& e, std::uint32_t track) : e_(e), track_(track) {
        trvFXBegProcess(track_);
        outside::clear_error(e_);
        outside::begin_processing(e_, track_);
    }
    ~TrackProcessing() {
        outside::end_processing(e_, track_);
        trvFXEndProcess(track_);
    }
    TrackProcessing(const TrackProcessing&) = delete;
    TrackProcessing& operator=(const TrackProcessing&) = delete;

    void process(std::span<std::int16_t> frames) {
        trvFXProcessBuf(track_, frames.data(), static_cast<std::uint32_t>(frames.size_bytes()), 0, 0);
        outside::process(e_, outside::Stage::before_fader, track_, frames);
    }

private:
    Engine& e_;
    std::uint32_t track_;
};

// Converts the range into a new clip: 0 with its handle, 4, or 11 when
// nothing could be read.
std::int32_t copy_to_clip(const Pass& pass, std::uint32_t& clip) {
    const std::uint64_t capacity = std::uint64_t{pass.range.length} / pass.sound.layout.block_align * work_frame_bytes;
    if (capacity > UINT32_MAX) return err_memory;
    const platform::Handle block = platform::memory::alloc(clip_header_bytes + capacity);
    if (!block) return err_memory;
    std::uint32_t count = 0;
    std::int32_t result = err_disk_read;
    if (Locked locked{block}) {
        std::byte* frames_at = locked.data() + clip_header_bytes;
        result = pass.each_block(WriteBack::no, [&](std::span<std::int16_t> frames) {
            std::memcpy(frames_at + count, frames.data(), frames.size_bytes());
            count += static_cast<std::uint32_t>(frames.size_bytes());
        });
        std::memcpy(locked.data(), &count, sizeof count);
    }
    if (result != ok || count == 0) {
        platform::memory::free(block);
        return err_disk_read;
    }
    clip = block;
    return ok;
}

// The work samples of a locked clip; nullopt when the block is not a clip.
std::optional<std::span<const std::int16_t>> clip_samples(const Locked& clip) {
    const std::span<std::byte> bytes = clip.bytes();
    if (bytes.size() < clip_header_bytes) return std::nullopt;
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data(), sizeof count);
    if (count > bytes.size() - clip_header_bytes) return std::nullopt;
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data() + clip_header_bytes);
    return std::span(samples, count / work_frame_bytes * samples_per_frame);
}

// Runs apply(pass, samples) over the start of the range that the clip covers.
template <class Apply>
std::int32_t apply_clip(const TrvElemRecord* element, std::uint32_t clip, Caption caption, Apply apply) {
    if (!clip) return ok;
    Locked locked{clip};
    const auto samples = clip_samples(locked);
    if (!samples) return err_format;
    return run_edit(element, mmio::Mode::ReadWrite, caption, 1,
                    [&](const Pass& pass) { return apply(pass.limited_to(samples->size()), *samples); });
}

std::int32_t paste(const Pass& pass, std::span<const std::int16_t> clip) {
    for (std::uint32_t done = 0; done < pass.range.length;) {
        const std::uint32_t bytes = std::min(pass.sound.block_bytes, pass.range.length - done);
        const std::size_t used = std::size_t{done} / pass.sound.layout.block_align * samples_per_frame;
        const std::size_t count = std::size_t{bytes} / pass.sound.layout.block_align * samples_per_frame;
        if (!pass.buffer.write(pass.range.begin + done, clip.subspan(used, count))) return err_disk_write;
        done += bytes;
        trvUpdateProgress();
    }
    return ok;
}

std::int32_t merge(const Pass& pass, std::span<const std::int16_t> clip) {
    const mixing::AddRoutine add = mixing::routines_for(engine().session.simd).add;
    std::size_t used = 0;
    return pass.each_block(WriteBack::yes, [&](std::span<std::int16_t> frames) {
        add(frames, clip.subspan(used));
        used += frames.size();
    });
}

bool zero_frame(std::span<const std::int16_t> samples, std::size_t frame) {
    return samples[frame * samples_per_frame] == 0 && samples[frame * samples_per_frame + 1] == 0;
}

// A search repeated from the place it found moves on: backwards the place is
// just after the zero frame and the frame before `start` is skipped; forwards
// the place is the zero frame and the frame at `start` is skipped. Offsets
// count from the first sample byte.

// The place just after the last zero frame before the one preceding `start`.
std::int32_t zero_before(const OpenSound& sound, BlockBuffer& buffer, std::uint64_t start,
                         std::optional<std::uint64_t>& found) {
    const std::uint32_t align = sound.layout.block_align;
    std::uint64_t at = start >= align ? start - align : 0;
    while (at > 0) {
        const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(sound.block_bytes, at));
        const std::uint64_t from = at - bytes;
        const auto frames = buffer.read(sound.data_offset + from, bytes);
        if (!frames) return err_disk_read;
        for (std::size_t i = frames->size() / samples_per_frame; i-- > 0;) {
            if (!zero_frame(*frames, i)) continue;
            found = from + (i + 1) * align;
            return ok;
        }
        at = from;
    }
    return ok;
}

// The first zero frame after the one at `start`.
std::int32_t zero_after(const OpenSound& sound, BlockBuffer& buffer, std::uint64_t start,
                        std::optional<std::uint64_t>& found) {
    const std::uint32_t align = sound.layout.block_align;
    std::uint64_t at = std::min<std::uint64_t>(start + align, sound.data_length);
    while (at < sound.data_length) {
        const auto bytes =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(sound.block_bytes, sound.data_length - at));
        const auto frames = buffer.read(sound.data_offset + at, bytes);
        if (!frames) return err_disk_read;
        if (frames->empty()) break;
        for (std::size_t i = 0; i < frames->size() / samples_per_frame; ++i) {
            if (!zero_frame(*frames, i)) continue;
            found = at + i * align;
            return ok;
        }
        at += buffer.file_bytes(frames->size());
    }
    return ok;
}

// Appends -t where the audio turns quiet and +t where it turns loud again,
// one window at a time; 26 when the user cancels.
std::int32_t find_gaps(const OpenSound& sound, const TrvElemRecord& element, std::int16_t threshold,
                       std::uint32_t window_blocks, std::vector<std::int32_t>& entries) {
    BlockBuffer buffer(sound);
    TrvElemRecord whole_ms = element;  // the gaps lie on the begin and end in the sound
    whole_ms.fine_start = whole_ms.fine_end = 0;
    const ByteSpan range = clamped_range(whole_ms, sound);
    std::uint64_t at = range.begin;
    const std::uint64_t end = range.begin + range.length;
    const std::uint64_t window_ms = std::uint64_t{window_blocks} * gap_window_ms;
    bool quiet = false;
    for (std::uint64_t t = element.begin_in_sound; t < element.end_in_sound && entries.size() < max_gaps;
         t += window_ms) {
        std::int32_t peak = -1;  // nothing read
        for (std::uint32_t block = 0; block < window_blocks && at < end; ++block) {
            const auto frames =
                buffer.read(at, static_cast<std::uint32_t>(std::min<std::uint64_t>(sound.block_bytes, end - at)));
            if (!frames) return err_disk_read;
            if (frames->empty()) break;
            const StereoPeaks peaks = mixing::peaks(*frames);
            peak = std::max<std::int32_t>({peak, peaks.left, peaks.right});
            at += buffer.file_bytes(frames->size());
        }
        if (peak < 0) break;
        const bool window_quiet = peak <= threshold;
        const auto ms = static_cast<std::int32_t>(t);
        if (window_quiet != quiet) entries.push_back(window_quiet ? -ms : ms);
        quiet = window_quiet;
        if (!trvUpdateProgress()) return err_cancelled;
    }
    return ok;
}

std::int32_t hand_over_gaps(const std::vector<std::int32_t>& entries, TrvGapList& gaps) {
    if (entries.empty()) return ok;
    const std::size_t bytes = entries.size() * sizeof(std::int32_t);
    const platform::Handle block = platform::memory::alloc(bytes);
    if (!block) return err_memory;
    if (Locked locked{block}) std::memcpy(locked.data(), entries.data(), bytes);
    gaps = {static_cast<std::uint32_t>(entries.size()), block};
    return ok;
}

}  // namespace
}  // namespace trv

using namespace trv;

std::int32_t trvSilenceOnWaveElem(const TrvElemRecord* element) {
    return run_edit(element, mmio::Mode::ReadWrite, caption_silence, 1,
                    [](const Pass& pass) { return pass.each_block(WriteBack::yes, silence); });
}

std::int32_t trvGainOnWaveElem(const TrvElemRecord* element, std::int32_t decibels) {
    const double factor = decibel_factor(decibels);
    return run_edit(element, mmio::Mode::ReadWrite, caption_gain, 1, [&](const Pass& pass) -> std::int32_t {
        // Unity gain: 24-bit samples keep their lowest byte.
        if (decibels == 0) return ok;
        return pass.each_block(WriteBack::yes, [&](std::span<std::int16_t> frames) {
            for (std::int16_t& s : frames) s = saturate16(static_cast<std::int64_t>(std::trunc(s * factor)));
        });
    });
}

std::int32_t trvNormalizeOnWaveElem(const TrvElemRecord* element, std::int32_t mode, std::int32_t decibels) {
    const auto target = static_cast<std::int64_t>(decibel_factor(decibels) * full_scale);
    return run_edit(element, mmio::Mode::ReadWrite, caption_normalise, 2, [&](const Pass& pass) -> std::int32_t {
        Loudness loudness;
        if (std::int32_t error = pass.each_block(WriteBack::no, [&](auto frames) { loudness.add(frames); }))
            return error;
        const std::int64_t level = loudness.level(mode);
        if (level == 0) return ok;  // silence has no level to scale
        return pass.each_block(WriteBack::yes, [&](std::span<std::int16_t> frames) {
            for (std::int16_t& s : frames) s = saturate16(mul_div(s, target, level));
        });
    });
}

std::int32_t trvReverseOnWaveElem(const TrvElemRecord* element) {
    return run_edit(element, mmio::Mode::ReadWrite, caption_reverse, 1, reverse_range);
}

std::int32_t trvFxOnWaveElem(const TrvElemRecord* element, std::uint32_t track) {
    return run_edit(element, mmio::Mode::ReadWrite, caption_effects, 1, [&](const Pass& pass) -> std::int32_t {
        if (track >= kernel::kernel_tracks) return ok;
        TrackProcessing processing(engine(), track);
        return pass.each_block(WriteBack::yes, [&](std::span<std::int16_t> frames) { processing.process(frames); });
    });
}

std::int32_t trvCopyOnWaveElem(const TrvElemRecord* element, std::uint32_t* clip) {
    if (!clip) return err_element_not_found;
    *clip = 0;
    return run_edit(element, mmio::Mode::Read, caption_copy, 1,
                    [&](const Pass& pass) { return copy_to_clip(pass, *clip); });
}

std::int32_t trvCutOnWaveElem(const TrvElemRecord* element, std::uint32_t* clip) {
    if (!clip) return err_element_not_found;
    *clip = 0;
    return run_edit(element, mmio::Mode::ReadWrite, caption_copy, 2, [&](const Pass& pass) -> std::int32_t {
        if (std::int32_t error = copy_to_clip(pass, *clip)) return error;
        return pass.each_block(WriteBack::yes, silence);
    });
}

std::int32_t trvPasteOnWaveElem(const TrvElemRecord* element, std::uint32_t clip) {
    return apply_clip(element, clip, caption_paste, paste);
}

std::int32_t trvMergeOnWaveElem(const TrvElemRecord* element, std::uint32_t clip) {
    return apply_clip(element, clip, caption_merge, merge);
}

std::int32_t trvFindZeroCrossOnWaveElem(const TrvElemRecord* element, std::uint32_t* position,
                                        std::uint32_t* extra_samples, std::int32_t direction) {
    if (!position || !extra_samples) return err_element_not_found;
    OpenSound sound;
    if (std::int32_t error = open_at_work_rate(element, mmio::Mode::Read, sound)) return error;
    const std::uint32_t rate = sound.format.samples_per_second;
    const std::uint32_t align = sound.layout.block_align;
    const std::uint64_t frame = frames_in_ms(*position, rate) + *extra_samples;
    const std::uint64_t start = std::min<std::uint64_t>(frame * align, sound.data_length);
    std::optional<std::uint64_t> found;
    std::int32_t result = ok;
    try {
        BlockBuffer buffer(sound);
        result = direction == 0 ? zero_before(sound, buffer, start, found) : zero_after(sound, buffer, start, found);
    } catch (const std::bad_alloc&) {
        result = err_memory;
    }
    const std::uint64_t frames = found.value_or(0) / align;
    const std::uint64_t extra = frames % std::max<std::uint32_t>(1, rate / 100);
    *extra_samples = static_cast<std::uint32_t>(extra);
    *position = static_cast<std::uint32_t>(ms_in_frames(frames - extra, rate));
    return result;
}

std::int32_t trvFindGapsInElement(TrvGapList* gaps, const TrvElemRecord* element, std::int16_t threshold,
                                  std::uint32_t window_blocks, std::uint32_t flags, std::uint32_t progress_total) {
    if (!gaps) return err_element_not_found;
    *gaps = {0, 0};
    SoundFacts facts;
    if (std::int32_t error = sound_facts(element, facts)) return error;
    OpenSound sound;
    if (open_sound(facts, mmio::Mode::Read, sound) != ok) return err_disk_read;
    if (flags & gaps_progress_flag) trvInitProgress(progress_total, caption_gaps, 1, nullptr);
    std::vector<std::int32_t> entries;
    std::int32_t result = ok;
    try {
        result = find_gaps(sound, *element, threshold, std::max<std::uint32_t>(1, window_blocks), entries);
    } catch (const std::bad_alloc&) {
        result = err_memory;
    }
    if (result == err_cancelled || (flags & gaps_close_flag)) trvEndProgress();
    return result == ok ? hand_over_gaps(entries, *gaps) : result;
}
