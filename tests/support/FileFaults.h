// Test implementations of the database file seam (TQUVFileIO,
// QUVDatabaseFile.h) for crash and failure tests: one logs the changes a
// workload makes to its files, one fails the accesses from a chosen one on,
// one notes which pages are read (FileHistory.h keeps whole changes).
//
// A change is a write or a size change: what a process that is killed leaves
// behind in the file. Flushes and reads change nothing a killed process could
// lose.
#pragma once

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LittleEndian.h"
#include "QUVDatabaseFile.h"
#include "RtlExcept.h"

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

// Kills the process (SIGKILL) inside a commit to `file` once its journal is
// flushed, as the first page of the file itself is about to be written: the
// file marked, the journal beside it holding what the commit overwrites.
class TKillAfterJournal final : public TObservingFileIO {
public:
    explicit TKillAfterJournal(std::string file) : file_(std::move(file)) {}

protected:
    void Before(const TQUVFileAccess& access) override {
        if (access.Kind == TQUVFileAccessKind::Flush && access.FileName.ends_with("-journal"))
            journalFlushed_ = true;
        else if (journalFlushed_ && access.Kind == TQUVFileAccessKind::Write && access.FileName == file_ &&
                 access.Position > 0)
            ::raise(SIGKILL);
    }

private:
    std::string file_;
    bool journalFlushed_ = false;
};

struct TFileChange {
    TQUVFileAccessKind Kind;
    std::int64_t Position;
    std::int32_t Count;
    // For a write of the whole file header (76 bytes at offset 0): its commit
    // state and change counter; else -1 and 0.
    std::int32_t CommitState = -1;
    std::int32_t ChangeCounter = 0;
    // A change of a commit journal ("<database file>-journal").
    bool Journal = false;
};

class TFileChangeLog final : public TObservingFileIO {
public:
    std::vector<TFileChange> Changes;
    // Flushes are logged too.
    bool Flushes = false;

protected:
    void Before(const TQUVFileAccess& access) override {
        if (!IsFileChange(access) && !(Flushes && access.Kind == TQUVFileAccessKind::Flush)) return;
        TFileChange change{access.Kind, access.Position, access.Count};
        change.Journal = access.FileName.ends_with("-journal");
        if (access.Kind == TQUVFileAccessKind::Write && access.Position == 0 && access.Count == 76) {
            const auto* header = static_cast<const std::uint8_t*>(access.Data);
            change.CommitState = header[42];
            change.ChangeCounter = rtl::LoadI32(header, 38);
        }
        Changes.push_back(change);
    }
};

// Disks write whole sectors: a write cut short keeps the sectors of its start.
inline constexpr std::int64_t QUVSectorSize = 512;

// Fails the `n`th access (counted from 1) of the kinds it watches, and every
// later one, with EIO: a device that stopped taking them. The engine tries a
// failed access again before it reports it.
class TFileFault final : public TQUVFileIO {
public:
    explicit TFileFault(std::int64_t n,
                        std::initializer_list<TQUVFileAccessKind> kinds = {TQUVFileAccessKind::Write,
                                                                           TQUVFileAccessKind::SetSize})
        : n_(n), kinds_(kinds) {}

    std::size_t Read(const os::TFile& file, const TQUVFileAccess& access, void* buffer) override {
        Check(access);
        return QUVSystemFileIO().Read(file, access, buffer);
    }
    void Write(const os::TFile& file, const TQUVFileAccess& access) override {
        Check(access);
        QUVSystemFileIO().Write(file, access);
    }
    void SetSize(const os::TFile& file, const TQUVFileAccess& access) override {
        Check(access);
        QUVSystemFileIO().SetSize(file, access);
    }
    void Flush(const os::TFile& file, const TQUVFileAccess& access) override {
        Check(access);
        QUVSystemFileIO().Flush(file, access);
    }

    // The accesses of the watched kinds so far.
    std::int64_t Seen() const { return seen_; }

private:
    void Check(const TQUVFileAccess& access) {
        if (kinds_.count(access.Kind) == 0) return;
        if (++seen_ >= n_) throw rtl::EOSError(EIO, "injected failure");
    }

    std::int64_t n_;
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
