// Small files the program rewrites whole (ini files, the calendar): read in
// one piece with a size limit, replaced in one step so that a crash leaves
// the old file or the new one, never a mixture, and guarded by a lock file
// between processes.
#pragma once

#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "OSByteLocks.h"
#include "OSFile.h"
#include "RtlExcept.h"

namespace ui {

// A lock file stayed locked by another process for the whole wait.
class EFileLocked : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// The file's bytes, or nothing when it does not exist. rtl::EOSError when it
// cannot be read or is larger than `maxSize` bytes.
std::optional<std::string> ReadWholeFile(const QString& path, std::size_t maxSize);

// Writes `bytes` to a new file beside `path`, syncs it, gives it `mode` and
// renames it over `path`; the folder is synced too. rtl::EOSError on failure,
// `path` then being left as it was.
void ReplaceFile(const QString& path, std::string_view bytes, mode_t mode);

// The permission bits of an existing file, or `fallback`.
mode_t FileModeOr(const QString& path, mode_t fallback);

// Holds the lock of `lockPath` (created with mode 0600 when missing, never
// removed) while it lives: a lock on its first byte, which the kernel frees
// when the holder dies. Waits up to `tries` times `sleepMs` milliseconds
// through the retry routine, then raises EFileLocked.
class TFileLock {
public:
    static constexpr int DefaultTries = 250;
    static constexpr int DefaultSleepMs = 20;

    explicit TFileLock(const QString& lockPath, int tries = DefaultTries, int sleepMs = DefaultSleepMs);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    os::TFile file_;
    os::TByteLocks locks_;
};

} // namespace ui
