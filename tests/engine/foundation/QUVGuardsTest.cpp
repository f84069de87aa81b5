#include "QUVGuards.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

enum class TExit { Normal, EarlyReturn, Exception };

// Sets the flag through a guard and leaves the scope the chosen way.
int LeaveScope(bool& flag, int& counter, TExit exit) {
    const TQUVRestoreOnExit set(flag, true);
    const TQUVRestoreOnExit keep(counter);
    counter = 99;
    EXPECT_TRUE(flag);
    if (exit == TExit::EarlyReturn) return 1;
    if (exit == TExit::Exception) throw std::runtime_error("scope failed");
    counter = 7;
    return 0;
}

} // namespace

TEST(QUVGuards, RestoreOnExitPutsTheValueBackOnEveryWayOut) {
    for (const TExit exit : {TExit::Normal, TExit::EarlyReturn, TExit::Exception}) {
        SCOPED_TRACE(static_cast<int>(exit));
        bool flag = false;
        int counter = 3;
        if (exit == TExit::Exception) EXPECT_THROW(LeaveScope(flag, counter, exit), std::runtime_error);
        else LeaveScope(flag, counter, exit);
        EXPECT_FALSE(flag);
        EXPECT_EQ(3, counter);
    }
}

// The text of what `scope` raised; empty when it raised nothing.
template <class F>
std::string Raised(F scope) {
    try {
        scope();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(QUVGuards, OnExitReportsItsOwnFailureOnlyWhenNothingElseFailed) {
    int releases = 0;
    const auto failingRelease = [&] {
        ++releases;
        throw std::runtime_error("release failed");
    };
    EXPECT_EQ("release failed", Raised([&] { const TQUVOnExit release(failingRelease); }))
        << "the scope ended normally: the release's failure passes on";
    EXPECT_EQ("work failed", Raised([&] {
                  const TQUVOnExit release(failingRelease);
                  throw std::logic_error("work failed");
              }))
        << "the scope failed itself: that failure is the one reported";
    EXPECT_EQ(2, releases) << "released while unwinding too";
}
