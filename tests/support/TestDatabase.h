// Database files for storage tests: a new one with 4096-byte pages, and
// opening it the way processes that share a file do.
#pragma once

#include <string>

#include "QUVDiskPageManager.h"

inline void CreateTestDatabase(const std::string& path) {
    TQUVDiskPageManager creator;
    creator.CreateDatabaseFile(path, {}, 4096, 8);
}

inline void OpenTestDatabase(TQUVDiskPageManager& manager, const std::string& path, bool multiUser = true) {
    manager.OpenDatabaseFile(path, {}, {.MultiUser = multiUser});
}
