#include "OSByteLocks.h"

#include <cerrno>
#include <fcntl.h>

#include <algorithm>

namespace os {

namespace {

constexpr std::int64_t ShareRead = ShareLockBase + 0;
constexpr std::int64_t ShareWrite = ShareLockBase + 1;
constexpr std::int64_t DenyRead = ShareLockBase + 2;
constexpr std::int64_t DenyWrite = ShareLockBase + 3;
constexpr std::int64_t HeldWhole = ShareLockBase + 4;

struct flock Range(short type, std::int64_t position, std::int64_t count) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(position);
    fl.l_len = static_cast<off_t>(count);
    fl.l_pid = 0;  // required for open-file-description locks
    return fl;
}

// One lock call on an open file description; 0 or errno. A conflict is EAGAIN.
int Apply(int fd, short type, std::int64_t position, std::int64_t count) {
    struct flock fl = Range(type, position, count);
    int r;
    do {
        r = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return (errno == EACCES || errno == EAGAIN) ? EAGAIN : errno;
    return 0;
}

// 0 when no other description holds a lock on the range, EAGAIN when one does, or errno.
int ProbeOthers(int fd, std::int64_t position, std::int64_t count) {
    struct flock fl = Range(F_WRLCK, position, count);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return errno;
    return fl.l_type == F_UNLCK ? 0 : EAGAIN;
}

bool ValidRange(std::int64_t position, std::int64_t count) {
    return position >= 0 && count > 0 && count <= ShareLockBase && position <= ShareLockBase - count;
}

} // namespace

void TByteLocks::Attach(int fd, bool readOnly) {
    fd_ = fd;
    readOnly_ = readOnly;
    sole_ = false;
    held_.clear();
    waiting_.clear();
}

void TByteLocks::Detach() {
    fd_ = -1;
    sole_ = false;
    held_.clear();
    waiting_.clear();
}

std::size_t TByteLocks::PlaceOf(std::int64_t end) const {
    // Mostly the range below all others, or the place after it.
    const std::size_t n = held_.size();
    if (n == 0 || held_[n - 1].first >= end) return n;
    if (n == 1 || held_[n - 2].first >= end) return n - 1;
    const auto it = std::partition_point(held_.begin(), held_.end(), [end](const auto& h) { return h.first >= end; });
    return static_cast<std::size_t>(it - held_.begin());
}

bool TByteLocks::OverlapsAt(std::size_t place, std::int64_t position) const {
    // Held ranges never overlap one another, so only the nearest range that
    // starts before the end of the request matters.
    return place < held_.size() && held_[place].first + held_[place].second > position;
}

bool TByteLocks::OverlapsHeld(std::int64_t position, std::int64_t count) const {
    return OverlapsAt(PlaceOf(position + count), position);
}

int TByteLocks::Take(short type, std::int64_t position, std::int64_t count) {
    if (fd_ < 0) return EBADF;
    if (!ValidRange(position, count)) return EINVAL;
    if (!waiting_.empty()) LetGoOfWaitingUnder(position, count);
    const std::size_t place = PlaceOf(position + count);
    if (OverlapsAt(place, position)) return EAGAIN;
    const int r = sole_ ? 0 : Apply(fd_, type, position, count);
    if (r == 0) held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(place), {position, count});
    return r;
}

int TByteLocks::Lock(std::int64_t position, std::int64_t count) {
    return Take(readOnly_ ? F_RDLCK : F_WRLCK, position, count);
}

int TByteLocks::LockShared(std::int64_t position, std::int64_t count) { return Take(F_RDLCK, position, count); }

int TByteLocks::Unlock(std::int64_t position, std::int64_t count) {
    if (fd_ < 0) return EBADF;
    // No range is held from there.
    if (position < 0 || position >= ShareLockBase) return EINVAL;
    // The held range that starts at `position`, if any, is the first one
    // that starts before position + 1.
    const std::size_t place = PlaceOf(position + 1);
    if (place == held_.size() || held_[place].first != position || held_[place].second != count) return EINVAL;
    if (batchDepth_ > 0 && unlocksMayWait_ && !sole_) {
        waiting_.emplace_back(position, count);
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(place));
        return 0;
    }
    const int r = sole_ ? 0 : Apply(fd_, F_UNLCK, position, count);
    if (r == 0) held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(place));
    return r;
}

void TByteLocks::LetGoOfWaitingUnder(std::int64_t position, std::int64_t count) {
    // The kernel would take a waiting range over as held: it goes first.
    const auto overlaps = [&](const auto& w) { return w.first < position + count && position < w.first + w.second; };
    if (std::none_of(waiting_.begin(), waiting_.end(), overlaps)) return;
    if (const int r = LetGoOfWaiting(); r != 0 && waitingFailure_ == 0) waitingFailure_ = r;
}

