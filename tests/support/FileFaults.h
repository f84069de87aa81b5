// Hooks on the database file seam (TQUVFileHook, QUVDatabaseFile.h) for
// crash tests: one logs the changes a workload makes to its files, one ends
// the process at a chosen change, one notes which pages are read.
//
// A change is a write or a size change: what a process that is killed leaves
// behind in the file. Flushes and reads change nothing a killed process could
// lose.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include "LittleEndian.h"
#include "QUVDatabaseFile.h"

// The exit code of a process that a TCrashAtChange ended.
inline constexpr int QUVCrashExitCode = 77;

inline bool IsFileChange(const TQUVFileAccess& access) {
    return access.Kind == TQUVFileAccessKind::Write || access.Kind == TQUVFileAccessKind::SetSize;
}

// Installs a hook for its own lifetime.
class TFileHookScope {
public:
    explicit TFileHookScope(TQUVFileHook& hook) : previous_(QUVSetFileHook(&hook)) {}
    ~TFileHookScope() { QUVSetFileHook(previous_); }
    TFileHookScope(const TFileHookScope&) = delete;
    TFileHookScope& operator=(const TFileHookScope&) = delete;

private:
    TQUVFileHook* previous_;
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

class TFileChangeLog final : public TQUVFileHook {
public:
    std::int32_t BeforeAccess(const TQUVFileAccess& access) override {
        if (IsFileChange(access)) {
            TFileChange change{access.Kind, access.Position, access.Count};
            if (access.Kind == TQUVFileAccessKind::Write && access.Position == 0 && access.Count == 76) {
                const auto* header = static_cast<const std::uint8_t*>(access.Data);
                change.CommitState = header[42];
                change.ChangeCounter = rtl::LoadI32(header, 38);
            }
            Changes.push_back(change);
        }
        return access.Count;
    }
    void AfterAccess(const TQUVFileAccess&) override {}

    std::vector<TFileChange> Changes;
};

enum class TCrashMode {
    BeforeChange,  // the process ends just before the change
    TornChange,    // the process ends with the change half made
};

// Test names and failure messages show the mode by name.
inline void PrintTo(TCrashMode mode, std::ostream* os) {
    *os << (mode == TCrashMode::BeforeChange ? "BeforeChange" : "TornChange");
}

// Ends the process with QUVCrashExitCode at its `n`th change (counted from
// 1). A torn write writes the sectors of its first half: disks write whole
// sectors, so the cut lies on the 512-byte boundary nearest below the middle,
// and a write within one sector is not made at all. A torn size change is
// made whole.
class TCrashAtChange final : public TQUVFileHook {
public:
    static constexpr std::int64_t SectorSize = 512;

    TCrashAtChange(std::int64_t n, TCrashMode mode) : n_(n), mode_(mode) {}

    std::int32_t BeforeAccess(const TQUVFileAccess& access) override {
        if (!IsFileChange(access) || ++seen_ != n_) return access.Count;
        if (mode_ == TCrashMode::BeforeChange) ::_exit(QUVCrashExitCode);
        if (access.Kind != TQUVFileAccessKind::Write) return access.Count;
        const std::int64_t cut = (access.Position + access.Count / 2) / SectorSize * SectorSize;
        return cut > access.Position ? static_cast<std::int32_t>(cut - access.Position) : 0;
    }
    void AfterAccess(const TQUVFileAccess& access) override {
        if (IsFileChange(access) && seen_ == n_) ::_exit(QUVCrashExitCode);
    }

private:
    std::int64_t n_;
    TCrashMode mode_;
    std::int64_t seen_ = 0;
};

// The pages of a database file (signature at offset 0) that reads touched.
class TPageReads final : public TQUVFileHook {
public:
    static constexpr std::int64_t FirstPagePosition = 380;

    explicit TPageReads(std::int32_t pageSize) : pageSize_(pageSize) {}

    std::int32_t BeforeAccess(const TQUVFileAccess& access) override { return access.Count; }
    void AfterAccess(const TQUVFileAccess& access) override {
        if (access.Kind != TQUVFileAccessKind::Read || access.Position < FirstPagePosition || access.Count <= 0)
            return;
        const std::int64_t offset = access.Position - FirstPagePosition;
        // Reads of whole pages and of parts of one page; a read across pages is no page's.
        if (offset % pageSize_ + access.Count <= pageSize_) Pages.insert(static_cast<std::int32_t>(offset / pageSize_));
    }

    std::set<std::int32_t> Pages;

private:
    std::int64_t pageSize_;
};
