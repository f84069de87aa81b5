#include "OSByteLocks.h"

#include <cerrno>
#include <fcntl.h>

namespace os {

namespace {

constexpr std::int64_t ShareRead = ShareLockBase + 0;
constexpr std::int64_t ShareWrite = ShareLockBase + 1;
constexpr std::int64_t DenyRead = ShareLockBase + 2;
constexpr std::int64_t DenyWrite = ShareLockBase + 3;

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
}

void TByteLocks::Detach() {
    fd_ = -1;
    sole_ = false;
    held_.clear();
}

bool TByteLocks::OverlapsHeld(std::int64_t position, std::int64_t count) const {
    // Held ranges never overlap one another, so only the nearest range that
    // starts at or before the end of the request matters.
    auto it = held_.lower_bound(position + count);
    if (it == held_.begin()) return false;
    --it;
    return it->first + it->second > position;
}

int TByteLocks::Take(short type, std::int64_t position, std::int64_t count) {
    if (fd_ < 0) return EBADF;
    if (!ValidRange(position, count)) return EINVAL;
    if (OverlapsHeld(position, count)) return EAGAIN;
    const int r = sole_ ? 0 : Apply(fd_, type, position, count);
    if (r == 0) Hold(position, count);
    return r;
}

void TByteLocks::Hold(std::int64_t position, std::int64_t count) {
    if (spare_.empty()) {
        held_.emplace(position, count);
        return;
    }
    spare_.key() = position;
    spare_.mapped() = count;
    held_.insert(std::move(spare_));
}

int TByteLocks::Lock(std::int64_t position, std::int64_t count) {
    return Take(readOnly_ ? F_RDLCK : F_WRLCK, position, count);
}

int TByteLocks::LockShared(std::int64_t position, std::int64_t count) { return Take(F_RDLCK, position, count); }

int TByteLocks::Unlock(std::int64_t position, std::int64_t count) {
    if (fd_ < 0) return EBADF;
    auto it = held_.find(position);
    if (it == held_.end() || it->second != count) return EINVAL;
    const int r = sole_ ? 0 : Apply(fd_, F_UNLCK, position, count);
    if (r == 0) spare_ = held_.extract(it);
    return r;
}

int TByteLocks::Probe(std::int64_t position, std::int64_t count) const {
    if (fd_ < 0) return EBADF;
    if (!ValidRange(position, count)) return EINVAL;
    if (OverlapsHeld(position, count)) return EAGAIN;
    return sole_ ? 0 : ProbeOthers(fd_, position, count);
}

int TByteLocks::Share(bool write, bool denyRead, bool denyWrite) {
    if (fd_ < 0) return EBADF;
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
    // Every opener reads, so a denial of reading by anyone conflicts; writing
    // conflicts with a denial of writing; this handle's denials conflict with
    // others' access.
    const std::int64_t conflicting[] = {DenyRead, write ? DenyWrite : -1, denyRead ? ShareRead : -1,
                                        denyWrite ? ShareWrite : -1};
    for (std::int64_t b : conflicting) {
        if (b < 0) continue;
        if (const int r = ProbeOthers(fd_, b, 1); r != 0) {
            release();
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
    const int r = ProbeOthers(fd_, ShareRead, 1);
    return r == EAGAIN ? EBUSY : r;
}

} // namespace os
