/*
 * Builds minimum and maximum peak summaries of a sound's PCM data. The builder takes raw bytes in
 * pieces of any size, carries a split frame over to the next call, and closes a peak after each
 * frames_per_peak frames. finish adds the last short peak. read_into streams the sound file
 * through a builder in 64 KiB pieces; read_wave_overview keeps one peak per ms_per_peak and
 * read_frame_peaks one peak per frame. over merges the stored peaks across a span of time.
 */
#include "core/wave_overview.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/memory.h"
#include "platform/mmio.h"
#include "trvmix32.h"

namespace core {
namespace {

constexpr std::size_t read_piece = 64 * 1024;

}  // namespace

WaveOverview::Peak WaveOverview::over(std::uint32_t from, std::uint32_t to) const {
    const std::size_t first = from / ms_per_peak;
    // The first index rounds down and the last rounds up, capped at the peaks held. If ms_per_peak
    // were 10, span 25 to 41 would cover peaks 2 to 4.
    const std::size_t last = std::min<std::size_t>((to + ms_per_peak - 1) / ms_per_peak, peaks.size());
    Peak result{};
    for (std::size_t i = first; i < last; ++i) {
        result.low = std::min(result.low, peaks[i].low);
        result.high = std::max(result.high, peaks[i].high);
    }
    return result;
}

// Zero format fields are raised to 1 so no division or frame loop can stall. frames_per_peak 0
// means samples_per_second * ms_per_peak / 1000, with at least 1.
WaveOverviewBuilder::WaveOverviewBuilder(const TrvPcmFormat& format, std::uint64_t frames_per_peak)
        : bytes_per_sample_(std::max<unsigned>(format.bits_per_sample / 8, 1)),
          channels_(std::max<unsigned>(format.channels, 1)),
          block_align_(std::max<unsigned>(format.block_align, 1)),
          frames_per_peak_(frames_per_peak ? frames_per_peak
                                           : std::max<std::uint64_t>(std::uint64_t{format.samples_per_second} *
                                                                         WaveOverview::ms_per_peak / 1000,
                                                                     1)) {}

int WaveOverviewBuilder::sample_at(const std::byte* sample) const {
    const auto byte = [&](unsigned i) { return std::to_integer<unsigned>(sample[i]); };
    switch (bytes_per_sample_) {
        // 8-bit samples are unsigned around 128 and scaled to 16 bits: 0 becomes -32768 and 255
        // becomes 32512.
        case 1: return (static_cast<int>(byte(0)) - 128) * 256;
        case 2: return static_cast<std::int16_t>(byte(0) | byte(1) << 8);
        // Wider samples keep only their top two little-endian bytes, so a 24-bit sample uses bytes
        // 1 and 2.
        default: return static_cast<std::int16_t>(byte(bytes_per_sample_ - 2) | byte(bytes_per_sample_ - 1) << 8);
    }
}

void WaveOverviewBuilder::add(std::span<const std::byte> bytes) {
    const auto take_frame = [&](const std::byte* frame) {
        // Channels that would reach past block_align are skipped, so a format whose channels times
        // sample bytes exceed the frame reads no further.
        for (unsigned c = 0; c < channels_ && (c + 1) * bytes_per_sample_ <= block_align_; ++c) {
            const auto value = static_cast<std::int16_t>(sample_at(frame + c * bytes_per_sample_));
            current_.low = std::min(current_.low, value);
            current_.high = std::max(current_.high, value);
        }
        if (++frames_in_peak_ == frames_per_peak_) {
            overview_.peaks.push_back(current_);
            current_ = {};
            frames_in_peak_ = 0;
        }
    };
    // A frame split by the previous call is completed byte by byte before any whole frames are
    // taken.
    while (!partial_frame_.empty() && !bytes.empty()) {
        partial_frame_.push_back(bytes.front());
        bytes = bytes.subspan(1);
        if (partial_frame_.size() == block_align_) {
            take_frame(partial_frame_.data());
            partial_frame_.clear();
        }
    }
    const std::size_t whole = bytes.size() / block_align_ * block_align_;
    for (std::size_t at = 0; at < whole; at += block_align_) take_frame(bytes.data() + at);
    // Bytes short of a whole frame wait for the next call.
    partial_frame_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
}

WaveOverview WaveOverviewBuilder::finish() {
    // A trailing peak with fewer frames is still kept.
    if (frames_in_peak_) overview_.peaks.push_back(current_);
    frames_in_peak_ = 0;
    current_ = {};
    return std::move(overview_);
}

namespace {

// The sample bytes [from, from + length) of the sound through the builder.
void read_into(WaveOverviewBuilder& builder, const TrvSoundRecord& sound, std::uint64_t from, std::uint64_t length) {
    if (from >= sound.data_length) return;
    const platform::Handle file = trvOpenOrigWaveFile(&sound, 0);
    if (!file) return;
    // The seek is skipped when from is 0. A failed seek closes the file and adds nothing.
    if (from && platform::mmio::seek(file, static_cast<std::int64_t>(from), platform::mmio::Origin::Current) < 0) {
        platform::mmio::close(file);
        return;
    }
    std::vector<std::byte> piece(read_piece);
    // The length is capped to the data left after from.
    for (std::uint64_t left = std::min<std::uint64_t>(length, sound.data_length - from); left > 0;) {
        const auto part = std::span(piece).first(static_cast<std::size_t>(std::min<std::uint64_t>(left, read_piece)));
        const std::int64_t got = platform::mmio::read(file, part);
        // An error or the end of the file stops reading, keeping what was already added.
        if (got <= 0) break;
        builder.add(part.first(static_cast<std::size_t>(got)));
        left -= static_cast<std::uint64_t>(got);
    }
    platform::mmio::close(file);
}

}  // namespace

std::optional<TrvSoundRecord> sound_record(std::uint32_t sound) {
    if (trvGetWaveIndex(sound) < 0) return std::nullopt;
    platform::memory::Locked locked{sound};
    // A failed lock, or a block smaller than the record, gives no record.
    if (!locked || locked.bytes().size() < sizeof(TrvSoundRecord)) return std::nullopt;
    TrvSoundRecord record;
    // Copying the record out means the result does not point into the locked memory.
    std::memcpy(&record, locked.data(), sizeof record);
    return record;
}

WaveOverview read_wave_overview(const TrvSoundRecord& sound) {
    WaveOverviewBuilder builder(sound.format);
    read_into(builder, sound, 0, sound.data_length);
    return builder.finish();
}

std::vector<WaveOverview::Peak> read_frame_peaks(const TrvSoundRecord& sound, std::uint64_t first,
                                                 std::uint64_t count) {
    // One frame per peak, so each peak is that frame's range over its channels.
    WaveOverviewBuilder builder(sound.format, 1);
    const std::uint64_t block = std::max<unsigned>(sound.format.block_align, 1);
    // Frame indexes become byte offsets through block_align: first 10 and count 5 with 4-byte
    // frames read bytes 40 to 59.
    read_into(builder, sound, first * block, count * block);
    return builder.finish().peaks;
}

}  // namespace core
