#include "midi_rtmidi.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace platform::midi::rtmidi {
namespace {

using detail::Delivery;
using detail::Opened;

// The sequencer client name of every RtMidi object of this process; other
// programs see our ports under it.
const std::string client_name = "Movane Audio";

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// RtMidi prints and throws when it cannot reach the sequencer, before an
// error callback can be set, so the sequencer is tried directly first, with
// ALSA's own messages silenced.
bool sequencer_present() {
    snd_lib_error_set_handler(ignore_alsa_message);
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return false;
    snd_seq_close(sequencer);
    return true;
}

void note_error(RtMidiError::Type, const std::string&, void* failed) {
    static_cast<std::atomic<bool>*>(failed)->store(true);
}

// An RtMidiIn or RtMidiOut on the ALSA sequencer. Its error callback is set
// at once, so RtMidi reports through the flag instead of printing or
// throwing; RtMidi's input thread may raise it too.
template <class Api>
class Client {
public:
    Client() {
        try {
            api_ = std::make_unique<Api>(RtMidi::LINUX_ALSA, client_name);
            api_->setErrorCallback(note_error, &failed_);
        } catch (const std::exception&) {
            api_.reset();
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Runs `call` on the RtMidi object; false when there is none or RtMidi
    // reported an error meanwhile.
    template <class Call>
    bool attempt(Call&& call) {
        if (!api_) return false;
        failed_ = false;
        try {
            call(*api_);
        } catch (const std::exception&) {
            return false;
        }
        return !failed_;
    }

    bool open(unsigned port, const std::string& own_port_name) {
        return attempt([&](Api& api) { api.openPort(port, own_port_name); }) && api_->isPortOpen();
    }

private:
    std::atomic<bool> failed_ = false;
    std::unique_ptr<Api> api_;
};

struct Port {
    unsigned rtmidi_index;
    std::string name;
};

// RtMidi names a port "client:port client-id:port-id".
bool is_own(const std::string& name) { return name.starts_with(client_name + ":"); }

template <class Api>
std::vector<Port> ports_of(Api& api) {
    std::vector<Port> ports;
    unsigned count = api.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        std::string name = api.getPortName(i);  // empty for a port that went away meanwhile
        if (!name.empty() && !is_own(name)) ports.push_back({i, std::move(name)});
    }
    return ports;
}

// The sequencer's port lists, read live through one client per direction
// that is made at the first use and kept.
class Sequencer {
public:
    static Sequencer& instance() {
        static Sequencer s;
        return s;
    }

    template <class Api>
    std::vector<Port> ports() {
        std::lock_guard lock(mutex_);
        if (!present_) return {};
        auto& lister = lister_for<Api>();
        if (!lister) lister.emplace();
        std::vector<Port> list;
        lister->attempt([&](Api& api) { list = ports_of(api); });
        return list;
    }

private:
    Sequencer() : present_(sequencer_present()) {}

    template <class Api>
    std::optional<Client<Api>>& lister_for() {
        if constexpr (std::is_same_v<Api, RtMidiIn>)
            return input_lister_;
        else
            return output_lister_;
    }

    const bool present_;
    std::mutex mutex_;
    std::optional<Client<RtMidiIn>> input_lister_;
    std::optional<Client<RtMidiOut>> output_lister_;
};

template <class Api>
std::vector<devices::MidiCaps> caps_of_ports() {
    std::vector<devices::MidiCaps> caps;
    for (Port& port : Sequencer::instance().ports<Api>()) caps.push_back({std::move(port.name), devices::midi_port});
    return caps;
}

template <class Api>
std::optional<unsigned> rtmidi_index(std::uint32_t index) {
    auto ports = Sequencer::instance().ports<Api>();
    return index < ports.size() ? std::optional(ports[index].rtmidi_index) : std::nullopt;
}

class SequencerOutput final : public detail::Output {
public:
    bool open(unsigned port) { return client_.open(port, client_name + " out"); }

    Result send(std::uint32_t message) override {
        auto bytes = detail::short_bytes(message);
        std::lock_guard lock(mutex_);
        bool sent = client_.attempt(
            [&](RtMidiOut& out) { out.sendMessage(bytes.data(), detail::short_length(bytes[0])); });
        return sent ? Result::ok : Result::error;
    }

private:
    std::mutex mutex_;  // RtMidi's calls on one object are not thread-safe
    Client<RtMidiOut> client_;
};

// RtMidi's input thread decodes the sequencer's events into messages and
// hands each to on_message; closing the port joins that thread.
class SequencerInput final : public detail::Source {
public:
    explicit SequencerInput(Delivery& delivery) : delivery_(delivery) {}

    bool open(unsigned port) {
        bool ready = client_.attempt([&](RtMidiIn& in) {
            in.ignoreTypes(/*sysex*/ true, /*time code and clock*/ false, /*active sensing*/ false);
            in.setCallback(on_message, &delivery_);
        });
        return ready && client_.open(port, client_name + " in");
    }

private:
    static void on_message(double, std::vector<unsigned char>* bytes, void* delivery) {
        if (auto message = detail::pack_short(*bytes)) static_cast<Delivery*>(delivery)->post(*message);
    }

    Delivery& delivery_;
    Client<RtMidiIn> client_;
};

}  // namespace

std::vector<devices::MidiCaps> outputs() { return caps_of_ports<RtMidiOut>(); }
std::vector<devices::MidiCaps> inputs() { return caps_of_ports<RtMidiIn>(); }

Opened<detail::Output> open_output(std::uint32_t index) {
    auto port = rtmidi_index<RtMidiOut>(index);
    if (!port) return {nullptr, Result::bad_device_id};
    auto output = std::make_unique<SequencerOutput>();
    if (!output->open(*port)) return {nullptr, Result::error};
    return {std::move(output)};
}

Opened<detail::Source> open_input(std::uint32_t index, Delivery& delivery) {
    auto port = rtmidi_index<RtMidiIn>(index);
    if (!port) return {nullptr, Result::bad_device_id};
    auto input = std::make_unique<SequencerInput>(delivery);
    if (!input->open(*port)) return {nullptr, Result::error};
    return {std::move(input)};
}

}  // namespace platform::midi::rtmidi
