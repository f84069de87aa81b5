// A file seam that keeps every change a run makes to its database files,
// with the bytes written, and the flushes between them, so that the files as
// any ending of the run leaves them can be rebuilt afterwards without running
// the work again:
//   - a process that ends just before access k leaves every change before it
//     (the system keeps what a process wrote, whatever becomes of it);
//   - one that ends with change k half made leaves the sectors of its first
//     half as well (disks write whole sectors);
//   - a power loss just before access k keeps each file as it was at its last
//     flush before k, with any of the changes made since then, in any order.
// Accesses are numbered from 1 in the order they came, counting writes, size
// changes and flushes, as TFileFault counts them when it watches all three.
//
// Files are told apart by their identity (device and inode), not their name,
// so a file that takes another's name (a rebuilt database put in the old
// one's place) is a file of its own; the endings are of the file at the
// watched name at the moment of the ending, and of the commit journal
// beside it ("<watched>-journal") as it stood then.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FileFaults.h"
#include "LittleEndian.h"

using TFileBytes = std::vector<std::uint8_t>;

enum class TPowerLoss {
    AllLost,  // nothing written since the last flush reached the disk
    Mixed,    // some of it did, in some order
};

class TFileHistory final : public TQUVFileIO {
public:
    struct TAccess {
        TQUVFileAccessKind Kind;
        std::size_t File;       // index in Files
        std::int64_t Position;  // Write: the first byte; SetSize: the new size
        TFileBytes Data;        // Write: the bytes written
        // A write of a whole file header at offset 0: its commit state and
        // change counter; else -1 and 0.
        std::int32_t CommitState = -1;
        std::int32_t ChangeCounter = 0;
        // The file at the watched name just before this access; -1 when none.
        std::int64_t Watched = -1;
        // The file at the journal's name just before this access; -1 when none.
        std::int64_t Journal = -1;
    };
    struct TFile {
        dev_t Device;
        ino_t Inode;
        std::string Name;  // its name at its first access
        TFileBytes Initial;  // its bytes before its first change
    };
    // What an ending leaves at the watched name.
    struct TEnding {
        std::int64_t File = -1;  // index in Files; -1: nothing stands at the watched name
        TFileBytes Bytes;
        // The ending leaves exactly the file as it was after the first Made
        // accesses; false for a power loss that kept some changes and lost others.
        bool Exact = true;
        std::size_t Made = 0;
        std::size_t Kept = 0, Lost = 0;  // a power loss: the changes since the last flush
        // The journal beside it: none (-1), or its bytes.
        std::int64_t JournalFile = -1;
        TFileBytes JournalBytes;
    };

    explicit TFileHistory(std::string watched)
        : watched_(std::move(watched)), journal_(watched_.empty() ? std::string() : watched_ + "-journal") {}

    std::vector<TFile> Files;
    std::vector<TAccess> Accesses;

    std::size_t Read(const os::TFile& file, const TQUVFileAccess& access, void* buffer) override {
        return QUVSystemFileIO().Read(file, access, buffer);
    }
    void Write(const os::TFile& file, const TQUVFileAccess& access) override {
        Record(file, access);
        QUVSystemFileIO().Write(file, access);
    }
    void SetSize(const os::TFile& file, const TQUVFileAccess& access) override {
        Record(file, access);
        QUVSystemFileIO().SetSize(file, access);
    }
    void Flush(const os::TFile& file, const TQUVFileAccess& access) override {
        Record(file, access);
        QUVSystemFileIO().Flush(file, access);
    }

    std::size_t Count() const { return Accesses.size(); }
    const TAccess& At(std::size_t k) const { return Accesses[k - 1]; }
    bool IsChange(std::size_t k) const { return At(k).Kind != TQUVFileAccessKind::Flush; }

    // File `file` after the first `made` accesses.
    TFileBytes Image(std::size_t file, std::size_t made) const {
        TFileBytes bytes = Files[file].Initial;
        for (std::size_t k = 1; k <= made && k <= Count(); ++k)
            if (At(k).File == file) Apply(bytes, At(k), At(k).Data.size());
        return bytes;
    }

