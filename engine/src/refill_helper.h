#pragma once

// The refill's helper: a thread that does for the refill what its real-time
// path must not. It opens the sound files and makes the stretch states of
// the voices the refill will soon play, frees those of voices it no longer
// needs, and delivers the refill's notifications, which wait for it in a
// queue made in advance. The refill only stores and wakes it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "mix_snapshot.h"
#include "platform/threads.h"

namespace trv {

struct Engine;
enum class Delivery;

// What the helper knows of the play that runs.
struct PlayPlan {
    bool reverse = false;
    std::uint16_t open_ports = 0;  // bit p: port p plays
    bool loop = false;
    std::uint32_t loop_start = 0;  // ms
    std::uint32_t file_buffer = 0;  // bytes of a sound file's read buffer
};

// A notification of the refill, to the application or to the engine's own
// window.
struct RefillNotice {
    bool to_engine_window = false;
    Delivery how{};
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

// Notices from the refill (one at a time, under the refill lock) to the
// helper, in a ring of fixed size.
class NoticeQueue {
public:
    // False when the ring is full: the notice is dropped.
    bool push(const RefillNotice& notice);
    std::optional<RefillNotice> pop();
    bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }

private:
    static constexpr std::size_t capacity = 64;
    std::array<RefillNotice, capacity> slots_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

class RefillHelper {
public:
    // The thread runs from the engine's open to its close.
    void start(Engine& e);
    void stop();

    // At the start of a play, before its buffers are first filled: the
    // voices the first buffers need are made at once.
    void begin_play(Engine& e, const PlayPlan& plan, std::uint32_t position);
    // At the stop, where the refill no longer runs: the helper leaves the
    // voices alone from here on.
    void end_play();
    // The publishing side: the new voices of a copy of the mix that the play
    // will soon need are made before the copy is published, while no other
    // thread can see them.
    void prepare_soon(const Engine& e, const snapshot::Elements& elements, const MixSettings& settings);

    // The refill's calls, which neither wait nor allocate: a notification to
    // deliver; the refill is done with a buffer of the port, whose play has
    // reached `position`, and the helper wakes when it has work.
    void notify(const RefillNotice& notice);
    void after_refill(std::size_t port, std::uint32_t position);

private:
    void run(Engine& e, platform::threads::WorkerThread& self);
    void deliver(Engine& e);
    void tend_voices(const Engine& e, const snapshot::Elements& elements, const MixSettings& settings);
    bool wanted(const TrvElemRecord& el, const MixSettings& settings) const;

    // Between the application's thread and the helper; the refill never
    // takes it.
    std::mutex mutex_;
    std::atomic<bool> playing_{false};  // changed under the mutex
    PlayPlan plan_;
    std::array<std::atomic<std::uint32_t>, max_ports> positions_{};
    NoticeQueue notices_;
    std::unique_ptr<platform::threads::WorkerThread> thread_;
};

}  // namespace trv
