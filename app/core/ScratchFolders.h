// Folders of their own beside the main database for work on whole files:
// a restore checks and upgrades its copy of the backup there and builds the
// file that takes the database's place, an export builds its file there.
// Each is on record before it is made ("<database>.<token>.scratch",
// WorkRecords.h, naming the folder and a token of its own), and carries
// that token in its name and in a marker file in it, so that what a process
// that died left goes at the next start of whichever user may remove it,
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
    // Makes "<prefix><token>" beside `database`, on record first; in a
    // folder a group shares it is the group's, and the superuser's is the
    // database owner's (as a journal is). Raises what the disk raises
    // (nothing is left then).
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

// Removes the folders on record of work that did not end (its process
// died), each with what it holds, then their records: a folder goes only
// when it is the very one the work made, as the token on record in its name
// and its marker show (or, on a record of an older version, its mark), or,
// killed before it was marked, while empty; and only on a record of this
// user's, the superuser's or the folder's owner's (TrustedRecord). A folder
// still on record of running work is left alone; one whose record proves
// nothing (a record of its name alone, written by hand) stays, and so does
// its record while it is there. Raises nothing: what cannot be removed stays
// on record for the next start.
void RemoveLeftoverScratchFolders(const std::string& database) noexcept;

// Copies `source` over `target` as QUVCopyDatabaseFile does (`kind`), the
// new file beside the target on record beside `database`
// ("<database>.<token>.copying"): its name, which carries a token, and that
// token before it is made, the token then kept at the new file's end until
// the file is whole, and, once made and before it takes that name (where
// the file system makes a file without a name first), its mark (MadeMark);
// a name another file took is off record before the next is tried. So what
// a copy whose process died left in the chosen folder goes at the next
// start, and nothing else. A user who may not write beside the database
// (one who may only read it) copies without a record: the new file then has
// no name until it is whole, where the file system allows. False when
// `progress` stopped it. The record goes once the copy ended, well or not.
bool CopyOnRecord(const std::string& database, const std::string& source, const std::string& target,
                  const TQUVCopyProgress& progress, TQUVCopyTarget kind);

// Removes the new files of copies on record whose process died, then
// their records; a record of a copy still running is left alone. A file
// goes only when it is the very file the copy made: a regular file of one
// link that ends with the token on record, or is empty under a name that
// carries it (where the file system makes no file without a name, a copy
// killed before it wrote a byte leaves that), or, where the file system
// gives a birth time, has the mark on record, on a record of this user's, the
// superuser's or the file's owner's (TrustedRecord). Nothing else goes: a
// file under a name that another file had taken, one put in its place
// since (at the same inode too), or one a record without that proof names
// (a record of an older version, which held the device and inode alone, or
// one written by hand); such a record stays while the file it names is
// there. Raises nothing: what cannot be removed stays on record for the
// next start.
void RemoveLeftoverPartFiles(const std::string& database) noexcept;
