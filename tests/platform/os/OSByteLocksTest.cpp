#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "OSByteLocks.h"

namespace {

// One step on a handle's registry and what it must answer.
struct TStep {
    enum { Lock, Unlock, Probe } Kind;
    std::int64_t Position, Count;
    int Expected;
};

// A registry of many one-byte ranges, as an exclusive handle holds, with one
// byte before them all taken and let go of again and again.
TEST(OSByteLocks, RegistryAnswersAfterRangesTakenAndLetGoOfAgain) {
    const std::string path = "/tmp/quv-os-locks-" + std::to_string(::getpid());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::unlink(path.c_str());
    const std::vector<TStep> steps = {
        {TStep::Lock, 10, 1, 0},        {TStep::Unlock, 10, 1, 0},     {TStep::Lock, 10, 1, 0},
        {TStep::Lock, 10, 1, EAGAIN},   {TStep::Unlock, 10, 2, EINVAL}, {TStep::Unlock, 10, 1, 0},
        // The byte that followed is held: a range reaching it is refused.
        {TStep::Lock, 95, 10, EAGAIN},  {TStep::Lock, 5, 96, EAGAIN},  {TStep::Probe, 5, 96, EAGAIN},
        {TStep::Lock, 5, 95, 0},        {TStep::Unlock, 5, 95, 0},     {TStep::Lock, 0, 101, EAGAIN},
        // A range taken at the front, then the one let go of before it.
        {TStep::Lock, 2, 1, 0},         {TStep::Lock, 10, 1, 0},       {TStep::Lock, 10, 1, EAGAIN},
        {TStep::Unlock, 2, 1, 0},       {TStep::Unlock, 10, 1, 0},     {TStep::Unlock, 10, 1, EINVAL},
        {TStep::Unlock, 100, 1, 0},     {TStep::Lock, 10, 91, 0},      {TStep::Lock, 100, 1, EAGAIN},
        {TStep::Unlock, 10, 91, 0},     {TStep::Lock, 100, 1, 0},      {TStep::Probe, 10, 1, 0},
    };
    for (const bool sole : {true, false}) {
        SCOPED_TRACE(sole ? "the handle alone" : "a shared handle");
        os::TByteLocks locks;
        locks.Attach(fd, false);
        ASSERT_EQ(0, locks.Share(true, sole, sole));
        for (std::int64_t b = 100; b < 600; ++b) ASSERT_EQ(0, locks.Lock(b, 1));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const TStep& s = steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            const int r = s.Kind == TStep::Lock     ? locks.Lock(s.Position, s.Count)
                          : s.Kind == TStep::Unlock ? locks.Unlock(s.Position, s.Count)
                                                    : locks.Probe(s.Position, s.Count);
            EXPECT_EQ(s.Expected, r);
        }
        EXPECT_EQ(500u, locks.HeldCount());
        for (std::int64_t b = 100; b < 600; ++b) ASSERT_EQ(0, locks.Unlock(b, 1));
        locks.Detach();
    }
    ::close(fd);
}

} // namespace
