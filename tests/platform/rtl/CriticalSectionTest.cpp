#include <gtest/gtest.h>

#include <thread>

#include "CriticalSection.h"

namespace {

TEST(CriticalSection, LeavingAllLevelsLetsAnotherThreadIn) {
    rtl::TCriticalSection section;
    section.Enter();
    section.Enter();
    EXPECT_EQ(2, section.Depth());
    const std::int32_t depth = section.LeaveAll();
    EXPECT_EQ(2, depth);
    std::thread([&] {
        rtl::TCriticalSectionGuard guard(section);
        EXPECT_EQ(1, section.Depth());
    }).join();
    section.EnterAgain(depth);
    EXPECT_EQ(2, section.Depth());
    section.Leave();
    section.Leave();
}

TEST(CriticalSection, NestedLevelsBelongToTheThreadThatEntered) {
    rtl::TCriticalSection section;
    EXPECT_FALSE(section.HeldByThisThread());
    section.Enter();
    section.Enter();
    EXPECT_TRUE(section.HeldByThisThread());
    // Another thread is not taken for the owner: it neither holds the
    // section nor gets in while both levels are held.
    bool otherHeld = true;
    std::thread([&] { otherHeld = section.HeldByThisThread(); }).join();
    EXPECT_FALSE(otherHeld);
    section.Leave();
    EXPECT_TRUE(section.HeldByThisThread());
    section.Leave();
    EXPECT_FALSE(section.HeldByThisThread());

    // Threads that enter nested levels over and over exclude each other.
    std::int64_t total = 0;
    const auto add = [&] {
        for (int i = 0; i < 20000; ++i) {
            rtl::TCriticalSectionGuard outer(section);
            rtl::TCriticalSectionGuard inner(section);
            total = total + 1;
        }
    };
    std::thread first(add), second(add);
    first.join();
    second.join();
    EXPECT_EQ(40000, total);
    EXPECT_FALSE(section.HeldByThisThread());
}

} // namespace
