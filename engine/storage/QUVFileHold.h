// A database file held while it is replaced whole (a restore, a compaction,
// a repair): from the check that no other connection has it open until the
// new file is in its place, no other process opens it. Its opens wait for
// the hold to end (TQUVDatabaseFile::OpenFile) and then open the file that
// is there then, so none of them works on a file about to be replaced.
//
// The hold is a lock on a reserved byte of the file (os::TByteLocks::Hold)
// through a read-only handle of its own. The holding process's own opens of
// the file pass it: the rebuild that replaces the file opens it itself. A
// second hold of one file in one process joins the first, and a hold
// follows its file into the one that replaces it (ReplaceBy), so that one
// hold can last over several replacements (a compaction, then its repair).
#pragma once

#include <functional>
#include <memory>
#include <string>

class TQUVHeldFile;

class TQUVDatabaseFileHold {
public:
    // Holds `file`, or joins this process's hold of it. Nothing held
    // (Held() false) when another connection has the file open or holds
    // it; raises rtl::EOSError when the file cannot be opened or locked.
    explicit TQUVDatabaseFileHold(const std::string& file);
    ~TQUVDatabaseFileHold();
    TQUVDatabaseFileHold(const TQUVDatabaseFileHold&) = delete;
    TQUVDatabaseFileHold& operator=(const TQUVDatabaseFileHold&) = delete;

    bool Held() const { return held_ != nullptr; }

    // Puts `replacement` in the held file's place: holds it too, runs
    // `rename` (which renames it over the held file's name and raises when
    // it cannot), then lets go of the file replaced; every hold of this
    // process that held it holds the new file from then on. Not held:
    // `rename` alone. Raises rtl::EOSError (EBUSY) when another connection
    // has the replacement open; nothing is renamed then.
    void ReplaceBy(const std::string& replacement, const std::function<void()>& rename);

private:
    std::shared_ptr<TQUVHeldFile> held_;
};

// Whether this process holds the file open as `handle` (its own opens of a
// held file pass the hold).
bool QUVFileHeldHere(int handle);
