// The program's settings with their defaults, in one place. They are read
// from "tessaline.ini" in the data folder, section [Settings], when that file
// exists; the program never writes it. Every key is optional:
//   DatabasePassword     the password of the database, update, export and
//                        package files; the files the program is delivered
//                        with open with the default
//   MasterResetPassword  opens a database whose start-up password was
//                        forgotten; empty turns it off
//   SupportAddress       the address the engine's conversion error names
#pragma once

#include <QString>

#include <string>

#include "RtlExcept.h"

inline constexpr const char* DefaultDatabasePassword = "qUILTmarbleorchid";
inline constexpr const char* DefaultMasterResetPassword = "KQLumbo74";
inline constexpr const char* DefaultSupportAddress =
    "the support address (none is set: SupportAddress in tessaline.ini)";

struct TProgramSettings {
    std::string DatabasePassword = DefaultDatabasePassword;
    std::string MasterResetPassword = DefaultMasterResetPassword;
    std::string SupportAddress = DefaultSupportAddress;
};

// A settings file that cannot be read; the message names the file.
class ESettingsError : public rtl::Exception {
public:
    using Exception::Exception;
};

// The settings of `folder`'s "tessaline.ini", the defaults for what it does
// not set (all of them when there is no such file). ESettingsError when the
// file cannot be read, is too large or is not text.
TProgramSettings LoadProgramSettings(const QString& folder);
