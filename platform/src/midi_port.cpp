#include "midi_port.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/timer.h"

namespace platform::midi::detail {

std::size_t short_length(std::uint8_t status) {
    if (status < 0x80) return 0;
    switch (status & 0xF0) {
        case 0xC0:  // program change
        case 0xD0:  // channel pressure
            return 2;
        case 0xF0: break;
        default: return 3;
    }
    switch (status) {
        case 0xF0:
        case 0xF7: return 0;  // system exclusive
        case 0xF1:            // time code quarter frame
        case 0xF3:            // song select
            return 2;
        case 0xF2: return 3;  // song position pointer
        default: return 1;    // the rest of the system common and real-time bytes
    }
}

std::optional<std::uint32_t> pack_short(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() != short_length(bytes[0])) return std::nullopt;
    auto data = bytes.subspan(1);
    if (std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b >= 0x80; })) return std::nullopt;
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) packed |= std::uint32_t{bytes[i]} << (8 * i);
    return packed;
}

std::array<std::uint8_t, 3> short_bytes(std::uint32_t message) {
    std::array<std::uint8_t, 3> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(message >> (8 * i));
    return bytes;
}

std::optional<std::uint32_t> checked_short(std::uint32_t message) {
    auto bytes = short_bytes(message);
    return pack_short(std::span(bytes).first(short_length(bytes[0])));
}

struct Timed {
    std::uint32_t message;
    std::uint32_t time_ms;
};

struct Delivery::Shared {
    InputCallback callback;
    std::mutex mutex;
    std::condition_variable wake;  // the delivery thread: messages or close
    std::condition_variable idle;  // closers: the running callback returned
    std::vector<Timed> pending;    // posted, not yet taken by the thread
    std::uint32_t started_at = 0;
    std::uint64_t session = 0;  // each stop ends one, discarding what it posted
    bool started = false;
    bool closed = false;
    bool in_callback = false;
    std::thread::id thread;

    // Entered and left with the lock held; the callback runs without it.
    void deliver(std::span<const Timed> batch, std::unique_lock<std::mutex>& lock) {
        const std::uint64_t from_session = session;
        for (const Timed& m : batch) {
            if (closed || session != from_session) return;
            in_callback = true;
            lock.unlock();
            if (callback) callback(m.message, m.time_ms);
            lock.lock();
            in_callback = false;
            idle.notify_all();
        }
    }
};

Delivery::Delivery(InputCallback callback) : shared_(std::make_shared<Shared>()) {
    shared_->callback = std::move(callback);
    std::lock_guard lock(shared_->mutex);
    thread_ = std::thread(run, shared_);
    shared_->thread = thread_.get_id();
}

// The thread keeps the shared state alive, so a delivery destroyed from its
// own callback lets the thread finish detached.
Delivery::~Delivery() {
    close();
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

// The two batches swap roles, so delivering allocates nothing once they have
// grown to the busiest burst.
void Delivery::run(const std::shared_ptr<Shared>& shared) {
    std::vector<Timed> batch;
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->closed || !shared->pending.empty(); });
        if (shared->closed) return;
        batch.swap(shared->pending);
        shared->deliver(batch, lock);
        batch.clear();
    }
}

void Delivery::post(std::uint32_t message) {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->started || shared_->closed) return;
        shared_->pending.push_back({message, timer::now_ms() - shared_->started_at});
    }
    shared_->wake.notify_one();
}

void Delivery::start() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->started) return;
    shared_->started = true;
    shared_->started_at = timer::now_ms();
}

void Delivery::stop() {
    std::lock_guard lock(shared_->mutex);
    shared_->started = false;
    shared_->pending.clear();
    ++shared_->session;
}

void Delivery::close() {
    std::unique_lock lock(shared_->mutex);
    shared_->closed = true;
    shared_->wake.notify_one();
    if (shared_->thread == std::this_thread::get_id()) return;
    shared_->idle.wait(lock, [&] { return !shared_->in_callback; });
}

}  // namespace platform::midi::detail
