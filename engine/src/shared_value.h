#pragma once

#include <atomic>

namespace trv {

// A value one thread writes and others read without a lock (a setting the
// device callbacks read, a count the fill keeps for them): atomic, and still
// copied with the record that holds it.
template <class T>
class SharedValue {
public:
    SharedValue(T value = {}) : value_(value) {}
    SharedValue(const SharedValue& other) : value_(other.get()) {}
    SharedValue& operator=(const SharedValue& other) { return *this = other.get(); }
    SharedValue& operator=(T value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    // Only for a value with a single writer: no other writer to race with.
    SharedValue& operator-=(T value) { return *this = get() - value; }
    T get() const { return value_.load(std::memory_order_relaxed); }
    operator T() const { return get(); }

private:
    std::atomic<T> value_;
};

}  // namespace trv