int TByteLocks::CloseBatch() {
    if (batchDepth_ <= 0 || --batchDepth_ > 0) return 0;
    int r = LetGoOfWaiting();
    if (r == 0) r = waitingFailure_;
    waitingFailure_ = 0;
    return r;
}

int TByteLocks::LetGoOfWaiting() {
    if (waiting_.empty()) return 0;
    if (waiting_.size() > 1) std::sort(waiting_.begin(), waiting_.end());
    int failure = 0;
    // Neighbouring waiting ranges go in one call unless the handle holds a
    // range between them (a lock of another session, or another kind of
    // lock, of this process): an unlock of a span lets go of all of it.
    std::size_t first = 0;
    for (std::size_t i = 1; i <= waiting_.size(); ++i) {
        const std::int64_t end = waiting_[i - 1].first + waiting_[i - 1].second;
        if (i < waiting_.size() && (waiting_[i].first == end || !OverlapsHeld(end, waiting_[i].first - end))) continue;
        const std::int64_t start = waiting_[first].first;
        if (Apply(fd_, F_UNLCK, start, end - start) != 0) {
            // One by one; a range the kernel keeps is held again.
            for (std::size_t k = first; k < i; ++k) {
                const auto [position, count] = waiting_[k];
                const int r = Apply(fd_, F_UNLCK, position, count);
                if (r == 0) continue;
                if (failure == 0) failure = r;
                held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(PlaceOf(position + count)), {position, count});
            }
        }
        first = i;
    }
    waiting_.clear();
    return failure;
}

int TByteLocks::Probe(std::int64_t position, std::int64_t count) const {
    if (fd_ < 0) return EBADF;
    if (!ValidRange(position, count)) return EINVAL;
    if (OverlapsHeld(position, count)) return EAGAIN;
    return sole_ ? 0 : ProbeOthers(fd_, position, count);
}

int TByteLocks::Share(bool write, bool denyRead, bool denyWrite, bool passHold) {
    refusedByHold_ = false;
    if (fd_ < 0) return EBADF;
    // A held file is left before any of its bytes is taken: openers that
    // wait for a hold never stand in the way of the holder's own opens.
    if (!passHold) {
        if (const int r = ProbeOthers(fd_, HeldWhole, 1); r != 0) {
            refusedByHold_ = r == EAGAIN;
            return r == EAGAIN ? EBUSY : r;
        }
    }
    // Take this handle's bytes first and look for conflicting holders after:
    // of two openers that race, at least one sees the other.
    const std::int64_t mine[] = {ShareRead, write ? ShareWrite : -1, denyRead ? DenyRead : -1,
                                 denyWrite ? DenyWrite : -1};
    auto release = [&] { Apply(fd_, F_UNLCK, ShareLockBase, 4); };
    for (std::int64_t b : mine) {
        if (b < 0) continue;
        if (const int r = Apply(fd_, F_RDLCK, b, 1); r != 0) {
            release();
            return r == EAGAIN ? EBUSY : r;
        }
    }
    // A hold taken meanwhile first: a file held while it is replaced may also
    // be open exclusively by the work that replaces it, and the hold is what
    // tells an opener to wait. Every opener reads, so a denial of reading by anyone
    // conflicts; writing conflicts with a denial of writing; this handle's
    // denials conflict with others' access.
    const std::int64_t conflicting[] = {passHold ? -1 : HeldWhole, DenyRead, write ? DenyWrite : -1,
                                        denyRead ? ShareRead : -1, denyWrite ? ShareWrite : -1};
    for (std::int64_t b : conflicting) {
        if (b < 0) continue;
        if (const int r = ProbeOthers(fd_, b, 1); r != 0) {
            release();
            refusedByHold_ = r == EAGAIN && b == HeldWhole;
            return r == EAGAIN ? EBUSY : r;
        }
    }
    // Its bytes taken before any lock of the file, a handle that denies
    // both holds the file alone from here on.
    sole_ = denyRead && denyWrite && held_.empty();
    return 0;
}

int TByteLocks::ProbeOpenElsewhere() const {
    if (fd_ < 0) return EBADF;
    for (std::int64_t b : {ShareRead, HeldWhole})
        if (const int r = ProbeOthers(fd_, b, 1); r != 0) return r == EAGAIN ? EBUSY : r;
    return 0;
}

int TByteLocks::Hold() {
    if (fd_ < 0) return EBADF;
    // Its byte first, then the others' opens and holds: of a holder and an
    // opener (or two holders) that race, at least one sees the other.
    if (const int r = Apply(fd_, F_RDLCK, HeldWhole, 1); r != 0) return r == EAGAIN ? EBUSY : r;
    if (const int r = ProbeOpenElsewhere(); r != 0) {
        Apply(fd_, F_UNLCK, HeldWhole, 1);
        return r;
    }
    return 0;
}

} // namespace os
