// A watch on the file layer's seam (os::TFileFaults) for tests that stop a
// process at a chosen moment: `At` is called before every write, size
// change and flush while it lives, with the operation, the file and the
// position, and the operation then goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "OSFile.h"

class TFileOperations final : public os::TFileFaults {
public:
    using TAt = std::function<void(os::FileOperation operation, const std::string& file, std::int64_t position)>;
    explicit TFileOperations(TAt at) : at_(std::move(at)), previous_(os::SetFileFaults(this)) {}
    ~TFileOperations() override { os::SetFileFaults(previous_); }
    TFileOperations(const TFileOperations&) = delete;
    TFileOperations& operator=(const TFileOperations&) = delete;
    int Before(os::FileOperation operation, const std::string& file, std::int64_t position, std::int64_t) override {
        at_(operation, file, position);
        return 0;
    }

private:
    TAt at_;
    os::TFileFaults* previous_;
};
