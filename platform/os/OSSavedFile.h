// Files the user asks the program to write (a backup, an export of
// documents, a PDF, a CSV file) are his own, whatever he finds at the name
// he chose. The new file is made beside the name (without a name where the
// file system can, else exclusively under a fresh name, never through a
// link), given this user's rights alone (0600; in a folder a group shares,
// read and write for its group too: SharedFolderMode), flushed, and only
// then renamed over the name. What was at the name, a symbolic link
// included, is replaced as a name: a link is never followed, what it leads
// to is never touched, and the new file never takes another user's owner or
// mode.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "OSFile.h"
#include "RtlExcept.h"

namespace os {

// A save refused before anything was made; the message says why and what
// the user may do, in his words, without a full stop.
class ESaveRefused : public rtl::Exception {
public:
    using Exception::Exception;
};

// A user's name, or "the user with number <n>" where the system names none.
std::string UserName(uid_t user);

// Raises ESaveRefused where this user could not replace what is at `name`
// (a link there not followed): another user's, in a folder that lets only
// the owner of a name replace it (the sticky bit, as a folder open to all
// has), this user being neither the folder's owner nor the superuser. The
// words: "the file of that name in <folder> is <owner>'s, and only <owner>
// may replace it there: choose another name, or ask <owner> to remove it".
void CheckMayReplace(const std::string& name);

// The permission bits of a file the user saves at `name`:
// SharedFolderMode(name, 0600).
unsigned SavedFileMode(const std::string& name);

// Gives `file` the permission bits `mode`; a file system without
// permissions (one that shows every file with the owner's read and write)
// is left as it is. rtl::EOSError when the bits cannot be given.
void GiveMode(const TFile& file, unsigned mode);

// Gives `file`, to be put at `name`, SavedFileMode (GiveMode).
void GiveSavedFileMode(const TFile& file, const std::string& name);

// A new file without a name in the folder of `name`, to be given a name
// later (GiveName); not open where the file system makes none. Its
// permission bits are none until given.
TFile UnnamedFileBeside(const std::string& name);

// Gives the file without a name its name `name`; 0, or the errno (EEXIST:
// another file has it).
int GiveName(const TFile& file, const std::string& name);

// "<name>.<random digits>.part": a fresh name beside `name` for the new
// file that is to take its place.
std::string NameBeside(const std::string& name);

// Gives the file without a name a fresh name beside `name` (NameBeside),
// drawn again while the one drawn is taken; that name. rtl::EOSError when
// none can be given.
std::string GiveNameBeside(const TFile& file, const std::string& name);

// A file the user saves at `name`, as above. Nothing is at the name until
// Save; a file not saved leaves nothing behind (where the file system makes
// no file without a name, a process that dies before Save leaves
// "<name>.<n>.part").
class TSavedFile {
public:
    // CheckMayReplace, then the new file. rtl::EOSError when it cannot be made.
    explicit TSavedFile(std::string name);
    // Removes the new file unless it was saved.
    ~TSavedFile();
    TSavedFile(const TSavedFile&) = delete;
    TSavedFile& operator=(const TSavedFile&) = delete;

    // The new file, to write the bytes into.
    const TFile& File() const { return file_; }
    // Gives the new file SavedFileMode, flushes it and renames it over the
    // name; the folder is flushed too. rtl::EOSError on failure, the name
    // then left as it was.
    void Save();

private:
    std::string name_;
    // The new file's name while it has one.
    std::string beside_;
    TFile file_;
};

// Saves `bytes` at `name` through TSavedFile.
void SaveFile(const std::string& name, std::string_view bytes);

} // namespace os
