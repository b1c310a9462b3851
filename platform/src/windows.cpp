/*
 * Emulates a message-based window system across threads. Each thread gets a queue on first use,
 * and each window records its owning thread and that thread's queue. post appends to the owner's
 * posted messages. send calls the procedure directly on the owning thread; from any other thread
 * it queues a Sent record and blocks, serving sends aimed at its own thread while it waits. peek
 * and wait look at the calling thread's queue and first run any pending sends. Destroying a
 * window, or ending its thread, drops its queued messages and releases each waiting sender with 0.
 */
#include "platform/windows.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::windows {
namespace {

struct Queue;

// A message sent to a window of another thread; the sender waits for `done`
// unless it was sent without waiting.
struct Sent {
    Message message;
    std::shared_ptr<Queue> reply_to;  // null: nobody waits
    // done and result are written under the mutex of reply_to, the sender's own queue, which is
    // the lock the sender waits on.
    bool done = false;
    LParam result = 0;
};

// sent records are always run before posted messages are examined; wake_hook lets a thread that
// blocks somewhere other than wait learn that something arrived.
struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Message> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    std::function<void()> wake_hook;

    // The hook is copied under the lock but called after it is released, so a hook that posts or
    // sets a hook on this queue does not deadlock on the non-recursive mutex.
    void notify() {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            hook = wake_hook;
        }
        arrived.notify_all();
        if (hook) hook();
    }
};

// owner decides both who may destroy the window and whether send calls the procedure directly or
// queues the message.
struct Window {
    Procedure procedure;
    std::string class_name;
    Hwnd parent = 0;
    std::shared_ptr<Queue> queue;
    std::thread::id owner;
};

// The tables are never destroyed: a detached thread (a timer stopped from
// its own callback) may end after the process began to exit, and its queue
// still leaves the registry then.
HandleTable<Window>& windows() {
    static auto& table = *new HandleTable<Window>(HandleKind::Window);
    return table;
}

// One queue per thread, made on first use and dropped when the thread ends.
struct QueueRegistry {
    std::mutex mutex;
    std::map<std::thread::id, std::shared_ptr<Queue>> queues;
};

QueueRegistry& registry() {
    static auto& r = *new QueueRegistry;
    return r;
}

void destroy_windows_of_this_thread();

// The destructor destroys the thread's windows before leaving the registry, so senders still
// blocked on those windows are released with 0.
struct ThreadQueue {
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    ThreadQueue() {
        std::lock_guard lock(registry().mutex);
        registry().queues[std::this_thread::get_id()] = queue;
    }
    // A thread that ends takes its windows with it, so nobody waits on them.
    ~ThreadQueue() {
        destroy_windows_of_this_thread();
        std::lock_guard lock(registry().mutex);
        registry().queues.erase(std::this_thread::get_id());
    }
};

std::shared_ptr<Queue> own_queue() {
    // Built on the first call in each thread and destroyed when that thread exits.
    thread_local ThreadQueue mine;
    return mine.queue;
}

// A window without a procedure answers every message with 0.
LParam call(const Window& window, const Message& m) {
    return window.procedure ? window.procedure(m.window, m.message, m.wparam, m.lparam) : 0;
}

// A record without reply_to came from send_notify, so nobody needs waking.
void complete(Sent& sent, LParam result) {
    if (!sent.reply_to) return;
    {
        std::lock_guard lock(sent.reply_to->mutex);
        sent.done = true;
        sent.result = result;
    }
    sent.reply_to->arrived.notify_all();
}

// Runs every message other threads sent to the calling thread's windows.
void serve_sent(Queue& queue) {
    for (;;) {
        std::shared_ptr<Sent> next;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.sent.empty()) return;
            next = std::move(queue.sent.front());
            queue.sent.pop_front();
        }
        auto window = windows().get(next->message.window);
        complete(*next, window ? call(*window, next->message) : 0);
    }
}

