#include "wave_virtual.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/mmio.h"
#include "platform/wave_header.h"
#include "software_volume.h"
#include "wave_device_list.h"
#include "wave_file_reader.h"

namespace platform::wave {
namespace virtual_devices {
namespace {

namespace mmio = platform::mmio;
using devices::PcmFormat;
using detail::Direction;
using platform::detail::MmioFile;
using platform::detail::WavFile;

// The PCM format record is the 16 bytes of a WAV file's format chunk.
static_assert(sizeof(PcmFormat) == 16);
static_assert(offsetof(PcmFormat, samples_per_second) == 4 && offsetof(PcmFormat, block_align) == 12 &&
              offsetof(PcmFormat, bits_per_sample) == 14);

struct Settings {
    std::mutex mutex;
    std::filesystem::path capture_file;
    std::filesystem::path input_file;
    bool capture_open = false;
};

// A capture file keeps the settings alive: it may close while the statics
// are destroyed at exit.
std::shared_ptr<Settings> settings() {
    static auto instance = std::make_shared<Settings>();
    return instance;
}

std::filesystem::path chosen(const std::filesystem::path& set, const char* variable) {
    if (!set.empty()) return set;
    const char* value = std::getenv(variable);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path capture_path() {
    auto s = settings();
    std::lock_guard lock(s->mutex);
    auto path = chosen(s->capture_file, "MOVANE_CAPTURE_FILE");
    return path.empty() ? file_system::temp_folder() / "capture.wav" : path;
}

std::filesystem::path input_path() {
    auto s = settings();
    std::lock_guard lock(s->mutex);
    return chosen(s->input_file, "MOVANE_INPUT_FILE");
}

// What a paced device does with the bytes that pass through its queue: an
// output's medium takes the bytes just played, an input's fills the bytes
// just recorded.
class Medium {
public:
    virtual ~Medium() = default;
    virtual void pass(std::span<std::byte> bytes) = 0;
};

class Discard final : public Medium {
public:
    void pass(std::span<std::byte>) override {}
};

// The right to the one capture file, given back when the object goes.
class CaptureClaim {
public:
    CaptureClaim() {
        std::lock_guard lock(settings_->mutex);
        held_ = !std::exchange(settings_->capture_open, true);
    }
    ~CaptureClaim() {
        std::lock_guard lock(settings_->mutex);
        if (held_) settings_->capture_open = false;
    }
    CaptureClaim(const CaptureClaim&) = delete;
    CaptureClaim& operator=(const CaptureClaim&) = delete;
    bool held() const { return held_; }

private:
    std::shared_ptr<Settings> settings_ = settings();
    bool held_;
};

// Writes what it plays, scaled by the output's volume, after a WAV header
// whose sizes are filled in when it is destroyed.
class CaptureFile final : public Medium {
public:
    static std::unique_ptr<CaptureFile> create(const std::filesystem::path& path, const PcmFormat& format,
                                               std::unique_ptr<CaptureClaim> claim) {
        auto opened = mmio::open(path, mmio::Mode::Write);
        if (opened.error != mmio::Error::None) return nullptr;
        auto capture =
            std::unique_ptr<CaptureFile>(new CaptureFile(std::move(claim), MmioFile(opened.handle), format));
        return capture->chunks_.begin(capture->file_.get(), format) ? std::move(capture) : nullptr;
    }

    // A last partial frame is written as it came.
    ~CaptureFile() override {
        mmio::write(file_.get(), std::span(scratch_).first(held_));
        chunks_.end(file_.get());
    }

    // Buffers need not end on a frame boundary: the bytes of an unfinished
    // frame wait in the scratch buffer for the rest of it.
    void pass(std::span<std::byte> bytes) override {
        while (!bytes.empty()) {
            const std::size_t taken = std::min(bytes.size(), scratch_.size() - held_);
            std::ranges::copy(bytes.first(taken), scratch_.begin() + static_cast<std::ptrdiff_t>(held_));
            bytes = bytes.subspan(taken);
            held_ += taken;
            const std::size_t whole = held_ - held_ % format_.block_align;
            std::span<std::byte> frames = std::span(scratch_).first(whole);
            devices::detail::apply_volume(frames, format_, volume_.load(std::memory_order_relaxed));
            mmio::write(file_.get(), frames);
            std::copy(scratch_.begin() + static_cast<std::ptrdiff_t>(whole),
                      scratch_.begin() + static_cast<std::ptrdiff_t>(held_), scratch_.begin());
            held_ -= whole;
        }
    }

private:
    CaptureFile(std::unique_ptr<CaptureClaim> claim, MmioFile file, const PcmFormat& format)
        : claim_(std::move(claim)), file_(std::move(file)), format_(format) {}

    std::unique_ptr<CaptureClaim> claim_;
    MmioFile file_;
    PcmFormat format_;
    const std::atomic<std::uint32_t>& volume_ =
        devices::detail::software_volume(devices::VolumeClass::wave_output, devices::virtual_capture_output);
    std::array<std::byte, 4096> scratch_{};
    std::size_t held_ = 0;
    PcmChunks chunks_;
};

// A plain PCM WAV file positioned at its sample data.
std::optional<WavFile> open_plain_wav(const std::filesystem::path& path) {
    auto wav = platform::detail::open_wav(path);
    if (!wav || !devices::detail::is_plain_pcm(wav->format)) return std::nullopt;
    return wav;
}

Result accepts(const std::optional<WavFile>& wav, const PcmFormat& format) {
    if (!wav) return Result::error;
    bool same = wav->format.samples_per_second == format.samples_per_second &&
                wav->format.channels == format.channels && wav->format.bits_per_sample == format.bits_per_sample;
    return same ? Result::ok : Result::bad_format;
}

// The file's sample data, then silence; only silence without a file.
class FileSource final : public Medium {
public:
    FileSource(std::optional<WavFile> wav, std::byte silence)
        : wav_(std::move(wav)), remaining_(wav_ ? wav_->data.cksize : 0), silence_(silence) {}

    void pass(std::span<std::byte> bytes) override {
        std::size_t from_file = 0;
        if (remaining_ > 0) {
            auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), remaining_));
            std::int64_t got = mmio::read(wav_->file.get(), bytes.first(wanted));
            from_file = got > 0 ? static_cast<std::size_t>(got) : 0;
            remaining_ = from_file < wanted ? 0 : remaining_ - from_file;
        }
        std::ranges::fill(bytes.subspan(from_file), silence_);
    }

private:
    std::optional<WavFile> wav_;
    std::uint64_t remaining_;
    std::byte silence_;
};

// A 440 Hz sine at -12 dBFS in every channel.
class Tone final : public Medium {
public:
    // The first frame is computed on the first byte asked for, like every
    // other: a zero-filled frame would be a full-scale step in 8-bit formats.
    explicit Tone(const PcmFormat& format)
        : format_(format), frame_(format.block_align), frame_used_(frame_.size()) {}

