// Long work on a database file that must never leave a table half made
// under a name the program reads: a table copy and a restructure. Such work
// builds its table under a scratch name and gives it the real name only once
// it is whole, and marks itself in the file before it begins, so that the
// next user of the file can finish or undo it when the process doing it
// died (a kill, a power cut) and nothing else of the file has to say so.
//
// The mark is a row of the table "QUVPendingWork" in the same database, made
// when the first work starts and dropped again when the last one ends:
//
//   WorkToken     INTEGER        the work's lock (below)
//   WorkKind      VARCHAR(12)    "RESTRUCTURE" or "COPY"
//   TargetName    VARCHAR(255)   the table the work makes (or remakes)
//   ScratchName   VARCHAR(255)   the table the work builds it in
//   ReplaceTarget LOGICAL        a table of the target's name goes first
//   Copied        LOGICAL        the scratch table is whole
//
// The steps, each committed before the next: the row (Copied false); the
// scratch table made and filled; Copied true; the target dropped when it is
// replaced; the scratch table renamed to the target; the row deleted. A
// row whose work is gone is settled thus: not Copied, the scratch table is
// dropped (the target is as before the work); Copied, the scratch table
// takes the target's place (when it is still there). Only tables a row
// names are ever touched, whatever other tables are called.
//
// Whether the work of a row is still going on is told by a lock that the
// working process holds for as long as the work lasts: a byte-range lock on
// the database file at a high offset of the work's token, which goes with
// its process. A row whose lock is held belongs to live work and is left
// alone, in this process as in any other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQUVDatabase;

inline constexpr const char* QUVPendingWorkTable = "QUVPendingWork";

// A byte-range lock on a file held for the object's life, which goes with
// its process: it tells other handles, in this process or another, that
// the work it stands for is alive.
class TQUVLiveLock {
public:
    // The lock of byte `position` (below os::ShareLockBase) of `file`,
    // opened for reading; none when another handle holds it. Raises
    // rtl::EOSError when the file cannot be opened or locked.
    static std::unique_ptr<TQUVLiveLock> Take(const std::string& file, std::int64_t position);
    ~TQUVLiveLock();
    TQUVLiveLock(const TQUVLiveLock&) = delete;
    TQUVLiveLock& operator=(const TQUVLiveLock&) = delete;

private:
    TQUVLiveLock() = default;
    struct THandle;
    std::unique_ptr<THandle> handle_;
};

// Whether some handle holds that lock; true too when the file cannot be
// looked at (the work is then taken to be alive and left alone).
bool QUVLiveLockHeld(const std::string& file, std::int64_t position);

enum class TQUVWorkKind { Restructure, Copy };

class TQUVPendingWork {
public:
    // Marks work on the open `database` (a disk file, outside a transaction)
    // that makes table `target` through a scratch table of a new name, and
    // takes the work's lock. Raises what writing the mark raises, leaving no
    // mark.
    TQUVPendingWork(TQUVDatabase& database, TQUVWorkKind kind, const std::string& target, bool replaceTarget);
    // Work neither published nor abandoned is settled as a dead process's
    // would be (undone before SetCopied, finished after), quietly: what
    // cannot be settled now stays marked for the next user of the file.
    ~TQUVPendingWork();
    TQUVPendingWork(const TQUVPendingWork&) = delete;
    TQUVPendingWork& operator=(const TQUVPendingWork&) = delete;

    // The table to build, not made yet.
    const std::string& ScratchName() const { return scratch_; }
    // The scratch table is whole: from now on the work is finished rather
    // than undone.
    void SetCopied();
    // The scratch table takes the target's name (the target dropped first
    // when it is replaced) and the mark goes. On failure the work stays
    // marked as it got.
    void Publish();
    // The scratch table goes, and the mark. Nothing left undone raises.
    void Abandon();

private:
    TQUVDatabase& database_;
    std::string target_;
    std::string scratch_;
    bool replace_;
    bool copied_ = false;
    bool done_ = false;
    std::int32_t token_ = 0;
    std::unique_ptr<TQUVLiveLock> lock_;
};

// Settles in the open `database` the marked work whose process is gone (see
// above) and drops the mark table once it is empty: the names of the tables
// that went (dropped, or renamed to their target). Raises what the settling
// raises; what was not settled stays marked.
std::vector<std::string> QUVSettlePendingWork(TQUVDatabase& database);

// Whether the open database holds marked work, live or not.
bool QUVHasPendingWork(TQUVDatabase& database);

// Whether `database` is connected to a database file (not "MEMORY" or "TEMP").
bool QUVIsDiskDatabase(const TQUVDatabase* database);
