/*
 * Tests that the in-memory page manager keeps a session's changes apart from its store until they
 * are committed, and drops them on discard. Both tests run once with the cache and once with a
 * capacity of 0, where each page is read from the store again. Guards are released before a commit
 * or discard, and the store is then examined directly beside what the session reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QUVMemEngine.h"

namespace {

// Writes `fill` into page `no` through session 0 and releases it.
void Change(TQUVPageManager& pm, std::int32_t no, std::uint8_t fill) {
    TQUVPageGuard page = TQUVPageGuard::Get(pm, 0, no, 12, true);
    std::memset(page->GetData(), fill, static_cast<std::size_t>(page->GetDataSize()));
    // Marks the page as changed, so that the commit takes it along. A page from New needs no such
    // mark in these tests.
    page->Dirty = true;
}

// Looks past the manager's cache and sessions at the store itself. Index 100 is the byte that Read
// takes from GetData(), so the two can be compared.
std::uint8_t Stored(const TQUVMemoryPageManager& pm, std::int32_t no) {
    return pm.PageBuffers[static_cast<std::size_t>(no)].get()[100];
}

std::uint8_t Read(TQUVPageManager& pm, std::int32_t no) {
    return TQUVPageGuard::Get(pm, 0, no, 12, true)->GetData()[100];
}

void ChangesReachTheStoreOnlyAtCommit(bool cached) {
    TQUVMemoryPageManager pm;
    // With no capacity a released page is not kept, so the next Get has to copy it from the store.
    if (!cached) pm.Capacity = 0;
    std::int32_t no = 0;
    {
        // The inner scope releases the page before the commit.
        TQUVPageGuard page = TQUVPageGuard::New(pm, 0, 12);
        no = page->PageNo;
        page->GetData()[100] = 1;
    }
    pm.CommitSessionPages(0);
    EXPECT_EQ(1, Stored(pm, no));

    // Cached or read again, a committed page changed later keeps the change private.
    Change(pm, no, 2);
    EXPECT_EQ(1, Stored(pm, no));
    EXPECT_EQ(2, Read(pm, no)) << "the session sees its own change";
    pm.DiscardSessionPages(0);
    EXPECT_EQ(1, Stored(pm, no));
    EXPECT_EQ(1, Read(pm, no));

    Change(pm, no, 3);
    pm.CommitSessionPages(0);
    EXPECT_EQ(3, Stored(pm, no));
    // Discarding goes back to the last commit, 3, and not to the first value.
    Change(pm, no, 4);
    pm.DiscardSessionPages(0);
    EXPECT_EQ(3, Read(pm, no));
    pm.CommitSessionPages(0);
}

TEST(MemoryPageManagerSessions, ChangesReachTheStoreOnlyAtCommit) {
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "pages stay cached" : "every page read from the store");
        ChangesReachTheStoreOnlyAtCommit(cached);
    }
}

// Every byte of a page, first and last included, is what was written:
// the copy a commit leaves cached and the copy read from the store alike.
TEST(MemoryPageManagerSessions, CopiesHoldTheWholePage) {
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "pages stay cached" : "every page read from the store");
        TQUVMemoryPageManager pm;
        if (!cached) pm.Capacity = 0;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pm.PageSize));
        // Neighbouring bytes differ and the pattern repeats only after 256, so a copy that is
        // shifted or cut short does not compare equal.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::int32_t no = 0;
        {
            TQUVPageGuard page = TQUVPageGuard::New(pm, 0, 12);
            no = page->PageNo;
            std::memcpy(page->GetBuffer(), bytes.data(), bytes.size());
        }
        pm.CommitSessionPages(0);
        // The second round checks that fetching and releasing the page left it unchanged.
        for (int round = 0; round < 2; ++round) {
            TQUVPageGuard page = TQUVPageGuard::Get(pm, 0, no, 12, true);
            EXPECT_EQ(0, std::memcmp(page->GetBuffer(), bytes.data(), bytes.size())) << "round " << round;
        }
    }
}

} // namespace
