/*
 * Runs the state every stream shares and the thread that hands finished headers back. Each Stream
 * operation checks and changes the queue under mutex_. Completed headers are posted to the
 * Notifier, whose thread calls the client in posting order with no stream lock held.
 * announce_open, reset and close then flush, so the client has had every event before they return.
 */
#include "wave_stream.h"

#include <chrono>

#include "platform/realtime.h"

namespace platform::wave::detail {

// posted and delivered count events, so flush can wait for a count to be reached rather than for
// an empty queue.
struct Notifier::Shared {
    Callback callback;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable delivered_one;
    std::deque<std::pair<Event, Header*>> events;
    std::uint64_t posted = 0;
    std::uint64_t delivered = 0;
    bool stop = false;
    std::thread::id thread;

    // Entered and left with the lock held; the callback runs without it.
    void deliver_oldest(std::unique_lock<std::mutex>& lock) {
        auto [event, header] = events.front();
        events.pop_front();
        lock.unlock();
        if (callback) callback(event, header);
        lock.lock();
        // Counted only after the callback returns, so a flush waits until the client has finished
        // with each event.
        ++delivered;
        delivered_one.notify_all();
    }
};

Notifier::Notifier(Callback callback) : shared_(std::make_shared<Shared>()) {
    shared_->callback = std::move(callback);
    // The new thread cannot take the mutex until its id is stored, so a flush from the first
    // callback already recognises the notifier thread.
    std::lock_guard lock(shared_->mutex);
    thread_ = std::thread(run, shared_);
    shared_->thread = thread_.get_id();
}

// The thread keeps the shared state alive, so a notifier destroyed from its
// own callback can let the thread finish detached.
Notifier::~Notifier() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_one();
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

// Buffers handed back reach the client through here: this thread runs with
// the device's priority.
void Notifier::run(const std::shared_ptr<Shared>& shared) {
    realtime::raise_this_thread(realtime::Role::device);
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->stop || !shared->events.empty(); });
        // Events still queued at stop are delivered first; the thread ends only once stop is set
        // and the queue is empty.
        if (shared->events.empty()) return;
        shared->deliver_oldest(lock);
    }
}

void Notifier::post(Event event, Header* header) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->events.emplace_back(event, header);
        ++shared_->posted;
    }
    shared_->wake.notify_one();
}

void Notifier::flush() {
    std::unique_lock lock(shared_->mutex);
    const std::uint64_t target = shared_->posted;
    // On the notifier thread nobody else would deliver, so waiting would never end; it delivers
    // what is queued itself.
    if (shared_->thread == std::this_thread::get_id()) {
        while (!shared_->events.empty()) shared_->deliver_oldest(lock);
        return;
    }
    shared_->delivered_one.wait(lock, [&] { return shared_->delivered >= target; });
}

// Outputs start running and are paused by set_running(false); inputs record nothing until
// set_running(true).
Stream::Stream(Direction direction, const devices::PcmFormat& format, Callback callback)
    : direction_(direction), format_(format), notifier_(std::move(callback)),
      running_(direction == Direction::output) {}

void Stream::announce_open() {
    notifier_.post(Event::opened, nullptr);
    notifier_.flush();
}

Result Stream::check_idle_locked(const Header& header) const {
    if (closed_) return not_open;
    return header.flags & header_in_queue ? still_playing : Result::ok;
}

Result Stream::prepare(Header& header) {
    std::lock_guard lock(mutex_);
    if (Result r = check_idle_locked(header); r != Result::ok) return r;
    if (!header.data && header.length) return Result::invalid_parameter;
    header.flags |= header_prepared;
    return Result::ok;
}

Result Stream::unprepare(Header& header) {
    std::lock_guard lock(mutex_);
    if (Result r = check_idle_locked(header); r != Result::ok) return r;
    header.flags &= ~header_prepared;
    return Result::ok;
}

Result Stream::enqueue(Header& header) {
    {
        std::lock_guard lock(mutex_);
        if (Result r = check_idle_locked(header); r != Result::ok) return r;
        if (!(header.flags & header_prepared)) return unprepared;
        header.flags = (header.flags & ~header_done) | header_in_queue;
        if (direction_ == Direction::input) header.recorded = 0;
        queue_.push_back(&header);
    }
    changed_.notify_all();
    return Result::ok;
}

Result Stream::set_running(bool running) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return not_open;
        // Stopping an input hands back its partly filled front header, whose recorded count
        // transfer_locked has already set.
        if (!running && direction_ == Direction::input && front_offset_ > 0) complete_front_locked();
        running_ = running;
    }
    changed_.notify_all();
    return Result::ok;
}

Result Stream::reset() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return not_open;
        if (direction_ == Direction::input) running_ = false;
        while (!queue_.empty()) complete_front_locked();
        position_ = 0;
    }
    // Flushed after the lock is released, because the client's callback may call back into this
    // stream, which takes mutex_.
    notifier_.flush();
    return Result::ok;
}

Result Stream::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return not_open;
        if (!queue_.empty()) return still_playing;
        closed_ = true;
        running_ = false;
    }
    // Run without mutex_: shut_down may wait for a thread that itself takes mutex_ to transfer.
    shut_down();
    notifier_.post(Event::closed, nullptr);
    notifier_.flush();
    return Result::ok;
}

Result Stream::position(std::uint64_t& bytes) const {
    std::lock_guard lock(mutex_);
    if (closed_) return not_open;
    bytes = position_;
    return Result::ok;
}

std::uint32_t Stream::step(std::uint32_t) { return 0; }

std::size_t Stream::front_remaining_locked() const {
    return queue_.empty() ? 0 : queue_.front()->length - front_offset_;
}

void Stream::complete_front_locked() {
    Header* header = queue_.front();
    queue_.pop_front();
    front_offset_ = 0;
    header->flags = (header->flags & ~header_in_queue) | header_done;
    // Posting takes only the notifier's own mutex, so it is done with mutex_ held.
    notifier_.post(Event::done, header);
}

void Stream::run_clock(std::stop_token stop, const std::function<void(std::size_t)>& advance_locked) {
    using Clock = std::chrono::steady_clock;
    constexpr auto tick = std::chrono::milliseconds(5);
    realtime::raise_this_thread(realtime::Role::device);
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [this] { return has_work_locked(); })) {
        // The origin is taken afresh whenever work begins, so time spent idle or paused is never
        // owed.
        const auto origin = Clock::now();
        std::uint64_t frames_passed = 0;
        while (has_work_locked()) {
            // The predicate is always false, so notifications are ignored and this sleeps a full
            // tick unless stop is requested; the lock is free meanwhile.
            changed_.wait_for(lock, stop, tick, [] { return false; });
            if (stop.stop_requested()) return;
            std::chrono::duration<double> elapsed = Clock::now() - origin;
            // Frames are counted from the origin rather than tick by tick, so rounding never
            // builds up: after 12.5 ms at 44100 Hz, 551 frames are due; with 441 passed, 110
            // frames of 4 bytes give 440 bytes.
            auto frames_due = static_cast<std::uint64_t>(elapsed.count() * format_.samples_per_second);
            advance_locked(static_cast<std::size_t>(frames_due - frames_passed) * format_.block_align);
            frames_passed = frames_due;
        }
    }
}

}  // namespace platform::wave::detail
