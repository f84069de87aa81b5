// Folders of their own beside the main database for work on whole files:
// a restore checks and upgrades its copy of the backup there and builds the
// file that takes the database's place, an export builds its file there.
// Each is on record before it is made ("<database>.<token>.scratch",
// WorkRecords.h, naming the folder), and marked on record once made
// (MadeMark), so that what a process that died left goes at the next start,
// nothing else does, and a folder of a restore still running in another
// instance of the program is left alone.
#pragma once

#include "QUVDatabaseCopy.h"
#include "WorkRecords.h"

#include <QString>

#include <optional>
#include <string>

class TScratchFolder {
public:
    // Makes "<prefix><token>" beside `database`, on record first; raises
    // what the disk raises (nothing is left then).
    TScratchFolder(const std::string& database, const QString& prefix);
    // Removes the folder with what it holds, then its record.
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    QString Path() const { return path_; }
    QString FilePath(const QString& name) const;

private:
    QString path_;
    std::optional<TWorkRecord> record_;
};

// Removes the folders on record of this user's work that did not end (its
// process died), each with what it holds, then their records: a folder
// goes only when it is this user's and the very one the work made, as its
// mark on record shows; one whose work died before marking it goes only
// while empty, this user's and born after its record. A folder still on
// record of running work, another user's record, and a folder a record of
// an older version names (without a mark) are left alone. Raises nothing:
// what cannot be removed stays on record for the next start.
void RemoveLeftoverScratchFolders(const std::string& database) noexcept;

// Copies `source` over `target` as QUVCopyDatabaseFile does (`kind`), the
// new file beside the target on record beside `database`
// ("<database>.<token>.copying"): its name before it is made, then, once
// made and before it takes that name (where the file system makes a file
// without a name first), its mark (MadeMark); a name another file took is
// off record before the next is tried. So what a copy whose process died
// left in the chosen folder goes at the next start, and nothing else. A
// user who may not write beside the database (one who may only read it)
// copies without a record: the new file then has no name until it is whole,
// where the file system allows. False when `progress` stopped it. The record
// goes once the copy ended, well or not.
bool CopyOnRecord(const std::string& database, const std::string& source, const std::string& target,
                  const TQUVCopyProgress& progress, TQUVCopyTarget kind);

// Removes the new files of this user's copies on record whose process
// died, then their records; a record of a copy still running, and another
// user's record, are left alone. A file goes only when it is the very file
// the copy made: this user's regular file of one link with the mark on
// record. Nothing else goes: a file under a name that another file had
// taken, one put in its place since (at the same inode too), another
// user's, or one a record without that mark names (a copy that died before
// its file was marked, a record of an older version, which held the device
// and inode alone, or one written by hand). Raises nothing: what cannot be
// removed stays on record for the next start.
void RemoveLeftoverPartFiles(const std::string& database) noexcept;
