// The automation list the application shares with the engine, and the lock
// that guards it on the application's side.

#include <algorithm>
#include <cstring>
#include <mutex>

#include "elements.h"
#include "engine.h"
#include "platform/memory.h"

struct TrvLock {
    std::recursive_mutex mutex;
};

namespace trv {
namespace {

// Copies at most event_count events out of the locked memory block, capped by how many whole
// events its bytes hold. A zero handle or a block that fails to lock gives an empty list.
std::vector<AutomationEvent> copy_events(std::uint32_t event_list, std::uint16_t event_count) {
    std::vector<AutomationEvent> events;
    if (!event_list) return events;
    platform::memory::Locked list{event_list};
    if (!list) return events;
    events.resize(std::min<std::size_t>(event_count, list.bytes().size() / sizeof(AutomationEvent)));
    std::memcpy(events.data(), list.data(), events.size() * sizeof(AutomationEvent));
    return events;
}

}  // namespace
}  // namespace trv

using namespace trv;

// Returns null when allocation fails; enter and leave then do nothing, and freeing null is
// harmless.
TrvLock* trvCreateLock(void) { return new (std::nothrow) TrvLock; }
void trvEnterLock(TrvLock* lock) {
    if (lock) lock->mutex.lock();
}
void trvLeaveLock(TrvLock* lock) {
    if (lock) lock->mutex.unlock();
}
void trvFreeLock(TrvLock* lock) { delete lock; }

// Builds a fresh list, holds the application's lock only while the events are copied, then swaps
// it into the model. It marks the whole mix changed and publishes the settings. A null lock copies
// without locking.
void trvSetAuto(TrvLock* lock, std::uint32_t enable, std::uint32_t event_list, std::uint16_t event_count,
                const std::uint8_t* track_bits, std::uint32_t byte_count) {
    auto list = std::make_shared<AutomationList>();
    list->enable = enable;
    if (track_bits) list->track_bits.assign(track_bits, track_bits + byte_count);
    {
        std::unique_lock<std::recursive_mutex> guard;
        // The mutex is recursive, so a thread that already entered the lock can call this without
        // deadlocking.
        if (lock) guard = std::unique_lock(lock->mutex);
        list->events = copy_events(event_list, event_count);
    }
    Engine& e = engine();
    e.model.automation = std::move(list);
    mark_whole_mix_changed(e);
    snapshot::publish_settings(e);
}
