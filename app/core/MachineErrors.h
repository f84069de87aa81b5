// Failures of the machine rather than of a file's contents: a disk that is
// full, a file or folder the user may not read or write, a device that failed.
// Work that meets one says so in the user's terms; a file refused for one of
// these is not damaged and may be tried again.
#pragma once

#include <exception>
#include <string>

enum class TMachineProblem {
    None,          // not the machine's: the contents, the program, the user
    DiskFull,      // ENOSPC, EDQUOT, EFBIG
    NoRights,      // EACCES, EPERM, EROFS
    DeviceFailed,  // EIO and the like
};

// The system error number behind `e`: an engine error's OSError, a system
// error's code, or the one the engine's file messages carry ("ErrorCode:28.")
// once wrapped into another error's text; 0 when there is none.
int SystemErrorOf(const std::exception& e);

TMachineProblem MachineProblemOf(int systemError);
TMachineProblem MachineProblemOf(const std::exception& e);

// "the disk that holds <folder> is full"
std::string DiskFullReason(const std::string& folder);
