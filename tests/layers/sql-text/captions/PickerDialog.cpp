// A dialog whose texts use the words of SQL as English does. SELECT * FROM
// Staff in a comment is no text of the program.
#include <QString>

void Captions() {
    const QString pick = QStringLiteral("Select the Tessaline Documents file");
    const char* from = "Select a document from the list, then press OK.";
    const char* failed = "Create table '%s.%s' error: '%s'";
    const char* cannot = "Error importing table. Cannot create table due to error: %s";
    const char* ask = "Delete from this business?";
    const char* hint = "Update the staff details, then set the reminder.";
    const char quote = '"';
    const char* insert = "Insert into the letter";
    (void)pick, (void)from, (void)failed, (void)cannot, (void)ask, (void)hint, (void)quote, (void)insert;
}
