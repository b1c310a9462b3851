#pragma once

// What the MIDI ports share: the grammar of short messages, the delivery of
// an input's messages to its client, and the interfaces of the backends'
// open ports.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "platform/midi_io.h"

namespace platform::midi::detail {

// Bytes of the short message that starts with `status`: 1, 2 or 3; 0 for a
// data byte and for the system exclusive bytes 0xF0 and 0xF7.
std::size_t short_length(std::uint8_t status);

// The three bytes of a packed message, status first; only as many as its
// status calls for are meaningful.
std::array<std::uint8_t, 3> short_bytes(std::uint32_t message);

// The packed form of `bytes` when they are exactly one complete short message.
std::optional<std::uint32_t> pack_short(std::span<const std::uint8_t> bytes);

// A packed message cut to the bytes its status calls for; nothing when those
// bytes are not a short message.
std::optional<std::uint32_t> checked_short(std::uint32_t message);

// Calls an input's callback with the messages posted to it, in order, on a
// thread of its own, so the device's thread never waits for the client.
// Each message is stamped when posted with the time since start.
class Delivery {
public:
    explicit Delivery(InputCallback callback);
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    // From the device: dropped unless started and not closed.
    void post(std::uint32_t message);
    void start();
    // Drops the messages not yet delivered.
    void stop();
    // No callback starts after it; it waits for a running one unless called
    // from that callback.
    void close();

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// The backend's side of an open input: posts what arrives to the Delivery it
// was opened with until it is destroyed.
class Source {
public:
    virtual ~Source() = default;
};

class Output {
public:
    virtual ~Output() = default;
    // `message` has passed checked_short.
    virtual Result send(std::uint32_t message) = 0;
};

template <class Port>
struct Opened {
    std::unique_ptr<Port> port;
    Result result = Result::ok;
};

}  // namespace platform::midi::detail
