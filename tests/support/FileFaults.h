// Test implementations of the database file seam (TQUVFileIO,
// QUVDatabaseFile.h) for crash and failure tests: one logs the changes a
// workload makes to its files, one fails an access or ends the process at a
// chosen access, one notes which pages are read.
//
// A change is a write or a size change: what a process that is killed leaves
// behind in the file. Flushes and reads change nothing a killed process could
// lose.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "LittleEndian.h"
#include "QUVDatabaseFile.h"
#include "RtlExcept.h"

// The exit code of a process that a TFileFault ended.
inline constexpr int QUVCrashExitCode = 77;

inline bool IsFileChange(const TQUVFileAccess& access) {
    return access.Kind == TQUVFileAccessKind::Write || access.Kind == TQUVFileAccessKind::SetSize;
}

// Installs a file seam for its own lifetime.
class TFileIOScope {
public:
    explicit TFileIOScope(TQUVFileIO& io) : previous_(QUVSetFileIO(&io)) {}
    ~TFileIOScope() { QUVSetFileIO(previous_); }
    TFileIOScope(const TFileIOScope&) = delete;
    TFileIOScope& operator=(const TFileIOScope&) = delete;

private:
    TQUVFileIO* previous_;
};

// Hands every access to the system's seam; Before sees it first.
class TObservingFileIO : public TQUVFileIO {
public:
    std::size_t Read(const os::TFile& file, const TQUVFileAccess& access, void* buffer) override {
        Before(access);
        const std::size_t got = QUVSystemFileIO().Read(file, access, buffer);
        AfterRead(access, got);
        return got;
    }
    void Write(const os::TFile& file, const TQUVFileAccess& access) override {
        Before(access);
        QUVSystemFileIO().Write(file, access);
    }
    void SetSize(const os::TFile& file, const TQUVFileAccess& access) override {
        Before(access);
        QUVSystemFileIO().SetSize(file, access);
    }
    void Flush(const os::TFile& file, const TQUVFileAccess& access) override {
        Before(access);
        QUVSystemFileIO().Flush(file, access);
    }

protected:
    virtual void Before(const TQUVFileAccess&) {}
    virtual void AfterRead(const TQUVFileAccess&, std::size_t) {}
};

struct TFileChange {
    TQUVFileAccessKind Kind;
    std::int64_t Position;
    std::int32_t Count;
    // For a write of the whole file header (76 bytes at offset 0): its commit
    // state and change counter; else -1 and 0.
    std::int32_t CommitState = -1;
    std::int32_t ChangeCounter = 0;
};

class TFileChangeLog final : public TObservingFileIO {
public:
    std::vector<TFileChange> Changes;

protected:
    void Before(const TQUVFileAccess& access) override {
        if (!IsFileChange(access)) return;
        TFileChange change{access.Kind, access.Position, access.Count};
        if (access.Kind == TQUVFileAccessKind::Write && access.Position == 0 && access.Count == 76) {
            const auto* header = static_cast<const std::uint8_t*>(access.Data);
            change.CommitState = header[42];
            change.ChangeCounter = rtl::LoadI32(header, 38);
        }
        Changes.push_back(change);
    }
};

enum class TCrashMode {
    BeforeChange,  // the process ends just before the change
    TornChange,    // the process ends with the change half made
    FailedChange,  // the change and every later one fail with EIO; the process goes on
};

// Test names and failure messages show the mode by name.
inline void PrintTo(TCrashMode mode, std::ostream* os) {
    *os << (mode == TCrashMode::BeforeChange ? "BeforeChange"
            : mode == TCrashMode::TornChange ? "TornChange"
                                             : "FailedChange");
}

// Breaks in at the `n`th access (counted from 1) of the kinds it watches:
// fails it and every later one with EIO (a device that stopped taking them;
// the engine tries a failed access again before it reports it), or ends the
// process with QUVCrashExitCode before it or with it half made. A torn write
// writes the sectors of its first half: disks write whole sectors, so the
// cut lies on the 512-byte boundary nearest below the middle, and a write
// within one sector is not made at all. Any other torn access is made whole.
class TFileFault final : public TQUVFileIO {
public:
    static constexpr std::int64_t SectorSize = 512;

    TFileFault(std::int64_t n, TCrashMode mode,
               std::initializer_list<TQUVFileAccessKind> kinds = {TQUVFileAccessKind::Write,
                                                                  TQUVFileAccessKind::SetSize})
        : n_(n), mode_(mode), kinds_(kinds) {}

    std::size_t Read(const os::TFile& file, const TQUVFileAccess& access, void* buffer) override {
        if (Hit(access)) BreakIn(file, access);
        return QUVSystemFileIO().Read(file, access, buffer);
    }
    void Write(const os::TFile& file, const TQUVFileAccess& access) override {
        if (Hit(access)) BreakIn(file, access);
        QUVSystemFileIO().Write(file, access);
    }
    void SetSize(const os::TFile& file, const TQUVFileAccess& access) override {
        if (Hit(access)) BreakIn(file, access);
        QUVSystemFileIO().SetSize(file, access);
    }
    void Flush(const os::TFile& file, const TQUVFileAccess& access) override {
        if (Hit(access)) BreakIn(file, access);
        QUVSystemFileIO().Flush(file, access);
    }

    // The accesses of the watched kinds so far.
    std::int64_t Seen() const { return seen_; }

private:
    bool Hit(const TQUVFileAccess& access) {
        if (kinds_.count(access.Kind) == 0) return false;
        ++seen_;
        return seen_ == n_ || (seen_ > n_ && mode_ == TCrashMode::FailedChange);
    }

    void BreakIn(const os::TFile& file, const TQUVFileAccess& access) {
        switch (mode_) {
        case TCrashMode::BeforeChange:
            ::_exit(QUVCrashExitCode);
        case TCrashMode::FailedChange:
            throw rtl::EOSError(EIO, "injected failure");
        case TCrashMode::TornChange:
            if (access.Kind == TQUVFileAccessKind::Write) {
                const std::int64_t cut = (access.Position + access.Count / 2) / SectorSize * SectorSize;
                if (cut > access.Position) {
                    TQUVFileAccess part = access;
                    part.Count = static_cast<std::int32_t>(cut - access.Position);
                    QUVSystemFileIO().Write(file, part);
                }
            } else if (access.Kind == TQUVFileAccessKind::SetSize) {
                QUVSystemFileIO().SetSize(file, access);
            } else if (access.Kind == TQUVFileAccessKind::Flush) {
                QUVSystemFileIO().Flush(file, access);
            }
            ::_exit(QUVCrashExitCode);
        }
    }

    std::int64_t n_;
    TCrashMode mode_;
    std::set<TQUVFileAccessKind> kinds_;
    std::int64_t seen_ = 0;
};

// The pages of a database file (signature at offset 0) that reads touched.
class TPageReads final : public TObservingFileIO {
public:
    static constexpr std::int64_t FirstPagePosition = 380;

    explicit TPageReads(std::int32_t pageSize) : pageSize_(pageSize) {}

    std::set<std::int32_t> Pages;

protected:
    void AfterRead(const TQUVFileAccess& access, std::size_t) override {
        if (access.Kind != TQUVFileAccessKind::Read || access.Position < FirstPagePosition || access.Count <= 0)
            return;
        const std::int64_t offset = access.Position - FirstPagePosition;
        // Reads of whole pages and of parts of one page; a read across pages is no page's.
        if (offset % pageSize_ + access.Count <= pageSize_) Pages.insert(static_cast<std::int32_t>(offset / pageSize_));
    }

private:
    std::int64_t pageSize_;
};
