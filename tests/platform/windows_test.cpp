/*
 * Exercises a message-window layer: create and destroy deliver their messages to the procedure at
 * once, post only queues a message until dispatch_pending runs, and send runs the procedure on the
 * window's owner thread and returns its result. Tests that share windows across threads keep the
 * owner pumping with wait and dispatch_pending until a quit flag is set, then join it. A window
 * created on a thread is gone once that thread has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/windows.h"

namespace {

namespace win = platform::windows;
using namespace std::chrono_literals;

// Keeps each message id the procedure sees, in order, plus the thread of the latest call; the
// procedure returns wParam plus lParam, so a send with 40 and 2 yields 42.
struct Recorder {
    std::vector<std::uint32_t> messages;
    std::thread::id thread;
    win::Procedure procedure() {
        return [this](win::Hwnd, std::uint32_t m, win::WParam w, win::LParam l) -> win::LParam {
            messages.push_back(m);
            thread = std::this_thread::get_id();
            return static_cast<win::LParam>(w) + l;
        };
    }
};

TEST(Windows, PostedMessagesWaitForDispatchAndCanBeFiltered) {
    Recorder r;
    win::Hwnd w = win::create(r.procedure(), "test");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(r.messages, std::vector<std::uint32_t>{win::msg_create});
    r.messages.clear();

    // Only 0x506 and 0x507 fall inside the peek range used below, and nothing reaches the
    // procedure before a dispatch.
    for (std::uint32_t m : {0x500u, 0x506u, 0x507u, 0x600u}) ASSERT_TRUE(win::post(w, m));
    EXPECT_TRUE(r.messages.empty());

    win::Message m;
    // With the last argument false the peek leaves 0x506 queued, so the loop below still removes
    // both 0x506 and 0x507.
    ASSERT_TRUE(win::peek(m, w, 0x504, 0x508, false));
    EXPECT_EQ(m.message, 0x506u);
    // Remove the refill range only, as a stop does.
    while (win::peek(m, w, 0x504, 0x508)) {
    }
    // The two messages outside the removed range are delivered in posting order.
    EXPECT_EQ(win::dispatch_pending(), 2u);
    EXPECT_EQ(r.messages, (std::vector<std::uint32_t>{0x500, 0x600}));
    win::destroy(w);
}

TEST(Windows, InvalidAndDestroyedWindowsAreRefused) {
    Recorder r;
    win::Hwnd w = win::create(r.procedure(), "gone");
    win::post(w, 0x401);
    ASSERT_TRUE(win::destroy(w));
    EXPECT_EQ(r.messages.back(), win::msg_destroy);
    EXPECT_FALSE(win::exists(w));
    EXPECT_FALSE(win::post(w, 0x400));
    EXPECT_EQ(win::send(w, 0x400, 1, 2), 0);
    EXPECT_FALSE(win::send_notify(0, 0x400));
    EXPECT_EQ(win::dispatch_pending(), 0u) << "queued messages of a destroyed window are dropped";
    EXPECT_EQ(win::find_by_class("gone"), 0u);
}

TEST(Windows, SendRunsInOwnerThreadAndReturnsResult) {
    Recorder r;
    std::promise<win::Hwnd> created;
    std::atomic<bool> quit = false;
    std::thread owner([&] {
        created.set_value(win::create(r.procedure(), "owner"));
        while (!quit) {
            win::wait(10ms);
            win::dispatch_pending();
        }
    });
    win::Hwnd w = created.get_future().get();
    EXPECT_EQ(win::send(w, 0x450, 40, 2), 42);
    EXPECT_EQ(r.thread, owner.get_id());
    EXPECT_EQ(win::find_by_class("owner"), w);
    EXPECT_FALSE(win::destroy(w)) << "only the owner destroys";
    quit = true;
    owner.join();
    EXPECT_FALSE(win::exists(w)) << "gone with its thread";
    EXPECT_EQ(win::send(w, 0x450), 0);
}

TEST(Windows, SendersServeEachOtherWhileWaiting) {
    // Thread B sends to A's window; A's procedure sends back to B's window
    // while B waits: both must complete.
    std::promise<win::Hwnd> b_created;
    std::atomic<bool> quit = false;
    // A's procedure captures this by reference, and it is set before thread c starts sending, so
    // the nested send uses the real handle.
    win::Hwnd b_window = 0;
    std::thread b([&] {
        b_created.set_value(win::create([](win::Hwnd, std::uint32_t, win::WParam, win::LParam) -> win::LParam { return 7; }));
        while (!quit) {
            win::wait(10ms);
            win::dispatch_pending();
        }
    });
    b_window = b_created.get_future().get();
    win::Hwnd a_window = win::create([&](win::Hwnd, std::uint32_t m, win::WParam, win::LParam) -> win::LParam {
        return m == 0x470 ? win::send(b_window, 0x471) + 1 : 0;
    });
    std::promise<win::LParam> result;
    std::thread c([&] { result.set_value(win::send(a_window, 0x470)); });
    auto future = result.get_future();
    while (future.wait_for(1ms) != std::future_status::ready) win::dispatch_pending();
    EXPECT_EQ(future.get(), 8);
    c.join();
    quit = true;
    b.join();
    win::destroy(a_window);
}

TEST(Windows, WakeHookFiresOnArrival) {
    std::atomic<int> wakes = 0;
    // wakes lives on this test's stack, which is why the hook is cleared again before the test
    // returns.
    win::set_wake_hook([&] { ++wakes; });
    win::Hwnd w = win::create([](win::Hwnd, std::uint32_t, win::WParam, win::LParam) -> win::LParam { return 0; });
    // Joining before the check means the post has completed, so the count is read without a race.
    std::thread([&] { win::post(w, 0x400); }).join();
    EXPECT_EQ(wakes, 1);
    // A zero timeout still reports true because the posted message is pending.
    EXPECT_TRUE(win::wait(0ms));
    win::dispatch_pending();
    win::set_wake_hook(nullptr);
    win::destroy(w);
}

}  // namespace
