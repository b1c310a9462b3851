/*
 * Runs a body on its own thread that starts suspended and optionally raises its scheduling first.
 * resume and suspend hand off through a pending-wake flag under one mutex. stop_and_join sets the
 * stop flag, wakes the thread and waits for it, and the destructor calls it.
 */
#include "platform/threads.h"

namespace platform::threads {

WorkerThread::WorkerThread(Body body, std::optional<realtime::Role> role) : body_(std::move(body)), role_(role) {
    // The thread starts at once and reads body_ and role_, so both are initialised first.
    thread_ = std::thread([this] { run(); });
}

WorkerThread::~WorkerThread() { stop_and_join(); }

void WorkerThread::run() {
    if (role_) realtime::raise_this_thread(*role_);
    // The body runs only after the first resume; a stop that comes before it means the body never
    // runs.
    suspend();  // created suspended
    if (!stop_requested()) body_(*this);
}

void WorkerThread::resume() {
    {
        std::lock_guard lock(mutex_);
        wake_pending_ = true;
    }
    wake_.notify_all();
}

void WorkerThread::suspend() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    // A resume that comes before the thread waits stays pending and is not lost; stop also ends
    // the wait.
    wake_.wait(lock, [this] { return wake_pending_ || stop_; });
    // One resume wakes one wait, because the flag is cleared here.
    wake_pending_ = false;
    waiting_ = false;
}

bool WorkerThread::stop_requested() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

void WorkerThread::stop_and_join() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The joinable check lets stop_and_join run twice, once explicitly and again in the
    // destructor.
    if (thread_.joinable()) thread_.join();
}

bool WorkerThread::suspended() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::thread::id WorkerThread::id() const { return thread_.get_id(); }

}  // namespace platform::threads
