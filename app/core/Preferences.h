// The current business's preferences in "preferences.ini" of the data
// folder: a section named after the business (as stored) with the keys
// Folder, UseOutlook, AppTime and Warn.
#pragma once

class TAppContext;

// Reads the current business's section into the context: the documents
// folder (made when the section names none), the reminder settings and the
// appointment time ("09:00:00 AM" when missing or unreadable).
void LoadPreferences(TAppContext& context);

// The default documents folder, the user's documents folder + "/My
// Tessaline files": made and written as the business's Folder when it does
// not exist, and the context's DocumentsFolder in any case.
void CreateDocumentsFolder(TAppContext& context);

// Writes the context's documents folder, reminder settings and appointment
// time (in the long time format) into the current business's section.
// ui::EIniFileError when the file cannot be written.
void SavePreferences(const TAppContext& context);
