// A commit's rollback journal: the bytes a commit overwrites in a database
// file, kept in "<database file>-journal" beside it first.
//
// A commit is made in memory first (the file stages its writes, size changes
// included: TQUVByteRanges below). Then, under the database lock:
//   1. every byte of the file as it stands that the commit changes or cuts
//      off (less the pages the commit takes new, which nothing refers to
//      before it) is written to the journal, and the journal is flushed;
//   2. the staged writes go to the file (the first one, the header marked
//      as committing, before anything is cut off), then the header that ends
//      the commit, and the file is flushed;
//   3. the journal is cut to nothing: the commit's last step.
// A journal that reads whole (its preamble and every record it announces,
// each under its CRC-32 with the journal's own salt) is hot: the commit it
// belongs to may have changed the file in part. Played back, the file holds
// the commit before it again: the bytes go back, the file is cut back to its
// size at the commit's start and flushed, and the journal is cut to nothing.
// A journal that does not read whole was cut short before it was flushed,
// before the file was changed: it is no journal.
//
// The file's header names the commit a journal belongs to: its change
// counter is the journal's (the commit had not ended) or one more (it had
// written its last header but not yet let go of its journal). A journal with
// any other counter is a leftover of some other file and is not played back.
//
// Layout: a 32-byte preamble ("QUVJRNL1", the file's size at the commit's
// start (8), its change counter (4), the number of records (4), a random
// salt (4), a CRC-32 of the 28 bytes before it), then the records: position
// (8), count (4), CRC-32 of the salt, position, count and the bytes (4), the
// bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OSFile.h"

class TQUVDatabaseFile;

// Byte ranges of a file, each with its bytes, that never overlap: writes
// laid over each other, the later one winning. Ranges that only touch are
// kept apart.
class TQUVByteRanges {
public:
    using TMap = std::map<std::int64_t, std::vector<std::uint8_t>>;

    void Put(std::int64_t position, const void* bytes, std::int64_t count);
    // Every byte at or after `size` goes.
    void CutAt(std::int64_t size);
    // The bytes held for [position, position + count) laid over `buffer`.
    void Overlay(void* buffer, std::int64_t position, std::int64_t count) const;
    // Whether every byte of [position, position + count) is held.
    bool Covers(std::int64_t position, std::int64_t count) const;
    bool Empty() const { return ranges_.empty(); }
    void Clear() { ranges_.clear(); }
    const TMap& Ranges() const { return ranges_; }

private:
    TMap ranges_;
};

// What a commit made in memory: its writes, and its sizes.
struct TQUVStagedWrites {
    TQUVByteRanges Writes;
    std::int64_t StartSize = 0;  // the file's size when the commit began
    std::int64_t LeastSize = 0;  // the smallest size the commit cut it to
    std::int64_t EndSize = 0;    // the size it leaves
};

class TQUVCommitJournal {
public:
    static std::string NameFor(const std::string& databaseFile) { return databaseFile + "-journal"; }

    // Steps 1 to 3 of a commit for `staged` on `file` (the file's change
    // counter `counter` at the commit's start; `fresh`: byte ranges of pages
    // the commit takes new, kept out of the journal). Raises the disk's
    // failure; Pending() then says whether the file may have changed and the
    // journal must be played back (PlayBack) before the file is used again.
    // `last` is written at `lastPosition` after every staged write, before
    // the flush (the header that ends the commit).
    void Commit(TQUVDatabaseFile& file, const TQUVStagedWrites& staged, std::int32_t counter,
                const std::vector<std::pair<std::int64_t, std::int64_t>>& fresh, std::int64_t lastPosition,
                const std::vector<std::uint8_t>& last);
    // A commit of this process failed after its journal was begun.
    bool Pending() const { return pending_; }
    // Plays this process's pending journal back from memory. Raises when the
    // disk refuses; it stays pending then.
    void PlayBack(TQUVDatabaseFile& file);

    // The journal beside `file`, when it is hot for a file whose header has
    // change counter `counter`: read into memory (false: none, or not hot).
    bool Load(TQUVDatabaseFile& file, std::int32_t counter);
    // Lays what a loaded journal keeps over bytes read from the file, so that
    // a reader that may not write sees the commit before; the file's size
    // as that commit left it.
    void Overlay(void* buffer, std::int64_t position, std::int64_t count) const { kept_.Overlay(buffer, position, count); }
    std::int64_t StartSize() const { return startSize_; }
    // The bytes kept: what the commit overwrote.
    const TQUVByteRanges& Kept() const { return kept_; }
    // Flushes the folder of `file`, so that the removal of the last commit's
    // journal lasts through a power cut.
    static void Flush(TQUVDatabaseFile& file);
    // Removes the journal beside `file` where it stands (a leftover that is
    // not hot), or cuts it to nothing.
    static void Discard(TQUVDatabaseFile& file);
    // Removes an empty journal beside `file`: the caller holds the database lock.
    static void RemoveIfEmpty(const std::string& databaseFile);
    // Whether a journal with bytes stands beside `file`.
    static bool Exists(const std::string& databaseFile);
    void Clear();

private:
    // Whether the journal beside `file` is still the one with salt_ (no
    // other user played it back and let go of it).
    bool StillOurs(TQUVDatabaseFile& file) const;
    // Cuts the journal to nothing when it holds salt_.
    void Invalidate(TQUVDatabaseFile& file) const;

    TQUVByteRanges kept_;
    std::int64_t startSize_ = 0;
    std::uint32_t salt_ = 0;
    bool pending_ = false;
    // The journal was flushed and the file's writes began.
    bool fileChanged_ = false;
};
