/*
 * Implements the virtual ports on one mutex-guarded Ports record. Flags mark which virtual output
 * is open, loopback_input points at the open loopback input's Delivery, and recorded gathers what
 * the recorder is sent, stamped with the current time. Opening sets the flag or pointer under the
 * lock and refuses a second open with allocated. Destroying the returned object clears it again. A
 * loopback send posts into the input's delivery while it holds the same mutex.
 */
#include "midi_virtual.h"

#include <mutex>
#include <vector>

#include "platform/timer.h"

namespace platform::midi::virtual_ports {
namespace {

using detail::Delivery;
using detail::Opened;
using detail::Output;
using detail::Source;

struct Ports {
    std::mutex mutex;
    bool loopback_output_open = false;
    bool recorder_open = false;
    Delivery* loopback_input = nullptr;  // the open loopback input's delivery, owned by that input
    std::vector<Recorded> recorded;
};

Ports& ports() {
    static Ports p;
    return p;
}

// Frees its port for the next open when it is closed.
class VirtualOutput : public Output {
public:
    // The pointer-to-member picks which of the two flags the destructor clears.
    explicit VirtualOutput(bool Ports::*open) : open_(open) {}
    ~VirtualOutput() override {
        std::lock_guard lock(ports().mutex);
        ports().*open_ = false;
    }

private:
    bool Ports::*open_;
};

class LoopbackOutput final : public VirtualOutput {
public:
    LoopbackOutput() : VirtualOutput(&Ports::loopback_output_open) {}
    Result send(std::uint32_t message) override {
        std::lock_guard lock(ports().mutex);
        // With no loopback input open the message is dropped, yet ok is still returned.
        // Delivery::post also drops it unless the input is started.
        if (ports().loopback_input) ports().loopback_input->post(message);
        return Result::ok;
    }
};

class RecorderOutput final : public VirtualOutput {
public:
    RecorderOutput() : VirtualOutput(&Ports::recorder_open) {}
    Result send(std::uint32_t message) override {
        std::lock_guard lock(ports().mutex);
        // The stamp is the timer's absolute time, not the time since any start.
        ports().recorded.push_back({message, timer::now_ms()});
        return Result::ok;
    }
};

class LoopbackInput final : public Source {
public:
    ~LoopbackInput() override {
        std::lock_guard lock(ports().mutex);
        // Clearing under the mutex means a concurrent loopback send either posts before this point
        // or finds no input.
        ports().loopback_input = nullptr;
    }
};

class DiscardingOutput final : public Output {
public:
    Result send(std::uint32_t) override { return Result::ok; }
};

}  // namespace

Opened<Output> open_output(std::uint32_t index) {
    std::lock_guard lock(ports().mutex);
    // Every index other than the loopback id opens the recorder.
    bool loopback = index == devices::virtual_loopback_midi;
    bool& open = loopback ? ports().loopback_output_open : ports().recorder_open;
    if (open) return {nullptr, Result::allocated};
    open = true;
    if (loopback) return {std::make_unique<LoopbackOutput>()};
    return {std::make_unique<RecorderOutput>()};
}

// The index is ignored because the loopback input is the only virtual input.
Opened<Source> open_input(std::uint32_t, Delivery& delivery) {
    std::lock_guard lock(ports().mutex);
    if (ports().loopback_input) return {nullptr, Result::allocated};
    ports().loopback_input = &delivery;
    return {std::make_unique<LoopbackInput>()};
}

std::unique_ptr<Output> open_discarding_output() { return std::make_unique<DiscardingOutput>(); }

}  // namespace platform::midi::virtual_ports

namespace platform::midi {

std::vector<Recorded> recorded_messages() {
    std::lock_guard lock(virtual_ports::ports().mutex);
    // A copy is returned, so the caller reads it without holding the lock.
    return virtual_ports::ports().recorded;
}

void clear_recorded() {
    std::lock_guard lock(virtual_ports::ports().mutex);
    virtual_ports::ports().recorded.clear();
}

}  // namespace platform::midi
