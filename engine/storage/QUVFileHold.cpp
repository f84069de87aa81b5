#include "QUVFileHold.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "OSByteLocks.h"
#include "OSFile.h"

namespace {

// One file held through a read-only handle of its own; closing the handle
// lets go of the hold.
struct THandleHold {
    os::TFile File;
    os::TByteLocks Locks;
    dev_t Device = 0;
    ino_t Inode = 0;
};

// Opens and holds `file`; none when another connection has it open or holds it.
std::unique_ptr<THandleHold> HoldFile(const std::string& file) {
    auto hold = std::make_unique<THandleHold>();
    hold->File = os::TFile::Open(file, os::OpenMode::ReadOnly);
    struct stat st {};
    if (::fstat(hold->File.Handle(), &st) != 0) os::RaiseLastOSError("Cannot read the state of the file " + file);
    hold->Device = st.st_dev;
    hold->Inode = st.st_ino;
    hold->Locks.Attach(hold->File.Handle(), true);
    const int r = hold->Locks.Hold();
    if (r == EBUSY) return nullptr;
    if (r != 0) os::RaiseOSError(r, "Cannot lock the file " + file);
    return hold;
}

} // namespace

// The file a process holds, shared by the holds of it that joined; it
// lives in the process's registry while it lives.
class TQUVHeldFile : public std::enable_shared_from_this<TQUVHeldFile> {
public:
    explicit TQUVHeldFile(std::unique_ptr<THandleHold> hold);
    ~TQUVHeldFile();
    TQUVHeldFile(const TQUVHeldFile&) = delete;
    TQUVHeldFile& operator=(const TQUVHeldFile&) = delete;

    bool Is(dev_t device, ino_t inode) const { return current_->Device == device && current_->Inode == inode; }
    // The hold of the file that replaced the one held; returns the old one's.
    std::unique_ptr<THandleHold> Follow(std::unique_ptr<THandleHold> next);

private:
    std::unique_ptr<THandleHold> current_;
};

namespace {

// The files this process holds. Guarded by its mutex: each hold's file
// changes there when it follows a replacement.
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<TQUVHeldFile*>& Registry() {
    static std::vector<TQUVHeldFile*> registry;
    return registry;
}
// How many there are, read without the mutex by every open of a database file.
std::atomic<int> heldCount{0};

} // namespace

TQUVHeldFile::TQUVHeldFile(std::unique_ptr<THandleHold> hold) : current_(std::move(hold)) {
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().push_back(this);
    ++heldCount;
}

TQUVHeldFile::~TQUVHeldFile() {
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    std::erase(Registry(), this);
    --heldCount;
}

std::unique_ptr<THandleHold> TQUVHeldFile::Follow(std::unique_ptr<THandleHold> next) {
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    return std::exchange(current_, std::move(next));
}

TQUVDatabaseFileHold::TQUVDatabaseFileHold(const std::string& file) {
    // The name leads to the file as an open does, through links.
    if (struct stat st {}; heldCount.load() > 0 && ::stat(file.c_str(), &st) == 0) {
        const std::lock_guard<std::mutex> lock(RegistryMutex());
        for (TQUVHeldFile* held : Registry())
            if (held->Is(st.st_dev, st.st_ino)) {
                held_ = held->weak_from_this().lock();
                if (held_) return;
            }
    }
    std::unique_ptr<THandleHold> hold = HoldFile(file);
    if (hold) held_ = std::make_shared<TQUVHeldFile>(std::move(hold));
}

TQUVDatabaseFileHold::~TQUVDatabaseFileHold() = default;

void TQUVDatabaseFileHold::ReplaceBy(const std::string& replacement, const std::function<void()>& rename) {
    if (!held_) {
        rename();
        return;
    }
    std::unique_ptr<THandleHold> next = HoldFile(replacement);
    if (!next) os::RaiseOSError(EBUSY, "Cannot hold the file " + replacement + ": another connection has it open");
    rename();
    // The file replaced is let go of as its hold goes, here.
    held_->Follow(std::move(next));
}

bool QUVFileHeldHere(int handle) {
    if (heldCount.load() == 0) return false;
    struct stat st {};
    if (::fstat(handle, &st) != 0) return false;
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    return std::any_of(Registry().begin(), Registry().end(),
                       [&](const TQUVHeldFile* held) { return held->Is(st.st_dev, st.st_ino); });
}
