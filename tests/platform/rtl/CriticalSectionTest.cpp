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

} // namespace
