#include "QUVAssert.h"

#include <cstdio>
#include <cstdlib>

void QUVAssertFailed(const char* condition, const char* duty, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: %s: check failed: %s\n", file, line, duty, condition);
    std::fflush(stderr);
    std::abort();
}
