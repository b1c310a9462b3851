/*
 * Keeps byte buffers behind handles in a shared handle table: alloc creates a Block and stores it,
 * while resize, lock, unlock, size and valid look it up by handle, and free removes it. Each block
 * carries a lock count that lock and unlock adjust. fail_after arms a countdown that alloc and any
 * growing resize share, so after the given number of successes they return 0 as if memory had run
 * out.
 */
#include "platform/memory.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace platform::memory {
namespace {

struct Block {
    std::vector<std::byte> bytes;
    std::atomic<unsigned> locks{0};
};

HandleTable<Block>& blocks() {
    static HandleTable<Block> table(HandleKind::Memory);
    return table;
}

// A value of -1 means no limit. A value of n >= 0 lets n more allocations succeed, and after that
// all of them fail until fail_after is called again.
std::atomic<int> remaining_successes{-1};

bool allocation_allowed() {
    int left = remaining_successes.load();
    // On failure compare_exchange_weak reloads left, so a race with another thread just retries.
    // For example, with 2 the first two calls return true and the third returns false.
    while (left >= 0) {
        if (left == 0) return false;
        if (remaining_successes.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}

}  // namespace

Handle alloc(std::size_t size) {
    if (!allocation_allowed()) return 0;
    try {
        auto block = std::make_shared<Block>();
        block->bytes.resize(size);
        return blocks().add(std::move(block));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

Handle resize(Handle handle, std::size_t size) {
    auto block = blocks().get(handle);
    if (!block) return 0;
    // Shrinking, or keeping the same size, never uses up a countdown success and is never refused
    // by it.
    if (size > block->bytes.size() && !allocation_allowed()) return 0;
    try {
        block->bytes.resize(size);
        return handle;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

std::byte* lock(Handle handle) {
    auto block = blocks().get(handle);
    if (!block) return nullptr;
    ++block->locks;
    // A zero-sized block still yields a distinct, non-null address.
    static std::byte empty;
    // The pointer is the vector's storage, so a later resize may move it.
    return block->bytes.empty() ? &empty : block->bytes.data();
}

bool unlock(Handle handle) {
    auto block = blocks().get(handle);
    if (!block) return false;
    unsigned current = block->locks.load();
    // The loop stops at zero. So 2 becomes 1 and returns true, 1 becomes 0 and returns false, and
    // 0 stays 0 and returns false.
    while (current > 0 && !block->locks.compare_exchange_weak(current, current - 1)) {
    }
    return current > 1;
}

unsigned lock_count(Handle handle) {
    auto block = blocks().get(handle);
    return block ? block->locks.load() : 0;
}

std::size_t size(Handle handle) {
    auto block = blocks().get(handle);
    return block ? block->bytes.size() : 0;
}

bool free(Handle handle) { return blocks().remove(handle) != nullptr; }

bool valid(Handle handle) { return blocks().contains(handle); }

void fail_after(int successes) { remaining_successes = successes; }

}  // namespace platform::memory
