// The "cdaudio" device: a disc whose tracks are the PCM WAV files of a
// folder, in the order of their names, played on a wave output from a
// thread of its own. Disc positions run across the tracks: a track starts
// where the ones before it end.

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "media_device.h"
#include "software_volume.h"
#include "wave_file_reader.h"
#include "platform/mmio.h"
#include "platform/profile.h"
#include "platform/wave_io.h"

namespace platform::media::detail {
namespace {

using devices::PcmFormat;

constexpr std::size_t buffer_count = 4;
// Each buffer holds about a twentieth of a second, so the four buffers of an output keep at most
// about 200 ms queued ahead of what has played.
constexpr std::uint32_t buffers_per_second = 20;

// One WAV file placed on the disc. data_offset and data_bytes locate its whole frames, length_ms
// follows from their count, and read_disc sets start_ms from the tracks before it.
struct Track {
    std::filesystem::path file;
    PcmFormat format;
    std::uint32_t data_offset = 0;
    std::uint32_t data_bytes = 0;
    std::uint32_t start_ms = 0;
    std::uint32_t length_ms = 0;

    std::uint32_t end_ms() const { return start_ms + length_ms; }
    // The byte of the sample data that plays at a disc position.
    std::uint32_t byte_at(std::uint32_t disc_ms) const {
        // Positions at or past the track's end give data_bytes, so byte_at(to) - byte_at(from) is
        // the rest of the track when to lies beyond it. Callers keep disc_ms at or after start_ms,
        // because the subtraction below is unsigned.
        if (disc_ms >= end_ms()) return data_bytes;
        // Rounds down to a whole frame so the offset stays block aligned: at 44100 Hz and
        // block_align 4, 1500 ms into the track is frame 66150, which is byte 264600.
        const std::uint64_t frames = std::uint64_t{disc_ms - start_ms} * format.samples_per_second / 1000;
        return static_cast<std::uint32_t>(frames * format.block_align);
    }
};

// Yields nothing for a file that does not open as WAV, is not plain PCM, has a zero in a field
// later used as a divisor, or lasts less than one millisecond.
std::optional<Track> read_track(const std::filesystem::path& file) {
    auto wav = platform::detail::open_wav(file, 0);
    if (!wav) return std::nullopt;
    Track track;
    track.file = file;
    track.format = wav->format;
    const mmio::ChunkInfo& data = wav->data;
    const PcmFormat& f = track.format;
    if (f.format_tag != 1 || f.channels == 0 || f.block_align == 0 || f.samples_per_second == 0 ||
        f.average_bytes_per_second == 0)
        return std::nullopt;
    track.data_offset = data.data_offset;
    track.data_bytes = data.cksize - data.cksize % f.block_align;
    // The partial frame at the end is dropped and the length rounds down: a 1003-byte chunk at
    // block_align 4 keeps 1000 bytes, or 250 frames, which at 44100 Hz last 5 ms.
    track.length_ms =
        static_cast<std::uint32_t>(std::uint64_t{track.data_bytes / f.block_align} * 1000 / f.samples_per_second);
    if (track.length_ms == 0) return std::nullopt;
    return track;
}

std::filesystem::path disc_folder() {
    const char* folder = std::getenv("MOVANE_CD_FOLDER");
    return folder && *folder ? std::filesystem::path(folder) : profile::config_dir() / "cd";
}

// The playable WAV files of the folder; other files are left out.
std::vector<Track> read_disc(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overload does not throw on a missing or unreadable folder. The loop then sees
    // no entries, and open_cd reports the device as not ready.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".wav" && entry.is_regular_file(error)) files.push_back(entry.path());
    }
    // Path comparison goes character by character, so "10.wav" plays before "2.wav", while
    // "02.wav" plays before "10.wav".
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.filename() < b.filename(); });
    std::vector<Track> tracks;
    for (const auto& file : files) {
        auto track = read_track(file);
        if (!track) continue;
        // Lengths of 3000 and 2500 ms give starts of 0 and 3000 and a disc of 5500 ms; files that
        // are rejected leave no gap.
        track->start_ms = tracks.empty() ? 0 : tracks.back().end_ms();
        tracks.push_back(std::move(*track));
    }
    return tracks;
}

bool same_format(const PcmFormat& a, const PcmFormat& b) {
    return a.channels == b.channels && a.samples_per_second == b.samples_per_second &&
           a.bits_per_sample == b.bits_per_sample && a.block_align == b.block_align;
}

