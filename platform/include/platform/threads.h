#pragma once

// A worker thread that starts suspended and suspends itself when it runs out
// of work. A resume that arrives while the thread is still running is kept,
// so the next suspend returns at once and no wake-up is ever lost.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/export.h"
#include "platform/realtime.h"

namespace platform::threads {

class WorkerThread {
public:
    using Body = std::function<void(WorkerThread&)>;

    // The body runs once the thread is first resumed; it should loop until
    // stop_requested(), calling suspend() when idle. With a role, the thread
    // raises its scheduling for it before it first waits.
    PLATFORM_API explicit WorkerThread(Body body, std::optional<realtime::Role> role = std::nullopt);
    // Stops and joins.
    PLATFORM_API ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    PLATFORM_API void resume();
    // Called by the body in its own thread: waits until resumed or stopped.
    PLATFORM_API void suspend();
    PLATFORM_API bool stop_requested() const;
    // Sets the stop flag, resumes the thread and waits for it without limit.
    PLATFORM_API void stop_and_join();
    PLATFORM_API bool suspended() const;
    PLATFORM_API std::thread::id id() const;

private:
    void run();

    Body body_;
    std::optional<realtime::Role> role_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool wake_pending_ = false;
    bool stop_ = false;
    bool waiting_ = true;
    std::thread thread_;
};

}  // namespace platform::threads
