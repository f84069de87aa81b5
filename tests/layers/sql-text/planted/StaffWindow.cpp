// A window that reads and writes its data itself: one SQL text of every kind
// the check knows, each on its own line.
#include <QString>

void Planted(const QString& table) {
    const QString read = QStringLiteral("SELECT StaffFirstName, StaffSurname FROM Staff WHERE StaffID = :id");
    const char* add = "INSERT INTO CustomReminders (ReminderText) VALUES (:text)";
    const char* change = "update Staff set StaffActive = 0 where StaffID = :id";
    const char* drop = "DELETE FROM CustomReminders";
    const char* create = R"(CREATE TABLE StaffDocuments (DocID AUTOINC, DocName VARCHAR(80)))";
    const char* alter = "ALTER TABLE Staff ADD (StaffTerminationNotice VARCHAR(512))";
    const char* remove = "DROP TABLE ImportDocs";
    const QString built = QStringLiteral("SELECT * ") + "FROM " + table;
    const char* joined = "SELECT CompaniesName "
                         "FROM Companies";
    (void)read, (void)add, (void)change, (void)drop, (void)create, (void)alter, (void)remove, (void)built,
        (void)joined;
}
