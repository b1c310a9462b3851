/*
 * Replaces every global operator new and delete of the test program so that each allocation made
 * on one chosen thread adds one to a counter. watch zeroes the counter and then names the thread.
 * allocate compares the calling thread with that name before passing the request to malloc or
 * aligned_alloc. count reads the total, and stop_watching sets the watched id back to a default
 * id, which equals the id of no running thread. Both atomics use relaxed ordering, so they order
 * no memory beyond themselves.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_counter {
namespace {

// A default-constructed id equals no thread's id, so nothing is counted until watch names a
// thread.
std::atomic<std::thread::id> watched{};
std::atomic<std::size_t> allocations{0};

// Backs every operator new below. The default alignment sends plain requests to malloc; only
// over-aligned ones take aligned_alloc.
void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
    if (std::this_thread::get_id() == watched.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte new must still return a distinct non-null pointer, so such a request asks for
    // one byte.
    if (size == 0) size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
    // size 10 with alignment 64 gives (10 + 63) / 64 * 64 = 64. Either branch returns null on
    // failure, and the throwing overloads turn that null into bad_alloc.
    return alignment <= alignof(std::max_align_t) ? std::malloc(size)
                                                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

}  // namespace

// The count is zeroed before the thread is named, so a new watch starts from zero instead of from
// what an earlier watch left.
void watch(std::thread::id thread) {
    allocations = 0;
    watched = thread;
}

void stop_watching() { watched = std::thread::id{}; }

std::size_t count() { return allocations; }

}  // namespace allocation_counter

using allocation_counter::allocate;

// The throwing form must never return null, so a failed allocate becomes std::bad_alloc.
void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
// The array forms forward to the scalar ones, so each array new is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Over-aligned requests pass their alignment on, so allocate picks aligned_alloc for them.
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = allocate(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}

// Every delete form ends in std::free, which releases memory from both malloc and aligned_alloc.
// The size and alignment arguments are not needed for that.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
