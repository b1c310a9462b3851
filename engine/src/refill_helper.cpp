/*
 * A worker thread that sleeps until the refill wakes it. It first passes the queued refill notices
 * on to the engine's window or the application. Then, while a play runs, it walks the latest
 * published mix, preparing the voices that will sound near each port's play position and releasing
 * the rest. The refill only pushes notices into a single-writer ring and stores positions in
 * relaxed atomics. The mutex keeps `playing_` and `plan_` steady between begin_play, end_play,
 * prepare_soon and the thread's voice pass.
 */
#include "refill_helper.h"

#include "engine.h"
#include "kernel.h"
#include "notifications.h"
#include "platform/windows.h"

namespace trv {
namespace {

// How far ahead of the refill the helper makes voices: the refill runs a
// buffer (50 ms) ahead at a time and wakes the helper after each.
constexpr std::uint32_t lookahead_ms = 1000;

}  // namespace

bool NoticeQueue::push(const RefillNotice& notice) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    // Indices only grow, so `tail - head` is the number of queued notices even after `size_t`
    // wraps. For example, head 10 and tail 74 gives 64, which is full.
    if (tail - head_.load(std::memory_order_acquire) == capacity) return false;
    // The slot is written before the release store of `tail_`, so a pop that acquires the new tail
    // sees the whole notice.
    slots_[tail % capacity] = notice;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

std::optional<RefillNotice> NoticeQueue::pop() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    // Equal indices mean nothing is queued.
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    const RefillNotice notice = slots_[head % capacity];
    // The release store lets the pusher reuse this slot only after the notice has been copied out.
    head_.store(head + 1, std::memory_order_release);
    return notice;
}

void RefillHelper::start(Engine& e) {
    thread_ = std::make_unique<platform::threads::WorkerThread>(
        [this, &e](platform::threads::WorkerThread& self) { run(e, self); });
    thread_->resume();
}

void RefillHelper::stop() {
    // The thread is joined first, so nothing else pops while the leftover notices are dropped
    // undelivered.
    if (thread_) thread_->stop_and_join();
    thread_.reset();
    while (notices_.pop()) {
    }
}

void RefillHelper::begin_play(Engine& e, const PlayPlan& plan, std::uint32_t position) {
    std::lock_guard lock(mutex_);
    playing_ = true;
    plan_ = plan;
    // Every port starts at the play's start position until its own refill reports one.
    for (auto& port : positions_) port.store(position, std::memory_order_relaxed);
    // The voices for the first buffers are made here, on the caller's thread, before the refill
    // needs them.
    if (auto mix = e.model.published.latest()) tend_voices(e, *mix->elements, mix->settings);
}

void RefillHelper::end_play() {
    std::lock_guard lock(mutex_);
    playing_ = false;
}

void RefillHelper::prepare_soon(const Engine& e, const snapshot::Elements& elements, const MixSettings& settings) {
    std::lock_guard lock(mutex_);
    if (!playing_) return;
    for (const snapshot::Element& element : elements)
        if (wanted(element.record, settings)) kernel::prepare_voice(e, element, plan_.reverse, plan_.file_buffer);
}

void RefillHelper::notify(const RefillNotice& notice) { notices_.push(notice); }

void RefillHelper::after_refill(std::size_t port, std::uint32_t position) {
    if (port < positions_.size()) positions_[port].store(position, std::memory_order_relaxed);
    // The thread wakes only when there is work: a running play or waiting notices. Before start,
    // `thread_` is null and nothing is woken.
    if (thread_ && (playing_.load(std::memory_order_relaxed) || !notices_.empty())) thread_->resume();
}

void RefillHelper::run(Engine& e, platform::threads::WorkerThread& self) {
    while (!self.stop_requested()) {
        // Delivery takes no mutex; only the voice pass below holds it.
        deliver(e);
        {
            std::lock_guard lock(mutex_);
            if (playing_)
                if (auto mix = e.model.published.latest()) tend_voices(e, *mix->elements, mix->settings);
        }
        self.suspend();
    }
}

void RefillHelper::deliver(Engine& e) {
    while (std::optional<RefillNotice> notice = notices_.pop()) {
        if (notice->to_engine_window)
            platform::windows::post(e.session.hidden_window, notice->message, notice->wparam, notice->lparam);
        else
            notify_application(static_cast<TrvNotification>(notice->message), notice->wparam, notice->lparam,
                               notice->how);
    }
}

void RefillHelper::tend_voices(const Engine& e, const snapshot::Elements& elements, const MixSettings& settings) {
    // Each element is either prepared or released, so each pass brings every voice of the mix in
    // line with the current positions.
    for (const snapshot::Element& element : elements) {
        if (wanted(element.record, settings))
            kernel::prepare_voice(e, element, plan_.reverse, plan_.file_buffer);
        else
            kernel::release_voice(*element.voice);
    }
}

// Elements that are not selected for play are kept ready all the same: a
// change of their flags keeps their voices.
bool RefillHelper::wanted(const TrvElemRecord& el, const MixSettings& settings) const {
    const std::size_t track = el.track;
    // A track beyond the table is never wanted.
    if (track >= track_count) return false;
    const std::size_t port = settings.tracks.port_map[track];
    // The port must exist and its bit must be set in `open_ports`: with 0b0101, only ports 0 and 2
    // play.
    if (port >= max_ports || !(plan_.open_ports >> port & 1u)) return false;
    auto near = [&](std::uint32_t at) { return kernel::sounds_within(el, at, lookahead_ms, plan_.reverse); };
    // When looping, a voice that sounds near the loop start is also kept ready, so it is there
    // when the play jumps back.
    return near(positions_[port].load(std::memory_order_relaxed)) || (plan_.loop && near(plan_.loop_start));
}

}  // namespace trv
