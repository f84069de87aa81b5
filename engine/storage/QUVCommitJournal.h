// A commit's rollback journal: the bytes a commit overwrites in a database
// file, kept in "<database file>-journal" beside it first, the database
// file named by its real path (symbolic links resolved), so that every
// name a file is reached by finds the same journal.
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
// A journal whose preamble and records all read whole (each under its CRC-32
// with the journal's own salt) is hot: the commit it belongs to may have
// changed the file in part. Played back, the file holds the commit before it
// again: the bytes go back, the file is cut back to its size at the commit's
// start and flushed, and the journal is cut to nothing.
//
// A journal names the commit it belongs to: a random commit id, which the
// commit writes into the file's header with its mark and its end, and the
// three headers the file can hold while the commit runs: the one it began
// from, the one its first write leaves (the mark: committing, with the
// commit id) and the one its last write leaves (the end: the change counter
// one on). It belongs to the file beside it only when each byte of that
// file's header is the byte of one of the three at its place: a header
// written in part (torn from either end, or its sectors reordered by a
// power cut) still names the commit. Any other journal (another file's, an
// older commit's of this file, or one whose sizes the file cannot have) is
// never played back; the page manager sets it aside under another name
// rather than losing it (QUVDiskPageManager.h).
//
// Layout: a 268-byte preamble ("QUVJRNL3", the file's size at the commit's
// start (8), its change counter (4), the number of records (4), a random
// salt (4), the commit id (8), the file's 76-byte header at the commit's
// start, at its mark and at its end, a CRC-32 of the 264 bytes before it),
// then the records: position (8), count (4), CRC-32 of the salt, position,
// count and the bytes (4), the bytes. Journals of earlier versions still
// read: "QUVJRNL2" (116 bytes: the preamble up to the starting header and
// its CRC) belongs to a file whose header is the starting one or carries
// its commit id whole with the counter equal or one on; "QUVJRNL1" (32
// bytes of size, counter, records, salt and CRC) only to a file whose
// header carries no commit id.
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

// Which commit a journal belongs to: what the commit writes into the file's
// header (`CommitId`, with the change counter it began from) and the header
// it began from; read from a journal, the headers its mark and its end
// leave too (format 3; empty in earlier ones).
struct TQUVJournalOwner {
    std::int32_t Counter = 0;
    std::uint64_t CommitId = 0;
    std::vector<std::uint8_t> StartHeader;
    std::vector<std::uint8_t> MarkHeader;
    std::vector<std::uint8_t> EndHeader;
};

// A journal as it reads from the disk.
struct TQUVJournalImage {
    // The journal file's length.
    std::int64_t Length = 0;
    // The preamble reads whole (its magic and its CRC); the rest holds only then.
    bool PreambleWhole = false;
    // 1: written before commit ids (no CommitId, no headers); 2: with the
    // starting header only; 3: with the three headers.
    int Version = 0;
    std::int64_t StartSize = 0;
    std::int32_t Records = 0;
    std::uint32_t Salt = 0;
    TQUVJournalOwner Owner;
    // The records that read whole, and where the highest of them ends.
    TQUVByteRanges Sound;
    std::int64_t SoundEnd = 0;
    // The journal ends before a record it announces: its writing was cut short.
    bool CutShort = false;
    // A record does not read whole where the journal holds it (damage).
    bool Damaged = false;

    bool Whole() const { return PreambleWhole && !CutShort && !Damaged; }
};

class TQUVCommitJournal {
public:
    // The journal's name for a database file: its real path (symbolic links
    // resolved; for a file not there yet, its folder's) and "-journal".
    static std::string NameFor(const std::string& databaseFile);
    static constexpr std::int64_t PreambleSize = 268;

    // Steps 1 to 3 of a commit for `staged` on `file` (`owner`: the commit;
    // `fresh`: byte ranges of pages the commit takes new, kept out of the
    // journal). Raises the disk's failure; Pending() then says whether the
    // file may have changed and the journal must be played back (PlayBack)
    // before the file is used again. `last` is written at `lastPosition`
    // after every staged write, before the flush (the header that ends the
    // commit; the staged writes hold its mark there). A journal with bytes
    // already beside the file is nobody's to overwrite: the commit is
    // refused with nothing written. The journal is made with the file's
    // permission bits and, where this user may give them, its group and its
    // owner: whoever may write the file may play the journal back.
    void Commit(TQUVDatabaseFile& file, const TQUVStagedWrites& staged, const TQUVJournalOwner& owner,
                const std::vector<std::pair<std::int64_t, std::int64_t>>& fresh, std::int64_t lastPosition,
                const std::vector<std::uint8_t>& last);
    // A commit of this process failed after its journal was begun, or a
    // journal read from the disk waits to be played back.
    bool Pending() const { return pending_; }
    // Plays the pending journal back from memory and lets go of the journal
    // file. Raises when the disk refuses, or when the journal file may not
    // be written (another user's, a read-only one: the file is left as it
    // is); it stays pending then.
    void PlayBack(TQUVDatabaseFile& file);

    // Reads the journal named `name` (false: none, or empty), its preamble
    // alone unless `records`. Never writes.
    static bool Read(const std::string& name, TQUVJournalImage& image, bool records = true);
    // Takes what `image` holds that reads whole as the pending journal.
    void Adopt(TQUVJournalImage&& image);
    // Lays `count` bytes at `position` over what the journal keeps, so that
    // WriteBack writes them there.
    void Keep(std::int64_t position, const void* bytes, std::int64_t count) { kept_.Put(position, bytes, count); }
    // Writes the bytes kept back into `file` and gives it its size at the
    // commit's start; no flush.
    void WriteBack(TQUVDatabaseFile& file) const;
    // Lays what the journal keeps over bytes read from the file, so that a
    // reader that may not write sees the commit before; the file's size
    // as that commit left it.
    void Overlay(void* buffer, std::int64_t position, std::int64_t count) const { kept_.Overlay(buffer, position, count); }
    std::int64_t StartSize() const { return startSize_; }
    // The bytes kept: what the commit overwrote.
    const TQUVByteRanges& Kept() const { return kept_; }

    // Flushes the folder of `file`, so that the removal of the last commit's
    // journal lasts through a power cut.
    static void Flush(TQUVDatabaseFile& file);
    // Puts the journal `name` aside under a name of its own beside it
    // ("<name>.set-aside-<n>", never replacing a file), so that it is
    // neither played back nor lost. The new name; empty when the folder
    // takes no new name (the journal then stays where it is).
    static std::string SetAside(const std::string& name);
    // The journals set aside from `name` so far, by their names.
    static std::vector<std::string> SetAsideFrom(const std::string& name);
    // Removes the journal `name` (one cut short before its commit changed
    // the file: it holds nothing the file lacks), or cuts it to nothing.
    static void Discard(const std::string& name);
    // Removes an empty journal beside the file: the caller holds the database lock.
    static void RemoveIfEmpty(const std::string& journalName);
    // Whether a journal with bytes stands beside the database file.
    static bool Exists(const std::string& databaseFile) { return HasBytes(NameFor(databaseFile)); }
    static bool HasBytes(const std::string& journalName);
    // Whether the journal `name` may be written (cut and removed) by this
    // process: 0, or the errno that refuses it.
    static int WriteRefused(const std::string& name);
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
