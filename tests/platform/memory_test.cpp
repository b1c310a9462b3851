/*
 * Tests the handle-based block allocator. Fresh blocks read as zeros, growing keeps the old bytes
 * and zero-fills the new ones, and a Locked scope raises the lock count and then drops it. A freed
 * handle fails every later call. A second test uses the fail_after seam to check that a refused
 * grow leaves the block's size unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/memory.h"

namespace {

namespace memory = platform::memory;

struct MemoryTest : ::testing::Test {
    // Resets the failure seam after every test, so a count left by one test cannot make
    // allocations fail in the next.
    void TearDown() override { memory::fail_after(-1); }
};

TEST_F(MemoryTest, BlocksAreZeroedAndKeepContentsWhenResized) {
    platform::Handle h = memory::alloc(102);
    ASSERT_NE(h, 0u);
    {
        memory::Locked block(h);
        auto bytes = block.bytes();
        ASSERT_EQ(bytes.size(), 102u);
        EXPECT_TRUE(std::ranges::all_of(bytes, [](std::byte b) { return b == std::byte{0}; }));
        bytes[101] = std::byte{0x5A};
        EXPECT_EQ(memory::lock_count(h), 1u);
    }
    EXPECT_EQ(memory::lock_count(h), 0u);
    ASSERT_EQ(memory::resize(h, 204), h);
    {
        memory::Locked block(h);
        EXPECT_EQ(block.bytes()[101], std::byte{0x5A});
        EXPECT_EQ(block.bytes()[203], std::byte{0});
    }
    ASSERT_EQ(memory::resize(h, 0), h);
    EXPECT_EQ(memory::size(h), 0u);
    EXPECT_NE(memory::lock(h), nullptr) << "an empty block still locks";
    memory::unlock(h);
    EXPECT_TRUE(memory::free(h));
    EXPECT_FALSE(memory::valid(h));
    EXPECT_EQ(memory::lock(h), nullptr);
    EXPECT_EQ(memory::size(h), 0u);
    EXPECT_FALSE(memory::free(h));
}

TEST_F(MemoryTest, InjectedFailureLeavesBlockUnchanged) {
    platform::Handle h = memory::alloc(10);
    // With a count of 1, the next allocation still succeeds, and later requests for new memory
    // fail until the seam is reset to -1.
    memory::fail_after(1);
    platform::Handle second = memory::alloc(10);
    EXPECT_NE(second, 0u);
    EXPECT_EQ(memory::alloc(10), 0u);
    EXPECT_EQ(memory::resize(h, 100), 0u);
    EXPECT_EQ(memory::size(h), 10u);
    EXPECT_EQ(memory::resize(h, 5), h) << "shrinking needs no memory";
    memory::fail_after(-1);
    EXPECT_NE(memory::resize(h, 100), 0u);
    memory::free(h);
    memory::free(second);
}

}  // namespace