    // The file at the watched name when the process ends just before access
    // k, or with change k half made.
    TEnding ProcessEnding(std::size_t k, bool torn) const {
        TEnding ending;
        ending.File = WatchedAt(k);
        ending.Made = k - 1;
        ending.JournalFile = JournalAt(k);
        if (ending.JournalFile >= 0) {
            const auto journal = static_cast<std::size_t>(ending.JournalFile);
            ending.JournalBytes = Image(journal, k - 1);
            if (torn && k <= Count() && At(k).File == journal && At(k).Kind == TQUVFileAccessKind::Write) {
                // A torn journal write is exact for the database file, and
                // a journal cut short is what a power cut leaves: the endings
                // are checked alike.
                TearInto(ending.JournalBytes, At(k));
                if (ending.File >= 0) ending.Bytes = Image(static_cast<std::size_t>(ending.File), k - 1);
                return ending;
            }
        }
        if (ending.File < 0) return ending;
        const auto file = static_cast<std::size_t>(ending.File);
        ending.Bytes = Image(file, k - 1);
        if (!torn || k > Count() || At(k).File != file || !IsChange(k)) return ending;
        const TAccess& access = At(k);
        if (access.Kind == TQUVFileAccessKind::SetSize) {
            Apply(ending.Bytes, access, 0);
            ending.Made = k;
            return ending;
        }
        if (TearInto(ending.Bytes, access)) ending.Exact = false;
        return ending;
    }

    // Half of write `access` made on `bytes`, cut at a sector boundary; false
    // when that is none of it.
    static bool TearInto(TFileBytes& bytes, const TAccess& access) {
        const std::int64_t cut =
            (access.Position + std::int64_t(access.Data.size()) / 2) / QUVSectorSize * QUVSectorSize;
        if (cut <= access.Position) return false;
        Apply(bytes, access, static_cast<std::size_t>(cut - access.Position));
        return true;
    }

    // The file at the watched name when the power fails just before access
    // k: its last flush before k and, for a mixed ending, a choice by `seed`
    // of the changes since then, each kept or lost, the kept ones made in a
    // shuffled order. An ending that keeps none of them, or all in their
    // order, is exact.
    TEnding PowerLossEnding(std::size_t k, TPowerLoss loss, std::uint32_t seed) const {
        TEnding ending;
        ending.File = WatchedAt(k);
        ending.JournalFile = JournalAt(k);
        if (ending.JournalFile >= 0) {
            // The journal's own changes since its last flush, kept or lost
            // with a choice of their own.
            TEnding journal = PowerLossOf(static_cast<std::size_t>(ending.JournalFile), k, loss, seed * 31u + 7u);
            ending.JournalBytes = std::move(journal.Bytes);
            if (!journal.Exact) ending.Exact = false;
        }
        if (ending.File < 0) return ending;
        TEnding own = PowerLossOf(static_cast<std::size_t>(ending.File), k, loss, seed);
        own.File = ending.File;
        own.JournalFile = ending.JournalFile;
        own.JournalBytes = std::move(ending.JournalBytes);
        own.Exact = own.Exact && ending.Exact;
        return own;
    }

    TEnding PowerLossOf(std::size_t file, std::size_t k, TPowerLoss loss, std::uint32_t seed) const {
        TEnding ending;
        std::size_t flushed = 0;
        for (std::size_t j = 1; j < k && j <= Count(); ++j)
            if (At(j).File == file && !IsChange(j)) flushed = j;
        ending.Bytes = Image(file, flushed);
        ending.Made = flushed;
        std::vector<std::size_t> pending;
        for (std::size_t j = flushed + 1; j < k && j <= Count(); ++j)
            if (At(j).File == file && IsChange(j)) pending.push_back(j);
        if (loss == TPowerLoss::AllLost || pending.empty()) {
            ending.Lost = pending.size();
            return ending;
        }
        std::mt19937 random(seed);
        std::vector<std::size_t> kept;
        for (std::size_t j : pending)
            if (random() % 2 == 0) kept.push_back(j);
        const std::vector<std::size_t> inOrder = kept;
        std::shuffle(kept.begin(), kept.end(), random);
        for (std::size_t j : kept) Apply(ending.Bytes, At(j), At(j).Data.size());
        ending.Kept = kept.size();
        ending.Lost = pending.size() - kept.size();
        if (kept.size() == pending.size() && kept == inOrder) ending.Made = k - 1;
        else ending.Exact = kept.empty();
        return ending;
    }

