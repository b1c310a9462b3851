#pragma once

// Message windows: 32-bit window handles, each owned by the thread that
// created it, with one message queue per thread. Posted messages wait in the
// owner's queue; sent messages run the window procedure in the owner's thread
// (directly when the sender is the owner).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/handles.h"

namespace platform::windows {

using Hwnd = Handle;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using Procedure = std::function<LParam(Hwnd, std::uint32_t, WParam, LParam)>;

// Message numbers of this layer; applications use user_message + n.
inline constexpr std::uint32_t msg_create = 0x0001;
inline constexpr std::uint32_t msg_destroy = 0x0002;
inline constexpr std::uint32_t msg_init_dialog = 0x0110;
inline constexpr std::uint32_t msg_command = 0x0111;
inline constexpr std::uint32_t msg_timer = 0x0113;
inline constexpr std::uint32_t msg_draw_item = 0x002B;
inline constexpr std::uint32_t user_message = 0x0400;

struct Message {
    Hwnd window = 0;
    std::uint32_t message = 0;
    WParam wparam = 0;
    LParam lparam = 0;
};

// Creates a window owned by the calling thread; the procedure receives
// msg_create with the creation value as lparam. 0 on failure.
PLATFORM_API Hwnd create(Procedure procedure, std::string class_name = {}, Hwnd parent = 0, LParam creation_value = 0);
// Sends msg_destroy, then forgets the window and drops its queued messages.
// Only the owner thread may destroy a window; a thread that ends destroys
// the windows it still owns.
PLATFORM_API bool destroy(Hwnd window);
PLATFORM_API bool exists(Hwnd window);
PLATFORM_API Hwnd parent(Hwnd window);
// The first live window of a class, 0 when none.
PLATFORM_API Hwnd find_by_class(std::string_view class_name);

// Queues a message for the window's owner thread; false for an invalid window.
PLATFORM_API bool post(Hwnd window, std::uint32_t message, WParam wparam = 0, LParam lparam = 0);
// Runs the window procedure in the owner thread and waits for its result
// (0 for an invalid window). While waiting, the sender serves messages sent
// to its own windows, so two threads sending to each other do not deadlock.
PLATFORM_API LParam send(Hwnd window, std::uint32_t message, WParam wparam = 0, LParam lparam = 0);
// As send, but does not wait when the owner is another thread.
PLATFORM_API bool send_notify(Hwnd window, std::uint32_t message, WParam wparam = 0, LParam lparam = 0);

// Looks at the calling thread's queue for a message of the window (0: any)
// within [first, last] (both 0: any message); removes it when asked.
PLATFORM_API bool peek(Message& out, Hwnd window = 0, std::uint32_t first = 0, std::uint32_t last = 0, bool remove = true);
PLATFORM_API LParam dispatch(const Message& message);
// Dispatches everything waiting in the calling thread's queue; returns how
// many messages ran.
PLATFORM_API unsigned dispatch_pending();
// Waits until the calling thread's queue holds something or the time passes.
PLATFORM_API bool wait(std::chrono::milliseconds timeout);
// Called from any thread whenever a message arrives for the calling thread's
// queue, so a GUI event loop can schedule dispatch_pending() in that thread.
PLATFORM_API void set_wake_hook(std::function<void()> hook);

}  // namespace platform::windows
