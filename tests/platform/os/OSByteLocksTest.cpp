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

// Let-gos in a batch: ranges let go of with unlocks that may wait leave the
// registry at once and the kernel at the batch's end, together, without
// letting go of any range still held between them. Another handle (another
// open of the file) sees what the kernel holds.
TEST(OSByteLocks, ABatchLetsGoOfExactlyTheRangesLetGoOfInIt) {
    const std::string path = "/tmp/quv-os-batch-" + std::to_string(::getpid());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int otherFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(otherFd, 0);
    ::unlink(path.c_str());
    struct TCase {
        const char* Name;
        std::vector<std::int64_t> Held;      // one-byte ranges taken before the batch
        std::vector<std::int64_t> LetGo;     // let go of in the batch, in this order
        std::vector<std::int64_t> TakenAgain;  // taken again in the batch after the let-gos
        std::vector<std::int64_t> Kept;      // held after the batch, of all bytes probed
    };
    const TCase cases[] = {
        {"neighbours and far apart", {10, 11, 500, 90000}, {90000, 10, 500, 11}, {}, {}},
        {"one held between", {10, 20, 30}, {10, 30}, {}, {20}},
        {"held ones between and around", {5, 10, 20, 30, 40, 50}, {50, 10, 30}, {}, {5, 20, 40}},
        {"one taken again while waiting", {10, 20, 30}, {10, 20, 30}, {20}, {20}},
        {"one taken between while waiting", {10, 30}, {10, 30}, {20}, {20}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        os::TByteLocks locks, other;
        locks.Attach(fd, false);
        other.Attach(otherFd, false);
        for (const std::int64_t b : c.Held) ASSERT_EQ(0, locks.Lock(b, 1));
        locks.OpenBatch();
        locks.SetUnlocksMayWait(true);
        for (const std::int64_t b : c.LetGo) ASSERT_EQ(0, locks.Unlock(b, 1));
        locks.SetUnlocksMayWait(false);
        EXPECT_EQ(c.Held.size() - c.LetGo.size(), locks.HeldCount()) << "the registry lets go at once";
        for (const std::int64_t b : c.LetGo) EXPECT_EQ(0, locks.Probe(b, 1)) << b;
        for (const std::int64_t b : c.TakenAgain) ASSERT_EQ(0, locks.Lock(b, 1));
        EXPECT_EQ(0, locks.CloseBatch());
        std::vector<std::int64_t> kept;
        for (const std::int64_t b : {5, 10, 11, 20, 30, 40, 50, 500, 90000})
            if (other.Probe(b, 1) == EAGAIN) kept.push_back(b);
        EXPECT_EQ(c.Kept, kept);
        EXPECT_EQ(c.Kept.size(), locks.HeldCount());
        for (const std::int64_t b : c.Kept) EXPECT_EQ(0, locks.Unlock(b, 1));
        locks.Detach();
        other.Detach();
    }
    ::close(fd);
    ::close(otherFd);
}

// Batches nest: the outermost one lets go. Unlocks that may not wait, and
// unlocks outside a batch, let go at once; and a range waiting when the
// handle was closed never lets go of what the handle, opened again, takes.
TEST(OSByteLocks, OnlyTheOutermostBatchLetsGoOfWhatWaits) {
    const std::string path = "/tmp/quv-os-nested-" + std::to_string(::getpid());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int otherFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int thirdFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(otherFd, 0);
    ASSERT_GE(thirdFd, 0);
    ::unlink(path.c_str());
    os::TByteLocks locks, other;
    locks.Attach(fd, false);
    other.Attach(otherFd, false);
    for (const std::int64_t b : {1, 2, 3, 4}) ASSERT_EQ(0, locks.Lock(b, 1));
    locks.SetUnlocksMayWait(true);
    EXPECT_EQ(0, locks.Unlock(1, 1));
    EXPECT_EQ(0, other.Probe(1, 1)) << "no batch open: let go of at once";
    locks.OpenBatch();
    locks.OpenBatch();
    EXPECT_EQ(0, locks.Unlock(2, 1));
    locks.SetUnlocksMayWait(false);
    EXPECT_EQ(0, locks.Unlock(3, 1));
    EXPECT_EQ(0, other.Probe(3, 1)) << "an unlock that may not wait";
    EXPECT_EQ(0, locks.CloseBatch());
    EXPECT_EQ(EAGAIN, other.Probe(2, 1)) << "the inner batch ended";
    EXPECT_EQ(0, locks.CloseBatch());
    EXPECT_EQ(0, other.Probe(2, 1)) << "the outer batch ended";
    EXPECT_EQ(EAGAIN, other.Probe(4, 1));
    EXPECT_EQ(0, locks.CloseBatch()) << "no batch open";

    locks.OpenBatch();
    locks.SetUnlocksMayWait(true);
    EXPECT_EQ(0, locks.Unlock(4, 1));
    locks.SetUnlocksMayWait(false);
    ::close(fd);  // the handle's locks go with it
    locks.Detach();
    locks.Attach(thirdFd, false);
    ASSERT_EQ(0, locks.Lock(4, 1));
    EXPECT_EQ(0, locks.CloseBatch());
    EXPECT_EQ(EAGAIN, other.Probe(4, 1)) << "taken on the new handle, not let go of by the old batch";
    EXPECT_EQ(0, locks.Unlock(4, 1));
    EXPECT_EQ(0, other.Probe(4, 1));
    locks.Detach();
    other.Detach();
    ::close(otherFd);
    ::close(thirdFd);
}

} // namespace