// complete locks the sender's queue, so the orphaned sends are completed only after this queue's
// lock is released, never holding two queue locks at once.
void drop_messages_of(Queue& queue, Hwnd hwnd) {
    std::deque<std::shared_ptr<Sent>> orphaned;
    {
        std::lock_guard lock(queue.mutex);
        std::erase_if(queue.posted, [hwnd](const Message& m) { return m.window == hwnd; });
        for (auto it = queue.sent.begin(); it != queue.sent.end();) {
            if ((*it)->message.window == hwnd) {
                orphaned.push_back(std::move(*it));
                it = queue.sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& sent : orphaned) complete(*sent, 0);
}

// Window 0 matches any window, and first = last = 0 matches any message; otherwise the range is
// inclusive, so first 0x100 and last 0x108 accept 0x100 through 0x108.
bool matches(const Message& m, Hwnd window, std::uint32_t first, std::uint32_t last) {
    if (window && m.window != window) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

// Handles are collected first and destroyed afterwards, so the table is not changed while for_each
// walks it.
void destroy_windows_of_this_thread() {
    std::vector<Hwnd> mine;
    windows().for_each([&](Hwnd hwnd, const Window& window) {
        if (window.owner == std::this_thread::get_id()) mine.push_back(hwnd);
    });
    for (Hwnd hwnd : mine) destroy(hwnd);
}

}  // namespace

// The window is in the table before msg_create arrives, so its procedure can already use the
// handle; creation_value comes as lparam. A failed add returns 0 and sends nothing.
Hwnd create(Procedure procedure, std::string class_name, Hwnd parent, LParam creation_value) {
    auto window = std::make_shared<Window>();
    window->procedure = std::move(procedure);
    window->class_name = std::move(class_name);
    window->parent = parent;
    window->queue = own_queue();
    window->owner = std::this_thread::get_id();
    Hwnd hwnd = windows().add(window);
    if (hwnd) call(*window, {hwnd, msg_create, 0, creation_value});
    return hwnd;
}

// Only the owning thread may destroy. msg_destroy is delivered while the window still exists;
// after removal, pending messages are dropped and blocked senders get 0.
bool destroy(Hwnd hwnd) {
    auto window = windows().get(hwnd);
    if (!window || window->owner != std::this_thread::get_id()) return false;
    call(*window, {hwnd, msg_destroy, 0, 0});
    windows().remove(hwnd);
    drop_messages_of(*window->queue, hwnd);
    return true;
}

bool exists(Hwnd hwnd) { return windows().contains(hwnd); }

Hwnd parent(Hwnd hwnd) {
    auto window = windows().get(hwnd);
    return window ? window->parent : 0;
}

// Returns the first match in for_each's order, or 0 when no window has the class.
Hwnd find_by_class(std::string_view class_name) {
    Hwnd found = 0;
    windows().for_each([&](Hwnd hwnd, const Window& window) {
        if (!found && window.class_name == class_name) found = hwnd;
    });
    return found;
}

bool post(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
    auto window = windows().get(hwnd);
    if (!window) return false;
    {
        std::lock_guard lock(window->queue->mutex);
        window->queue->posted.push_back({hwnd, message, wparam, lparam});
    }
    window->queue->notify();
    return true;
}

// Returns 0 for an unknown handle, or when the window is destroyed before the message is served.
LParam send(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
    auto window = windows().get(hwnd);
    if (!window) return 0;
    Message m{hwnd, message, wparam, lparam};
    if (window->owner == std::this_thread::get_id()) return call(*window, m);

    auto mine = own_queue();
    auto sent = std::make_shared<Sent>(Sent{m, mine});
    {
        std::lock_guard lock(window->queue->mutex);
        window->queue->sent.push_back(sent);
    }
    window->queue->notify();
    for (;;) {
        serve_sent(*mine);
        std::unique_lock lock(mine->mutex);
        if (sent->done) return sent->result;
        // Waking on a new sent record lets this thread serve a send from the target thread back to
        // it, which would otherwise leave both threads waiting on each other.
        mine->arrived.wait(lock, [&] { return sent->done || !mine->sent.empty(); });
        if (sent->done) return sent->result;
    }
}

// The result of the procedure is discarded; false only for an unknown handle.
bool send_notify(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
    auto window = windows().get(hwnd);
    if (!window) return false;
    Message m{hwnd, message, wparam, lparam};
    if (window->owner == std::this_thread::get_id()) {
        call(*window, m);
        return true;
    }
    {
        std::lock_guard lock(window->queue->mutex);
        window->queue->sent.push_back(std::make_shared<Sent>(Sent{m, nullptr}));
    }
    window->queue->notify();
    return true;
}

// Scans for the first posted message that matches, not just the front one; with remove false the
// message stays queued.
bool peek(Message& out, Hwnd window, std::uint32_t first, std::uint32_t last, bool remove) {
    auto mine = own_queue();
    serve_sent(*mine);
    std::lock_guard lock(mine->mutex);
    for (auto it = mine->posted.begin(); it != mine->posted.end(); ++it) {
        if (!matches(*it, window, first, last)) continue;
        out = *it;
        if (remove) mine->posted.erase(it);
        return true;
    }
    return false;
}

LParam dispatch(const Message& message) {
    auto window = windows().get(message.window);
    return window ? call(*window, message) : 0;
}

unsigned dispatch_pending() {
    unsigned count = 0;
    Message m;
    while (peek(m)) {
        dispatch(m);
        ++count;
    }
    return count;
}

bool wait(std::chrono::milliseconds timeout) {
    auto mine = own_queue();
    serve_sent(*mine);
    std::unique_lock lock(mine->mutex);
    // True when anything is queued, false on timeout; sends are only detected here, and the next
    // peek serves them.
    return mine->arrived.wait_for(lock, timeout, [&] { return !mine->posted.empty() || !mine->sent.empty(); });
}

// Set per calling thread, but notify runs it on the thread that posts or sends.
void set_wake_hook(std::function<void()> hook) {
    auto mine = own_queue();
    std::lock_guard lock(mine->mutex);
    mine->wake_hook = std::move(hook);
}

}  // namespace platform::windows