    // The file at the watched name just before access k (k past the end:
    // after the run).
    std::int64_t WatchedAt(std::size_t k) const {
        if (k >= 1 && k <= Count()) return At(k).Watched;
        return k > Count() ? after_ : -1;
    }
    // The journal's file just before access k, as WatchedAt.
    std::int64_t JournalAt(std::size_t k) const {
        if (k >= 1 && k <= Count()) return At(k).Journal;
        return k > Count() ? journalAfter_ : -1;
    }
    // After the run: which file stands at the watched name. Call once the run is over.
    void Finish() {
        after_ = WatchedIndex();
        journalAfter_ = IndexAt(journal_);
    }

    // The commit state and change counter that the file's last whole header
    // written among the first `made` accesses holds; `start` when none.
    std::pair<std::int32_t, std::int32_t> HeaderAfter(std::size_t file, std::size_t made,
                                                      std::pair<std::int32_t, std::int32_t> start) const {
        for (std::size_t k = 1; k <= made && k <= Count(); ++k)
            if (At(k).File == file && At(k).CommitState >= 0) start = {At(k).CommitState, At(k).ChangeCounter};
        return start;
    }

    static void Apply(TFileBytes& bytes, const TAccess& access, std::size_t count) {
        if (access.Kind == TQUVFileAccessKind::SetSize) {
            bytes.resize(static_cast<std::size_t>(access.Position));
        } else if (access.Kind == TQUVFileAccessKind::Write) {
            const auto end = static_cast<std::size_t>(access.Position) + count;
            if (bytes.size() < end) bytes.resize(end);
            std::copy_n(access.Data.begin(), count, bytes.begin() + access.Position);
        }
    }

private:
    static TFileBytes ReadAll(const os::TFile& file) {
        TFileBytes bytes(static_cast<std::size_t>(file.Size()));
        bytes.resize(file.ReadUpTo(0, bytes.data(), bytes.size()));
        return bytes;
    }
    static TFileBytes ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::size_t FileIndex(dev_t device, ino_t inode) const {
        for (std::size_t i = 0; i < Files.size(); ++i)
            if (Files[i].Device == device && Files[i].Inode == inode) return i;
        return Files.size();
    }

    // The file at the watched name now, made known with its current bytes if need be.
    std::int64_t WatchedIndex() { return IndexAt(watched_); }
    std::int64_t IndexAt(const std::string& name) {
        struct stat st {};
        if (name.empty() || ::stat(name.c_str(), &st) != 0) return -1;
        std::size_t i = FileIndex(st.st_dev, st.st_ino);
        if (i == Files.size()) Files.push_back({st.st_dev, st.st_ino, name, ReadAll(name)});
        return static_cast<std::int64_t>(i);
    }

    void Record(const os::TFile& file, const TQUVFileAccess& access) {
        struct stat st {};
        if (::fstat(file.Handle(), &st) != 0) throw rtl::EOSError(errno, "fstat");
        const std::int64_t watched = WatchedIndex();
        const std::int64_t journal = IndexAt(journal_);
        std::size_t i = FileIndex(st.st_dev, st.st_ino);
        if (i == Files.size()) Files.push_back({st.st_dev, st.st_ino, access.FileName, ReadAll(file)});
        TAccess entry{access.Kind, i, access.Position, {}};
        entry.Watched = watched;
        entry.Journal = journal;
        if (access.Kind == TQUVFileAccessKind::Write) {
            const auto* data = static_cast<const std::uint8_t*>(access.Data);
            entry.Data.assign(data, data + access.Count);
            if (access.Position == 0 && access.Count == 76) {
                entry.CommitState = data[42];
                entry.ChangeCounter = rtl::LoadI32(data, 38);
            }
        }
        Accesses.push_back(std::move(entry));
    }

    std::string watched_;
    std::string journal_;
    std::int64_t after_ = -1;
    std::int64_t journalAfter_ = -1;
};
