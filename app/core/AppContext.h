// The program-wide values: set during start-up and by the windows, read
// everywhere. One object, made by the composition root and handed by
// reference to the data module and every window.
#pragma once

#include <QString>

#include <map>
#include <string>

class TAppContext {
public:
    // "Brindlemoor Tessaline": captions of the main window, the about item.
    std::string AppTitle;
    // "Brindlemoor".
    std::string BrandName;
    // The current business as stored in Companies (Windows-1252 text): its
    // name (captions, the merge field "BUSINESSNAME", the section of
    // "preferences.ini") and its ABN (every company-scoped query, compared
    // as text, blanks included; "0" is the sample business).
    std::string BusinessName;
    std::string BusinessABN;
    // The first-run marker was found at start-up.
    bool FirstRun = false;
    // The data folder, ending with "/": every file the program keeps beside
    // its database is found here.
    QString ProgramFolder;
    // The user's documents folder, in which the default documents folder is
    // made ("My Tessaline files").
    QString PersonalFolder;
    // The initial folder of the PDF, backup and export dialogs.
    QString DocumentsFolder;
    // Reminder preferences of the current business.
    bool UseOutlook = false;
    bool WarnOutlook = false;
    // The time of day of reminder appointments (a TDateTime's time part).
    double AppointmentTime = 0;
    // Set by the printing window's Cancel; cleared by whoever starts a print run.
    bool PrintCancelled = false;
    // Whether the document editor offers PDF output for the document it holds.
    bool EditorSavePDF = false;
    // The editor was opened from the main window's tree.
    bool EditingFromTree = false;
    // A start-up dialog was cancelled or the program is ending.
    bool Terminating = false;
    // The values the staff reports print: "BUSINESSNAME" and "ABN".
    std::map<std::string, std::string> ReportVariables;

    // The full name of a file in the data folder.
    QString DataFile(const QString& name) const { return ProgramFolder + name; }
};
