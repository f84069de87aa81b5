// Byte-range locks that belong to one file handle.
//
// Locks are Linux open-file-description locks, so they belong to one open of
// the file, not to the process: two handles conflict even inside one process,
// closing some other descriptor of the file keeps them, and they vanish when
// the handle is closed or its process dies. A registry of the ranges a handle
// holds adds what the kernel does not give: a handle cannot take a byte it
// already holds, and an unlock must name a held range exactly.
//
// A read-only handle takes read locks (the kernel refuses write locks on it):
// it still conflicts with every write lock, but two read-only handles may hold
// the same byte together.
//
// Sharing of an open file among engine processes is emulated with read locks
// on reserved bytes at the top of the offset range, which no caller may lock.
// A handle whose sharing denies both reading and writing to others is the
// only one that can hold the file's bytes: its registry alone answers, with
// no system call. A file can also be held whole while it is replaced (Hold):
// every other open of it is refused until the hold ends.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace os {

// The reserved sharing bytes: ShareLockBase + 0 opened for reading, + 1 opened
// for writing, + 2 denies reading to others, + 3 denies writing to others,
// + 4 held for its replacement.
inline constexpr std::int64_t ShareLockBase = 0x7FFFFFFFFFFF0000LL;

class TByteLocks {
public:
    TByteLocks() = default;
    TByteLocks(const TByteLocks&) = delete;
    TByteLocks& operator=(const TByteLocks&) = delete;

    // Starts over with an open handle.
    void Attach(int fd, bool readOnly);
    // The handle was closed and its locks went with it.
    void Detach();

    // Each of these returns 0 on success, EAGAIN when a byte of the range is
    // held (by this handle or another), EINVAL for a range that is empty,
    // negative or reaches the reserved bytes, or the errno of a failed call.
    int Lock(std::int64_t position, std::int64_t count);
    // As Lock, but a read lock whatever the handle: other handles may hold
    // the range the same way at the same time; a Lock of it by another
    // handle is refused, and a Probe by another handle sees it.
    int LockShared(std::int64_t position, std::int64_t count);
    // Also EINVAL when the range is not one this handle holds.
    int Unlock(std::int64_t position, std::int64_t count);
    // 0 when every byte of the range is free, EAGAIN when a byte is held by
    // this handle or, through any kind of lock, by another one.
    int Probe(std::int64_t position, std::int64_t count) const;

    // Takes the sharing locks of this handle: 0, EBUSY when an open of the
    // file conflicts with the access and the denials or another handle holds
    // the file (Hold; RefusedByHold then tells so), or the errno of a failed
    // call. On failure the handle holds no sharing lock. `passHold`: a hold
    // of the file is no conflict (the holder's own open).
    int Share(bool write, bool denyRead, bool denyWrite, bool passHold = false);
    // Whether the last Share was refused because another handle holds the file.
    bool RefusedByHold() const { return refusedByHold_; }
    // 0 when no other handle has the file open through Share or holds it,
    // EBUSY when one has, or the errno of a failed call.
    int ProbeOpenElsewhere() const;
    // Holds the file for its replacement: 0 when no other handle had it open
    // through Share or held it, EBUSY (nothing held) when one had, or the
    // errno of a failed call. The hold lasts while the handle is open; the
    // handle takes no sharing lock.
    int Hold();

    // Let-gos in a batch. Between OpenBatch and CloseBatch (nested: the
    // outermost pair counts), an Unlock made while UnlocksMayWait is set
    // leaves the registry at once, but the kernel keeps the range until
    // CloseBatch lets go of all such ranges together: one call over a span
    // where the handle holds nothing between them, else one per run of
    // them between held ranges. A Lock or LockShared overlapping a range
    // still waiting lets go of the waiting ones first.
    void OpenBatch() { ++batchDepth_; }
    // 0, or the errno of a failed call; a range that could not be let go of
    // is held again, as after a failed Unlock.
    int CloseBatch();
    void SetUnlocksMayWait(bool mayWait) { unlocksMayWait_ = mayWait; }

    std::size_t HeldCount() const { return held_.size(); }

private:
    // The index in held_ where a range ending before `end` goes: the first
    // held range that starts before `end`, or the count.
    std::size_t PlaceOf(std::int64_t end) const;
    // Whether the range starting at `position` overlaps the held range at `place` (see PlaceOf).
    bool OverlapsAt(std::size_t place, std::int64_t position) const;
    bool OverlapsHeld(std::int64_t position, std::int64_t count) const;
    int Take(short type, std::int64_t position, std::int64_t count);
    // Lets go of the ranges waiting for the batch's end in the kernel; 0 or
    // the errno of the first failed call (see CloseBatch).
    int LetGoOfWaiting();
    // Before a take of the range: LetGoOfWaiting when a waiting range overlaps it.
    void LetGoOfWaitingUnder(std::int64_t position, std::int64_t count);

    int fd_ = -1;
    bool readOnly_ = false;
    bool sole_ = false;  // no other handle can have the file open
    bool refusedByHold_ = false;

    // The ranges held, (position, count), highest position first. A handle
    // holding many ranges mostly takes and lets go of one below them all
    // (the lock bytes at the start of a file): at the end of the vector, it
    // is taken and let go of with no search and no allocation.
    std::vector<std::pair<std::int64_t, std::int64_t>> held_;

    // Ranges out of the registry that the kernel still holds until the
    // batch ends, in the order they were let go of.
    std::vector<std::pair<std::int64_t, std::int64_t>> waiting_;
    std::int32_t batchDepth_ = 0;
    bool unlocksMayWait_ = false;
    int waitingFailure_ = 0;  // a failed let-go of waiting ranges, for CloseBatch
};

} // namespace os
