#pragma once

// Counts the allocations made on one thread of the test program: the global
// operator new of engine_tests counts those of the watched thread.

#include <cstddef>
#include <thread>

namespace allocation_counter {

// Starts counting the allocations of `thread` from zero.
void watch(std::thread::id thread);
void stop_watching();
std::size_t count();

}  // namespace allocation_counter