    void pass(std::span<std::byte> bytes) override {
        for (std::byte& b : bytes) {
            if (frame_used_ == frame_.size()) next_frame();
            b = frame_[frame_used_++];
        }
    }

private:
    static constexpr double frequency = 440.0;
    static constexpr double level = 0.251188643150958;  // -12 dB below full scale

    void next_frame() {
        // Phase from the frame count modulo one second stays exact forever.
        double phase = 2 * std::numbers::pi * frequency * frame_count_ / format_.samples_per_second;
        frame_count_ = (frame_count_ + 1) % format_.samples_per_second;
        const int bits = format_.bits_per_sample;
        const double full_scale = static_cast<double>((1 << (bits - 1)) - 1);
        auto sample = static_cast<std::int32_t>(std::lround(level * full_scale * std::sin(phase)));
        if (bits == 8) sample += 0x80;
        const std::size_t sample_bytes = static_cast<std::size_t>(bits / 8);
        for (std::size_t at = 0; at < frame_.size(); ++at)
            frame_[at] = static_cast<std::byte>(static_cast<std::uint32_t>(sample) >> (8 * (at % sample_bytes)));
        frame_used_ = 0;
    }

    PcmFormat format_;
    std::vector<std::byte> frame_;
    std::size_t frame_used_ = 0;
    std::uint32_t frame_count_ = 0;
};

// A device whose clock thread moves the format's byte rate between the
// queue and its medium.
class PacedStream final : public detail::Stream {
public:
    PacedStream(Direction direction, const PcmFormat& format, Callback callback, std::unique_ptr<Medium> medium)
        : Stream(direction, format, std::move(callback)), medium_(std::move(medium)),
          clock_([this](std::stop_token stop) {
              run_clock(stop, [this](std::size_t bytes) {
                  transfer_locked(bytes, [this](std::span<std::byte> piece) { medium_->pass(piece); });
              });
          }) {}

private:
    void shut_down() override {
        clock_.request_stop();
        clock_.join();
        medium_.reset();
    }

