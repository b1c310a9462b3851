/*
 * Lists the sound cards PortAudio reports and opens streams on them. The first call of any public
 * function builds one process-wide System, which mutes ALSA and JACK messages, starts PortAudio
 * and fills one CardList per direction by probing each card for three fixed formats. The lists do
 * not change after that. query and open turn a position in a list into a PortAudio device index
 * and refuse positions past its end. open makes a CardStream, which keeps the System alive and
 * whose callback moves bytes between the card's buffer and its base Stream's header queue.
 */
#include "wave_portaudio.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>

#include "platform/realtime.h"

namespace platform::wave::portaudio {
namespace {

using detail::Direction;
using devices::PcmFormat;

// The sound drivers report every card they do not find on stderr while
// PortAudio looks for devices; the command-line tools stay readable without.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

void silence_driver_messages() {
    snd_lib_error_set_handler(ignore_alsa_message);
    jack_set_error_function(ignore_jack_message);
    jack_set_info_function(ignore_jack_message);
}

PcmFormat pcm_format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    // One frame holds one sample per channel: 2 channels of 16 bits give 4 bytes, and at 44100 Hz
    // the byte rate is 176400.
    auto block_align = static_cast<std::uint16_t>(channels * bits / 8);
    return {1, channels, rate, rate * block_align, block_align, bits};
}

// 8 bits map to unsigned 8-bit and 24 to packed 24-bit; every other width, 32 included, is asked
// for as 16-bit.
PaSampleFormat sample_format(std::uint16_t bits) {
    switch (bits) {
        case 8: return paUInt8;
        case 24: return paInt24;
        default: return paInt16;
    }
}

PaStreamParameters parameters(Direction direction, PaDeviceIndex device, const PcmFormat& format) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaTime latency = direction == Direction::output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
    return {device, format.channels, sample_format(format.bits_per_sample), latency, nullptr};
}

bool supported(Direction direction, PaDeviceIndex device, const PcmFormat& format) {
    PaStreamParameters p = parameters(direction, device, format);
    // The direction not being checked is passed as null, so only one side of the device is tested.
    const PaStreamParameters* in = direction == Direction::input ? &p : nullptr;
    const PaStreamParameters* out = direction == Direction::output ? &p : nullptr;
    return Pa_IsFormatSupported(in, out, format.samples_per_second) == paFormatIsSupported;
}

// Errors about channels, rate or sample format become bad_format, a busy device becomes allocated,
// and anything else becomes error.
Result result_of(PaError error) {
    switch (error) {
        case paNoError: return Result::ok;
        case paInvalidChannelCount:
        case paInvalidSampleRate:
        case paSampleFormatNotSupported: return Result::bad_format;
        case paDeviceUnavailable: return Result::allocated;
        default: return Result::error;
    }
}

struct Card {
    PaDeviceIndex device;
    devices::WaveCaps caps;
};

struct FormatProbe {
    std::uint32_t bit;
    PcmFormat format;
};

// Each probe may open the device, so only the formats that decide whether a
// card can play the mix are asked for.
const FormatProbe format_probes[] = {
    {devices::format_44k_mono_16, pcm_format(1, 44100, 16)},
    {devices::format_44k_stereo_16, pcm_format(2, 44100, 16)},
    {devices::format_48k_stereo_16, pcm_format(2, 48000, 16)},
};

// The cards of one direction, in PortAudio's order, and the position of its
// default device among them.
struct CardList {
    std::vector<Card> cards;
    std::optional<std::uint32_t> default_position;

    // Devices without channels in this direction are left out, so positions in a list do not match
    // PortAudio's device indices.
    void add(Direction direction, PaDeviceIndex device, int max_channels, PaDeviceIndex default_device) {
        if (max_channels <= 0) return;
        if (device == default_device) default_position = static_cast<std::uint32_t>(cards.size());
        // Channels are capped at 2: an 8-channel card reports 2, while a mono card reports 1 and
        // its stereo probes are skipped.
        auto channels = static_cast<std::uint16_t>(std::min(max_channels, 2));
        devices::WaveCaps caps{Pa_GetDeviceInfo(device)->name, 0, channels, 0};
        for (const FormatProbe& probe : format_probes)
            if (probe.format.channels <= caps.channels && supported(direction, device, probe.format))
                caps.formats |= probe.bit;
        cards.push_back({device, std::move(caps)});
    }

    std::vector<devices::WaveCaps> caps() const {
        std::vector<devices::WaveCaps> list;
        for (const Card& card : cards) list.push_back(card.caps);
        return list;
    }
};

// PortAudio for the whole process, started once. Its calls are serialised:
// PortAudio is not thread-safe. The lists are fixed once it has started.
class System {
public:
    System() {
        silence_driver_messages();
        // If initialisation fails, both lists stay empty, so every query and open answers
        // bad_device_id, and the destructor does not terminate PortAudio.
        ready_ = Pa_Initialize() == paNoError;
        if (ready_) list_cards();
    }
    ~System() {
        if (ready_) Pa_Terminate();
    }
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    const CardList& cards(Direction direction) const { return direction == Direction::output ? outputs_ : inputs_; }

    std::mutex calls;

private:
    void list_cards() {
        // A device with both inputs and outputs is added to each list and probed once per
        // direction.
        for (PaDeviceIndex device = 0; device < Pa_GetDeviceCount(); ++device) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
            if (!info) continue;
            outputs_.add(Direction::output, device, info->maxOutputChannels, Pa_GetDefaultOutputDevice());
            inputs_.add(Direction::input, device, info->maxInputChannels, Pa_GetDefaultInputDevice());
        }
    }

    bool ready_ = false;
    CardList outputs_;
    CardList inputs_;
};

