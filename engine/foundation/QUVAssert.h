// Debug-build checks of the caller's duties: a lock held by this thread, an
// index inside its array, a page released once. A failed check is a fault in
// the program, never in the data, so it is kept apart from EQUVException
// (which reports what a file or a user can cause): it prints where it failed
// and aborts. The release build leaves the checks out.
#pragma once

#ifdef NDEBUG
#define QUV_ASSERT(condition, duty) ((void)0)
#else
#define QUV_ASSERT(condition, duty) \
    ((condition) ? (void)0 : QUVAssertFailed(#condition, duty, __FILE__, __LINE__))
#endif

[[noreturn]] void QUVAssertFailed(const char* condition, const char* duty, const char* file, int line);
