#pragma once

// Movable memory blocks addressed by 32-bit handles: the dynamic tables and
// records that cross library boundaries as raw packed memory live in them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/export.h"
#include "platform/handles.h"

namespace platform::memory {

// Blocks always start zero-filled, and bytes added by a resize read as zero.
// Returns 0 when the memory is not available.
PLATFORM_API Handle alloc(std::size_t size);
// Changes the size, keeping the contents; returns the handle or 0 on failure
// (the block stays as it was).
PLATFORM_API Handle resize(Handle block, std::size_t size);
// Returns the block's bytes, or nullptr for an invalid handle. Every lock is
// paired with an unlock; the address stays valid until the block is resized
// or freed.
PLATFORM_API std::byte* lock(Handle block);
PLATFORM_API bool unlock(Handle block);
PLATFORM_API unsigned lock_count(Handle block);
// Size in bytes, 0 for an invalid handle.
PLATFORM_API std::size_t size(Handle block);
// Returns true when the block was freed.
PLATFORM_API bool free(Handle block);
PLATFORM_API bool valid(Handle block);

// Test seam: after `successes` more allocations or growths, every further one
// fails until the seam is cleared with a negative value.
PLATFORM_API void fail_after(int successes);

// Locks a block for the lifetime of the guard.
class Locked {
public:
    explicit Locked(Handle block) : block_(block), data_(lock(block)) {}
    ~Locked() {
        if (data_) unlock(block_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    std::byte* data() const { return data_; }
    std::span<std::byte> bytes() const { return {data_, data_ ? size(block_) : 0}; }
    template <class T>
    T* as() const { return reinterpret_cast<T*>(data_); }

private:
    Handle block_;
    std::byte* data_;
};

}  // namespace platform::memory