// Streams hold the system, so PortAudio ends only after the last of them.
std::shared_ptr<System> system() {
    static auto instance = std::make_shared<System>();
    return instance;
}

// PortAudio's callback only copies bytes between the sound card's buffer and
// the queued headers; finished headers go to the notification thread.
class CardStream final : public detail::Stream {
public:
    CardStream(std::shared_ptr<System> system, Direction direction, const PcmFormat& format, Callback callback)
        : Stream(direction, format, std::move(callback)), system_(std::move(system)) {}
    ~CardStream() override { shut_down(); }

    // Opens only the side of this direction, leaves the buffer size to PortAudio, and turns off
    // clipping and dithering.
    PaError start(PaDeviceIndex device) {
        PaStreamParameters p = parameters(direction(), device, format());
        bool output = direction() == Direction::output;
        std::lock_guard calls(system_->calls);
        PaError error = Pa_OpenStream(&stream_, output ? nullptr : &p, output ? &p : nullptr,
                                      format().samples_per_second, paFramesPerBufferUnspecified,
                                      paClipOff | paDitherOff, on_audio, this);
        // On failure stream_ stays null, so shut_down from the destructor has nothing to close.
        if (error != paNoError) {
            stream_ = nullptr;
            return error;
        }
        error = Pa_StartStream(stream_);
        // A stream that opened but would not start is closed here and cleared for the same reason.
        if (error != paNoError) Pa_CloseStream(std::exchange(stream_, nullptr));
        return error;
    }

private:
    static int on_audio(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        auto& stream = *static_cast<CardStream*>(self);
        stream.raise_on_first_call();
        // Frames become bytes through the block alignment: 512 frames of stereo 16-bit are 2048
        // bytes.
        std::size_t bytes = frames * stream.format().block_align;
        // PortAudio passes null for the side that was not opened, so whichever pointer is set
        // decides the direction.
        if (output)
            stream.play({static_cast<std::byte*>(output), bytes});
        else if (input)
            stream.record({static_cast<const std::byte*>(input), bytes});
        return paContinue;
    }

    // PortAudio's callback thread gets a device's priority, as the virtual
    // devices' clocks do; a sound server's real-time thread keeps its own.
    void raise_on_first_call() {
        if (std::exchange(raised_, true)) return;
        realtime::raise_this_thread(realtime::Role::device);
    }

    // Copies queued bytes into the card's buffer in order and fills the rest with silence, which
    // is the whole buffer while paused or with nothing queued: asked for 2048 bytes with 1500
    // queued, the last 548 are silence.
    void play(std::span<std::byte> out) {
        std::lock_guard lock(mutex_);
        std::size_t done = transfer_locked(out.size(), [&, at = out.begin()](std::span<std::byte> piece) mutable {
            at = std::ranges::copy(piece, at).out;
        });
        std::ranges::fill(out.subspan(done), detail::silence_of(format()));
    }

    // Copies the card's bytes into the queued headers; whatever no header has room for, or
    // everything while stopped, is dropped.
    void record(std::span<const std::byte> in) {
        std::lock_guard lock(mutex_);
        transfer_locked(in.size(), [at = in.begin()](std::span<std::byte> piece) mutable {
            at = std::ranges::copy_n(at, static_cast<std::ptrdiff_t>(piece.size()), piece.begin()).in;
        });
    }

    // Also run by the destructor; the exchange leaves null behind, so a second call closes
    // nothing.
    void shut_down() override {
        std::lock_guard calls(system_->calls);
        if (stream_) Pa_CloseStream(std::exchange(stream_, nullptr));
    }

    std::shared_ptr<System> system_;
    PaStream* stream_ = nullptr;
    bool raised_ = false;  // only the callback thread touches it
};

}  // namespace

std::vector<devices::WaveCaps> outputs() { return system()->cards(Direction::output).caps(); }
std::vector<devices::WaveCaps> inputs() { return system()->cards(Direction::input).caps(); }
// Empty when PortAudio names no default device or the default has no channels in that direction.
std::optional<std::uint32_t> default_output() { return system()->cards(Direction::output).default_position; }
std::optional<std::uint32_t> default_input() { return system()->cards(Direction::input).default_position; }

Result query(Direction direction, std::uint32_t index, const PcmFormat& format) {
    auto sys = system();
    const auto& cards = sys->cards(direction).cards;
    // The card list is fixed after startup, so it is read without the lock, which guards only the
    // PortAudio call.
    if (index >= cards.size()) return Result::bad_device_id;
    std::lock_guard calls(sys->calls);
    // Any answer other than supported, a busy device included, is reported as bad_format.
    return supported(direction, cards[index].device, format) ? Result::ok : Result::bad_format;
}

detail::Opened open(Direction direction, std::uint32_t index, const PcmFormat& format, Callback callback) {
    auto sys = system();
    const auto& cards = sys->cards(direction).cards;
    if (index >= cards.size()) return {nullptr, Result::bad_device_id};
    // The stream holds sys, so PortAudio stays up while it lives; if start fails, the stream is
    // dropped here and its destructor finds nothing to close.
    auto stream = std::make_shared<CardStream>(sys, direction, format, std::move(callback));
    if (PaError error = stream->start(cards[index].device); error != paNoError) return {nullptr, result_of(error)};
    return {stream};
}

}  // namespace platform::wave::portaudio
