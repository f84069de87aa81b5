// Files on POSIX descriptors: O_CLOEXEC, pread/pwrite at 64-bit offsets.
// A short read or write is an error, never success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RtlExcept.h"

namespace os {

enum class OpenMode {
    ReadOnly,   // existing file, read only
    ReadWrite,  // existing file, read and write
    WriteOnly,  // existing file, write only
    Create,     // create or truncate, read and write
    CreateNew,  // create, failing when the file exists
};

// What a file operation asks of the disk, as the fault seam sees it.
enum class FileOperation : std::uint8_t {
    Write,     // bytes written at an offset (in place or past the end)
    Extend,    // the size set larger than it is
    Truncate,  // the size set to what it is or smaller
    Flush,     // the file's data made durable
};

// A seam under every write, size change and flush of a TFile, for tests that
// fail them as a full or failing disk does. Before is called ahead of each
// operation and returns 0 to let it go on, or the errno it fails with (the
// operation then raises rtl::EOSError as a failure of the system would).
// Installed for the whole process; the installed object counts for itself
// from any thread.
class TFileFaults {
public:
    virtual ~TFileFaults() = default;
    virtual int Before(FileOperation operation, const std::string& fileName, std::int64_t position,
                       std::int64_t count) = 0;
};

// Installs `faults` (nullptr: none) and returns the one it replaces.
TFileFaults* SetFileFaults(TFileFaults* faults);

class TFile {
public:
    TFile() = default;
    explicit TFile(int fd, std::string name = {}) : fd_(fd), name_(std::move(name)) {}
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    TFile(TFile&& o) noexcept : fd_(o.fd_), name_(std::move(o.name_)) { o.fd_ = -1; }
    TFile& operator=(TFile&& o) noexcept;
    ~TFile();

    // Opens a file; raises rtl::EOSError naming the file on failure.
    static TFile Open(const std::string& path, OpenMode mode, unsigned permissions = 0644);

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    const std::string& Name() const { return name_; }

    // Reads exactly `count` bytes at `offset`; EOSError on failure or end of file.
    void ReadAt(std::int64_t offset, void* buffer, std::size_t count) const;
    // Reads up to `count` bytes at `offset`, stopping only at end of file; returns the bytes read.
    std::size_t ReadUpTo(std::int64_t offset, void* buffer, std::size_t count) const;
    // Writes exactly `count` bytes at `offset`.
    void WriteAt(std::int64_t offset, const void* buffer, std::size_t count) const;
    std::int64_t Size() const;
    void SetSize(std::int64_t size) const;
    void Flush() const;
    void Close();
    // Closes as Close does and returns 0 or the errno that close reported (a
    // delayed write error); the descriptor is released either way.
    int CloseReporting();

private:
    int fd_ = -1;
    std::string name_;
};

// An anonymous temporary file in the system's temporary folder: name prefix
// "QUV", mode 0600, unlinked at once (O_TMPFILE where the file system has it).
TFile CreateTemporaryFile(const std::string& prefix = "QUV");

// Creates an empty file with a unique name in the temporary folder (the
// prefix, then random characters; mode 0600) and returns its full name.
std::string CreateTemporaryFileName(const std::string& prefix = "QUV");

// What tells the file or folder open at `handle` from one made later at its
// inode, where the file system gives it: its birth time (seconds,
// nanoseconds; it may be as coarse as a tick of the clock) and its
// generation number (drawn at random, it tells apart a file made at a freed
// inode within the same tick).
std::optional<std::pair<std::int64_t, std::uint32_t>> BirthTimeOf(int handle);
std::optional<std::uint32_t> GenerationOf(int handle);

// Whether the file system marks the file at `path` unchangeable (the
// immutable attribute): no user, its owner included, may write it until
// the superuser clears the mark. False where the file system has no such
// mark or the file cannot be looked at.
bool MarkedImmutable(const std::string& path);

// A seam for tests: while hidden, BirthTimeOf and GenerationOf give
// nothing, as a file system that keeps neither (many network shares) does.
// For the whole process and the children it starts afterwards; returns
// what it replaces.
bool HideFileBirth(bool hidden);

// A new file without a name in `folder` (O_TMPFILE), open for reading and
// writing with the permission bits `mode`, that a link may name later; -1
// where the file system makes none, or while HideUnnamedFiles holds.
int OpenUnnamedFileIn(const std::string& folder, unsigned mode);

// A seam for tests: while hidden, OpenUnnamedFileIn makes nothing, as a
// file system without files without a name (many network shares) does. For
// the whole process and the children it starts afterwards; returns what it
// replaces.
bool HideUnnamedFiles(bool hidden);

// The names in the folder open at `handle`, but "." and "..", in the
// order the system lists them; none when it cannot be read.
std::optional<std::vector<std::string>> NamesIn(int handle);

// The folder that holds `file`: "." for a bare name, "/" at the root.
std::string FolderOf(const std::string& file);

// Removes a name from the file system; false when it could not be removed.
bool RemoveFile(const std::string& path);

// The permission bits for the file `file` the program makes: `mode`, and
// in a folder a group shares (one that gives its group to what is made in
// it, set-group-id, and that its group may write in) read and write for the
// group besides, so that every user of the group may open what any of them
// made there.
unsigned SharedFolderMode(const std::string& file, unsigned mode);

// Gives what the program made at `path`, open at `handle`, the permission
// bits SharedFolderMode gives `mode`, a folder the group's search besides
// where the group may read it, and keeps the set-group-id bit a folder took
// from the folder it is in: where this process is not in the folder's group
// (the system would clear that bit) a folder keeps the bits it was made
// with. Raises rtl::EOSError when the bits cannot be given.
void GiveSharedMode(int handle, const std::string& path, unsigned mode);

// Whether this process is the superuser or in the group `group` (its
// effective group or one of its supplementary groups).
bool InGroup(unsigned group);

// Flushes the folder that holds `file`, so that a name made, renamed or
// removed there lasts through a power cut. 0, or the errno of the flush
// (some file systems refuse to flush a folder: EINVAL, EROFS); a folder
// that cannot be opened is left as it is (0).
int SyncFolderOf(const std::string& file);

// The folder for temporary files: $TMPDIR when set and usable, else /tmp.
std::string TemporaryFolder();

// Raises rtl::EOSError with errno's text and the given context.
[[noreturn]] void RaiseLastOSError(const std::string& context);
[[noreturn]] void RaiseOSError(int error, const std::string& context);

} // namespace os