// One wave output in one format and the buffers it plays in turn.
class OutputStream {
public:
    static std::unique_ptr<OutputStream> open(std::uint32_t device, const PcmFormat& format) {
        auto stream = std::unique_ptr<OutputStream>(new OutputStream(format));
        // The stream lives on the heap, so the raw pointer the callback keeps stays valid while
        // the unique_ptr moves. Only done events that carry a header free a buffer.
        auto callback = [s = stream.get()](wave::Event event, wave::Header* header) {
            if (event == wave::Event::done && header) s->returned(*header);
        };
        if (wave::open_output(device, format, callback, stream->device_) != wave::Result::ok) return nullptr;
        for (Buffer& b : stream->buffers_) {
            b.header.data = b.data.data();
            b.header.length = static_cast<std::uint32_t>(b.data.size());
            if (wave::prepare(stream->device_, b.header) != wave::Result::ok) return nullptr;
        }
        return stream;
    }

    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    // The output is reset before its headers are unprepared and it is closed. Only headers flagged
    // as prepared are unprepared, which covers an open that failed partway.
    ~OutputStream() {
        if (!device_) return;
        wave::reset(device_);
        for (Buffer& b : buffers_)
            if (b.header.flags & wave::header_prepared) wave::unprepare(device_, b.header);
        wave::close(device_);
    }

    const PcmFormat& format() const { return format_; }

    // A buffer that is not queued; nothing once a stop is requested.
    std::span<std::byte> wait_for_room(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, stop, [&] { return (next_ = free_buffer()) != nullptr; });
        // A stop gives an empty span even when a buffer is free, and play_track reads an empty
        // span as a stop.
        if (stop.stop_requested() || !next_) return {};
        return next_->data;
    }
    // Queues the buffer wait_for_room gave with its first `length` bytes.
    bool write(std::size_t length) {
        Buffer& buffer = *next_;
        buffer.header.length = static_cast<std::uint32_t>(length);
        // The buffer is marked queued before the output gets it. A done callback that arrives
        // before wave::write returns is therefore not overwritten by a later mark, which would
        // leave drain waiting.
        set_queued(buffer, true);
        if (wave::write(device_, buffer.header) == wave::Result::ok) return true;
        set_queued(buffer, false);
        return false;
    }
    void drain(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, stop, [&] {
            return std::none_of(buffers_.begin(), buffers_.end(), [](auto& b) { return b.queued; });
        });
    }
    // Counts from when this output was opened, which is why Disc adds segment_start_. At 176400
    // bytes per second, 88200 bytes played give 500 ms.
    std::uint32_t played_ms() const {
        std::uint64_t bytes = 0;
        wave::position_bytes(device_, bytes);
        return static_cast<std::uint32_t>(bytes * 1000 / format_.average_bytes_per_second);
    }

private:
    struct Buffer {
        std::vector<std::byte> data;
        wave::Header header;
        bool queued = false;
    };

    explicit OutputStream(const PcmFormat& format) : format_(format) {
        // At least one frame: 44100 Hz 16-bit stereo gives 176400 / 20 = 8820 bytes, which is
        // already a whole 2205 frames of 4 bytes.
        const std::size_t bytes =
            std::max<std::size_t>(format.block_align, format.average_bytes_per_second / buffers_per_second /
                                                          format.block_align * format.block_align);
        for (Buffer& b : buffers_) b.data.resize(bytes);
    }

    Buffer* free_buffer() {
        auto it = std::find_if(buffers_.begin(), buffers_.end(), [](auto& b) { return !b.queued; });
        return it == buffers_.end() ? nullptr : &*it;
    }
    void returned(wave::Header& header) {
        for (Buffer& b : buffers_)
            if (&b.header == &header) set_queued(b, false);
    }
    // Takes mutex_ itself, so callers must not hold it. notify_all wakes both wait_for_room and
    // drain.
    void set_queued(Buffer& buffer, bool queued) {
        std::lock_guard lock(mutex_);
        buffer.queued = queued;
        returned_.notify_all();
    }

    PcmFormat format_;
    Handle device_ = 0;
    std::array<Buffer, buffer_count> buffers_;
    Buffer* next_ = nullptr;
    std::mutex mutex_;
    std::condition_variable_any returned_;
};

class Disc final : public ThreadPlayer {
public:
    explicit Disc(std::vector<Track> tracks) : tracks_(std::move(tracks)), output_(wave::default_output()) {}
    ~Disc() override { halt(); }

    std::uint32_t position() const override {
        std::lock_guard lock(mutex_);
        return current();
    }
    std::uint32_t length() const override { return tracks_.back().end_ms(); }

    // Track numbers start at 1: on a disc with tracks of 3000 and 2500 ms, track 2 starts at 3000.
    // Track 0 or a number past the last track is out of range.
    Error status(Item item, std::uint32_t track, std::uint32_t& value) const override {
        switch (item) {
            case Item::track_count: value = static_cast<std::uint32_t>(tracks_.size()); return Error::ok;
            case Item::track_start:
                if (track == 0 || track > tracks_.size()) return Error::out_of_range;
                value = tracks_[track - 1].start_ms;
                return Error::ok;
            default: return Error::unsupported_function;
        }
    }

    // The output serves from the next play on.
    Error set(Setting setting, std::uint32_t value) override {
        if (setting != Setting::output_device) return Error::unsupported_function;
        // run also reads output_ when it reopens the output for a track in another format, so a
        // change made during a play can take effect there.
        std::lock_guard lock(mutex_);
        output_ = value;
        return Error::ok;
    }

private:
    void place(std::uint32_t position) override { position_ = std::min(position, length()); }

