// Records beside the main database of work under way that leaves things in
// the data folder or the database until it ends (tables made for it, a
// scratch folder): "<database>.<token><suffix>", written and flushed before
// the work makes the first of them, and locked (an open-file-description
// lock on its first byte) while the work runs, so that another instance of
// the program on the same folder leaves a running work's things alone. When
// the process dies, its lock goes with it and the record stays: the next
// start settles what the record names, then removes it. What a record
// names is known by the record alone, never by the shape of a name; a
// file or folder a start removes carries the mark on record of the one the
// work made (MadeMark, or a token the work wrote into it). A record is
// readable by every user whose start may settle it: in a folder a group
// shares, the group's; the superuser's, everyone's (the data's owner
// settles what the superuser's killed work left).
#pragma once

#include "OSByteLocks.h"
#include "OSFile.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

class TWorkRecord {
public:
    // Writes a new record of `text` beside `database` (the token drawn until
    // the name is free), flushes it and its folder, and locks it; raises
    // what the disk raises (no record is left then).
    TWorkRecord(const std::string& database, const char* suffix, const std::string& text);
    // Lets go of the lock; the record stays unless Remove took it.
    ~TWorkRecord();
    TWorkRecord(const TWorkRecord&) = delete;
    TWorkRecord& operator=(const TWorkRecord&) = delete;

    // Adds `text` at the record's end and flushes it: what the work made
    // since, told once it is there. Raises what the disk raises.
    void Append(const std::string& text);

    // The work ended: the record goes.
    void Remove();

private:
    std::string name_;
    std::int64_t size_ = 0;
    os::TFile file_;
    os::TByteLocks locks_;
    bool removed_ = false;
};

// The longest text a record holds that is read back.
inline constexpr std::size_t LongestWorkRecord = 4096;

// For each record "<database>.*<suffix>" whose lock no running work holds
// (the process that wrote it died), calls `settle` with its text (empty,
// or cut, when the process died as it wrote it); the record is removed
// when `settle` returns true. What `settle` raises is passed on, the record
// left in place.
void SettleDeadRecords(const std::string& database, const char* suffix,
                       const std::function<bool(const std::string& text)>& settle);

// SettleDeadRecords for records of files and folders that work on the
// data made: only a record that is a regular file of one link under its
// own name is settled; `settle` is also given the record and its owner
// (TrustedRecord says whether it may be believed about a thing).
using TSettleMade = std::function<bool(const std::string& text, const os::TFile& record, uid_t owner)>;
void SettleMadeRecords(const std::string& database, const char* suffix, const TSettleMade& settle);

// Whether a record of `recordOwner`'s may be believed about a thing of
// `thingOwner`'s: a record of this user's, one of the superuser's (no
// other user can make one), or one of the thing's own owner (it can name
// nothing that user could not remove himself).
bool TrustedRecord(uid_t recordOwner, uid_t thingOwner);

// A new random token of 32 hexadecimal digits, which work writes into its
// record and into what it makes: what carries it was made by that work.
std::string MadeToken();

// The mark of the file or folder open at `handle`, one line without its
// end, that no file or folder made later at its place has: its device and
// inode, its birth time and the generation number the file system gives it
// ("-" for either one the file system does not give). A birth time may be
// as coarse as a tick of the clock; the generation, drawn at random where
// the file system gives one, tells apart a file made at a freed inode
// within the same tick. Raises what the system raises.
std::string MadeMark(int handle);

// Whether the file or folder open at `handle` has the MadeMark `mark`
// (one the system may give no other file or folder): false for a mark
// without a birth time (the file system gives none, or an older version
// wrote only the device and inode), which proves nothing.
bool HasMadeMark(int handle, const std::string& mark);
