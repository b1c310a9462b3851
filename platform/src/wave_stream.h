#pragma once

// What every streaming device shares: the queue of headers, the pause and
// run states, the byte position and the thread that hands finished headers
// back to the client. A device only moves bytes between its medium (a clock
// and a file, or a sound card) and the queue.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wave_io.h"

namespace platform::wave::detail {

enum class Direction { output, input };

// The byte that sounds like nothing in a format: unsigned 8-bit samples
// centre on 0x80.
inline std::byte silence_of(const devices::PcmFormat& format) {
    return format.bits_per_sample == 8 ? std::byte{0x80} : std::byte{0};
}

// Calls the client's callback, in the order events were posted, on a thread
// of its own, so no device thread ever waits for the client.
class Notifier {
public:
    explicit Notifier(Callback callback);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void post(Event event, Header* header);
    // Returns once every event posted so far has reached the callback. Called
    // from inside the callback it delivers the waiting events itself.
    void flush();

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// The headers waiting at a device, oldest first: a ring that grows only
// when more wait than ever before, so that queuing a buffer in the steady
// state allocates nothing (the engine queues from its real-time refill).
class HeaderQueue {
public:
    bool empty() const { return count_ == 0; }
    Header* front() const { return slots_[head_]; }
    void push_back(Header* header) {
        if (count_ == slots_.size()) grow();
        slots_[(head_ + count_) % slots_.size()] = header;
        ++count_;
    }
    void pop_front() {
        head_ = (head_ + 1) % slots_.size();
        --count_;
    }

private:
    void grow() {
        std::vector<Header*> larger(slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) larger[i] = slots_[(head_ + i) % slots_.size()];
        slots_ = std::move(larger);
        head_ = 0;
    }

    std::vector<Header*> slots_ = std::vector<Header*>(64);
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

class Stream {
public:
    Stream(Direction direction, const devices::PcmFormat& format, Callback callback);
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    Direction direction() const { return direction_; }
    const devices::PcmFormat& format() const { return format_; }

    // Sends `opened` and waits until the client has it.
    void announce_open();
    Result prepare(Header& header);
    Result unprepare(Header& header);
    Result enqueue(Header& header);
    // Output: pause (false) and restart (true). Input: stop and start; a stop
    // returns the partly filled buffer at the front.
    Result set_running(bool running);
    // Returns every queued header, done, before it returns; the position
    // starts again at 0. An input stops; an output keeps its pause state.
    Result reset();
    // Refused while headers are queued; else stops the medium and sends `closed`.
    Result close();
    Result position(std::uint64_t& bytes) const;
    // Devices driven by hand complete up to `buffers` whole buffers.
    virtual std::uint32_t step(std::uint32_t buffers);

protected:
    // Stops the medium for good; no transfer runs after it returns.
    virtual void shut_down() {}

    // With the lock held and while running: hands the queued buffers' bytes,
    // up to `bytes` of them, to `move` piece by piece (an output's medium
    // reads them, an input's writes them) and completes every buffer that
    // has been passed through entirely. Returns the bytes moved.
    template <class Move>
    std::size_t transfer_locked(std::size_t bytes, Move&& move);
    std::size_t front_remaining_locked() const;
    bool has_work_locked() const { return running_ && !queue_.empty(); }
    // Paces a virtual device: while there is work, calls `advance_locked`
    // every few milliseconds with the bytes due at the format's rate since
    // the last call. The clock stands still while nothing is queued or the
    // device does not run. Returns when stop is requested. The calling
    // thread takes a device's priority.
    void run_clock(std::stop_token stop, const std::function<void(std::size_t)>& advance_locked);

    mutable std::mutex mutex_;

private:
    void complete_front_locked();
    Result check_idle_locked(const Header& header) const;

    const Direction direction_;
    const devices::PcmFormat format_;
    Notifier notifier_;
    std::condition_variable_any changed_;
    HeaderQueue queue_;
    std::size_t front_offset_ = 0;
    std::uint64_t position_ = 0;
    bool running_;
    bool closed_ = false;
};

template <class Move>
std::size_t Stream::transfer_locked(std::size_t bytes, Move&& move) {
    if (!running_) return 0;
    std::size_t moved = 0;
    while (!queue_.empty()) {
        Header& header = *queue_.front();
        std::size_t piece = std::min<std::size_t>(header.length - front_offset_, bytes - moved);
        move(std::span<std::byte>(header.data + front_offset_, piece));
        front_offset_ += piece;
        moved += piece;
        if (direction_ == Direction::input) header.recorded = static_cast<std::uint32_t>(front_offset_);
        if (front_offset_ < header.length) break;
        complete_front_locked();
    }
    position_ += moved;
    return moved;
}

struct Opened {
    std::shared_ptr<Stream> stream;
    Result result = Result::ok;
};

}  // namespace platform::wave::detail
