// The program's own names.
#pragma once

// "Tessaline": the application's name, which names the per-user data folder.
extern const char* const ProgramName;
// "DBTessaline.QUV": the database file that holds all of an installation's data.
extern const char* const DatabaseFileName;
// "tessaline.ini": the program's settings in the data folder (ProgramSettings.h).
extern const char* const SettingsFileName;