    // Called with the lock held and no play running. An end equal to the position succeeds without
    // starting a thread, so the device never enters playing.
    Error begin(const PlayRange& range) override {
        const std::uint32_t end = std::min(range.to.value_or(length()), length());
        if (end < position_) return Error::out_of_range;
        if (end == position_) return Error::ok;
        auto stream = OutputStream::open(output_, track_at(position_).format);
        if (!stream) return Error::hardware;
        end_ = end;
        segment_start_ = position_;
        stream_ = stream.get();
        start([this, from = position_, s = std::move(stream)](std::stop_token stop) mutable {
            run(stop, std::move(s), from);
        });
        return Error::ok;
    }

    const Track& track_at(std::uint32_t disc_ms) const {
        // With track ends at 3000 and 5500, position 3000 lies in track 2. A position at or past
        // the disc's end maps to the last track.
        auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return disc_ms < t.end_ms(); });
        return it == tracks_.end() ? tracks_.back() : *it;
    }

    // Callers hold the lock.
    std::uint32_t current() const {
        // A segment that began at 3000 and whose output has played 1200 ms gives 4200, capped at
        // the range's end. With no output, the result is position_.
        if (!playing_ || !stream_) return position_;
        return std::min(end_, segment_start_ + stream_->played_ms());
    }

    // Plays track after track up to the end of the range; a track in another
    // format gets a new output once the last one has played out.
    void run(const std::stop_token& stop, std::unique_ptr<OutputStream> stream, std::uint32_t at) {
        const std::uint32_t end = end_;
        bool failed = false;
        while (at < end && !stop.stop_requested() && !failed) {
            const Track& track = track_at(at);
            if (!same_format(stream->format(), track.format)) {
                // Audio already queued in the old format plays out first. stream_ is cleared under
                // the lock so current() never reads an output that is being destroyed.
                stream->drain(stop);
                std::lock_guard lock(mutex_);
                stream_ = nullptr;
                stream = OutputStream::open(output_, track.format);
                if (!stream) break;
                segment_start_ = at;
                stream_ = stream.get();
            }
            failed = !play_track(stop, *stream, track, at, end);
            // at moves on even when play_track skipped the track or cut it short.
            at = std::min(track.end_ms(), end);
        }
        if (stream && !stop.stop_requested() && !failed) stream->drain(stop);
        {
            std::lock_guard lock(mutex_);
            // current() still needs stream_, so the position is taken before stream_ is cleared.
            position_ = stop.stop_requested() || failed ? current() : end;
            stream_ = nullptr;
        }
        stream.reset();  // the output is closed before the play counts as ended
        std::lock_guard lock(mutex_);
        playing_ = false;
    }

    // False when the output refused a buffer or a stop came.
    bool play_track(const std::stop_token& stop, OutputStream& stream, const Track& track, std::uint32_t from,
                    std::uint32_t to) {
        auto opened = mmio::open(track.file, mmio::Mode::Read);
        if (opened.error != mmio::Error::None) return true;  // gone since the disc was read: skipped
        const platform::detail::MmioFile reader(opened.handle);
        const std::uint32_t first = track.byte_at(from);
        std::uint32_t left = track.byte_at(to) - first;
        // The level is loaded again for every buffer, so a volume change applies from the next
        // buffer on.
        const auto& cd_volume =
            devices::detail::software_volume(devices::VolumeClass::auxiliary, devices::virtual_cd_audio_line);
        if (mmio::seek(reader.get(), track.data_offset + first, mmio::Origin::Begin) < 0) return true;
        while (left > 0) {
            std::span<std::byte> room = stream.wait_for_room(stop);
            if (room.empty()) return false;
            const std::int64_t got = mmio::read(reader.get(), room.first(std::min<std::size_t>(room.size(), left)));
            // A short file or a read error ends the track early but not the play.
            if (got <= 0) return true;
            devices::detail::apply_volume(room.first(static_cast<std::size_t>(got)), track.format, cd_volume.load());
            if (!stream.write(static_cast<std::size_t>(got))) return false;
            left -= static_cast<std::uint32_t>(got);
        }
        return true;
    }

    const std::vector<Track> tracks_;
    std::uint32_t output_;
    std::uint32_t position_ = 0;
    // While playing: the range's end, and the disc position at which the
    // current output started.
    std::uint32_t end_ = 0;
    std::uint32_t segment_start_ = 0;
    const OutputStream* stream_ = nullptr;
};

}  // namespace

Opened open_cd() {
    std::vector<Track> tracks = read_disc(disc_folder());
    // Refusing an empty disc keeps tracks_ non-empty, which length and track_at rely on.
    if (tracks.empty()) return {nullptr, Error::device_not_ready};
    return {std::make_unique<Disc>(std::move(tracks))};
}

}  // namespace platform::media::detail
