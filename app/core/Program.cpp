/*
 * Defines the shared name constants that other code reads through Program.h.
 */
#include "Program.h"

const char* const ProgramName = "Tessaline";
const char* const DatabaseFileName = "DBTessaline.QUV";
const char* const SettingsFileName = "tessaline.ini";