    std::unique_ptr<Medium> medium_;
    std::jthread clock_;
};

// Plays a buffer only when a test steps it.
class ManualOutput final : public detail::Stream {
public:
    using Stream::Stream;

    std::uint32_t step(std::uint32_t buffers) override {
        std::lock_guard lock(mutex_);
        std::uint32_t completed = 0;
        for (; completed < buffers && has_work_locked(); ++completed)
            transfer_locked(front_remaining_locked(), [](std::span<std::byte>) {});
        return completed;
    }
};

detail::Opened paced(Direction direction, const PcmFormat& format, Callback callback, std::unique_ptr<Medium> medium) {
    return {std::make_shared<PacedStream>(direction, format, std::move(callback), std::move(medium))};
}

detail::Opened open_capture(const PcmFormat& format, Callback callback) {
    auto claim = std::make_unique<CaptureClaim>();
    if (!claim->held()) return {nullptr, Result::allocated};
    auto file = CaptureFile::create(capture_path(), format, std::move(claim));
    if (!file) return {nullptr, Result::error};
    return paced(Direction::output, format, std::move(callback), std::move(file));
}

detail::Opened open_file_input(const PcmFormat& format, Callback callback) {
    auto path = input_path();
    auto wav = path.empty() ? std::nullopt : open_plain_wav(path);
    if (Result r = accepts(wav, format); !path.empty() && r != Result::ok) return {nullptr, r};
    auto source = std::make_unique<FileSource>(std::move(wav), detail::silence_of(format));
    return paced(Direction::input, format, std::move(callback), std::move(source));
}

}  // namespace

detail::Opened open_output(std::uint32_t index, const PcmFormat& format, Callback callback) {
    switch (index) {
        case devices::virtual_capture_output: return open_capture(format, std::move(callback));
        case devices::virtual_manual_output:
            return {std::make_shared<ManualOutput>(Direction::output, format, std::move(callback))};
        default: return paced(Direction::output, format, std::move(callback), std::make_unique<Discard>());
    }
}

detail::Opened open_input(std::uint32_t index, const PcmFormat& format, Callback callback) {
    if (index == devices::virtual_tone_input)
        return paced(Direction::input, format, std::move(callback), std::make_unique<Tone>(format));
    return open_file_input(format, std::move(callback));
}

Result file_input_accepts(const PcmFormat& format) {
    auto path = input_path();
    return path.empty() ? Result::ok : accepts(open_plain_wav(path), format);
}

}  // namespace virtual_devices

void set_capture_file(const std::filesystem::path& file) {
    auto s = virtual_devices::settings();
    std::lock_guard lock(s->mutex);
    s->capture_file = file;
}

void set_input_file(const std::filesystem::path& file) {
    auto s = virtual_devices::settings();
    std::lock_guard lock(s->mutex);
    s->input_file = file;
}

}  // namespace platform::wave
