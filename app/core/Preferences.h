// The current business's preferences in "preferences.ini" of the data
// folder: a section named after the business (as stored) with the keys
// Folder, UseOutlook, AppTime and Warn.
#pragma once

#include <QString>

class TAppContext;

// Reads the current business's section into the context: the documents
// folder (made when the section names none), the reminder settings and the
// appointment time ("09:00:00 AM" when missing or unreadable).
void LoadPreferences(TAppContext& context);

// The default documents folder, the user's documents folder + "/My
// Tessaline files": made and written as the business's Folder when it does
// not exist, and the context's DocumentsFolder in any case.
void CreateDocumentsFolder(TAppContext& context);

// Why a folder typed for the saved PDF files cannot be taken ('The folder
// "<typed>" does not exist.' when it names no folder), or empty when it can.
QString DocumentsFolderError(const QString& folder);

// Writes the context's documents folder, reminder settings and appointment
// time (in the long time format) into the current business's section.
// ui::EIniFileError when the file cannot be written.
void SavePreferences(const TAppContext& context);

// The width the user gave the main window's document tree, kept for the
// next start in "window.ini" of the data folder (section Main, key
// TreeWidth); 0 when none is kept or the file cannot be read.
int LoadTreeWidth(const TAppContext& context);
// Keeps it; a file that cannot be written keeps the width it held.
void SaveTreeWidth(const TAppContext& context, int width);
