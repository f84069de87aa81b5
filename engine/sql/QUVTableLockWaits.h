// The bounded waits of the table locks that the table component and the
// statements take.
#pragma once

#include "QUVLockWait.h"

inline constexpr TQUVLockWait QUVRangeLockWait{.Tries = 900, .DelayMs = 100};    // read lock around the first fetch of a new range
inline constexpr TQUVLockWait QUVAddIndexLockWait{.Tries = 50, .DelayMs = 100};  // exclusive lock of AddIndex
inline constexpr TQUVLockWait QUVStatementWriteLockWait{.Tries = 1125, .DelayMs = 80};  // write lock of INSERT, UPDATE, DELETE
