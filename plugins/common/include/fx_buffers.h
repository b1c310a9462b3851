#pragma once

// Sample memory of the effects: zero-filled blocks that may fail to allocate,
// rings of a power-of-two size addressed by a wrapping index, and delay times
// in frames.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace fx {

// Larger blocks are refused rather than attempted: they only arise from an
// absurd sample rate, and zero-filling them would exhaust the machine.
inline constexpr std::size_t max_buffer_entries = std::size_t{1} << 22;

// A zero-filled block of `count` entries; empty when memory is short.
template <class T>
std::unique_ptr<T[]> allocate_zeroed(std::size_t count) {
    if (count > max_buffer_entries) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// A ring whose index wraps at its size, so any 32-bit position (including a
// write position minus a delay) addresses an entry.
template <class T>
class DelayRing {
public:
    // Zero-filled room for at least `min_size` entries, rounded up to a power
    // of two; false (and no ring) when memory is short.
    bool allocate(std::size_t min_size) {
        const std::size_t size = std::bit_ceil(std::clamp<std::size_t>(min_size, 1, max_buffer_entries + 1));
        data_ = allocate_zeroed<T>(size);
        mask_ = data_ ? static_cast<std::uint32_t>(size - 1) : 0;
        return data_ != nullptr;
    }
    void release() {
        data_.reset();
        mask_ = 0;
    }
    bool allocated() const { return data_ != nullptr; }

    T& operator[](std::uint32_t index) { return data_[index & mask_]; }

private:
    std::unique_ptr<T[]> data_;
    std::uint32_t mask_ = 0;
};

// Frames in `ms` milliseconds at `sample_rate`, truncated; 64-bit so that no
// rate makes it wrap.
constexpr std::uint64_t ms_to_frames(int ms, std::uint32_t sample_rate) {
    return static_cast<std::uint64_t>(ms) * sample_rate / 1000;
}

}  // namespace fx
