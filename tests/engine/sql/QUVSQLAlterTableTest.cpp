// ALTER, RENAME, DROP and TRUNCATE TABLE, CREATE and DROP INDEX, and the
// program's schema upgrades.
#include "StatementSupport.h"

namespace {

class SQLAlterTable : public TStatementFixture {
protected:
    void MakeStaffTable() {
        Exec("CREATE TABLE Staff (StaffID AUTOINC, StaffABN VARCHAR(14), StaffSurname VARCHAR(30) NOT NULL, "
             "PRIMARY KEY (StaffID), INDEX (StaffSurname))");
        Exec("INSERT INTO Staff (StaffABN, StaffSurname) VALUES ('1', 'Smith'), ('1', 'Jones')");
    }
};

TEST_F(SQLAlterTable, TheProgramsUpgradesAddColumnsAndKeepRowsAndIndexes) {
    MakeStaffTable();
    const std::string addNotice = "ALTER TABLE Staff ADD (  StaffTerminationNotice VARCHAR(512) );";
    Exec(addNotice);
    EXPECT_EQ("StaffID AUTOINC; StaffABN STRING(14); StaffSurname STRING(30) NOT NULL; StaffTerminationNotice "
              "STRING(512)",
              FieldsText("Staff"));
    EXPECT_EQ("C_PK$StaffID(StaffID) primary; i$StaffSurname(StaffSurname)", IndexesText("Staff"));
    EXPECT_EQ((std::vector<std::string>{"1|1|Smith|NULL", "2|1|Jones|NULL"}),
              Select("SELECT * FROM Staff ORDER BY StaffID"));
    Exec("INSERT INTO Staff (StaffSurname) VALUES ('Brown')");
    EXPECT_EQ((std::vector<std::string>{"3"}), Select("SELECT StaffID FROM Staff WHERE StaffSurname = 'Brown'"))
        << "the counter goes on";

    // Run twice: the column exists.
    EXPECT_EQ(30265, ErrorCode(addNotice));
    EXPECT_NE(std::string::npos, LastError.find("Field by name 'StaffTerminationNotice' already exists")) << LastError;
    EXPECT_NE(std::string::npos, LastError.find("30351")) << LastError;
    EXPECT_EQ(0, ErrorCode("ALTER TABLE Staff ADD (IF NOT EXISTS StaffTerminationNotice VARCHAR(512))"));

    Exec("CREATE TABLE StaffAdditional (StaffID INTEGER, StaffHomeStreet CHAR(150), StaffBankName CHAR(50))");
    Exec("INSERT INTO StaffAdditional VALUES (1, 'High St', 'Bank')");
    Exec("ALTER TABLE StaffAdditional ADD (StaffSuperFund CHAR(50), StaffSuperFundContactNumber CHAR(50) );");
    EXPECT_EQ("StaffID INTEGER; StaffHomeStreet CHAR(150); StaffBankName CHAR(50); StaffSuperFund CHAR(50); "
              "StaffSuperFundContactNumber CHAR(50)",
              FieldsText("StaffAdditional"));
    EXPECT_EQ((std::vector<std::string>{"1|High St|Bank|NULL|NULL"}), Select("SELECT * FROM StaffAdditional"));
    EXPECT_EQ(30265, ErrorCode("ALTER TABLE StaffAdditional ADD (StaffSuperFund CHAR(50), "
                               "StaffSuperFundContactNumber CHAR(50) );"));
    EXPECT_EQ(5u, Select("SELECT * FROM StaffAdditional").size() + 4) << "the failed run changed nothing";
}

TEST_F(SQLAlterTable, DropModifyAndRename) {
    MakeStaffTable();
    Exec("ALTER TABLE Staff ADD (notes MEMO, pic GRAPHIC)");
    Exec("UPDATE Staff SET notes = 'long notes', pic = 'bytes' WHERE StaffID = 2");
    Exec("ALTER TABLE Staff ADD (a INTEGER, b VARCHAR(5) DEFAULT 'q', c INTEGER, INDEX ix (b))");
    EXPECT_EQ((std::vector<std::string>{"1|NULL|NULL", "2|long notes|bytes"}),
              Select("SELECT StaffID, notes, pic FROM Staff ORDER BY StaffID"))
        << "BLOB values move with their rows";
    Exec("ALTER TABLE Staff DROP (notes, pic)");
    EXPECT_EQ("C_PK$StaffID(StaffID) primary; i$StaffSurname(StaffSurname); ix(b)", IndexesText("Staff"));
    Exec("UPDATE Staff SET a = StaffID * 10, b = 'bb', c = 1");

    Exec("ALTER TABLE Staff DROP (a, c)");
    EXPECT_EQ("StaffID AUTOINC; StaffABN STRING(14); StaffSurname STRING(30) NOT NULL; b STRING(5) DEFAULT \"q\"",
              FieldsText("Staff"));
    Exec("ALTER TABLE Staff MODIFY (b VARCHAR(40))");
    EXPECT_EQ("StaffID AUTOINC; StaffABN STRING(14); StaffSurname STRING(30) NOT NULL; b STRING(40) DEFAULT \"q\"",
              FieldsText("Staff"))
        << "the attributes not written stay";
    Exec("ALTER TABLE Staff ADD (c INTEGER)");
    Exec("ALTER TABLE Staff DROP COLUMN c");
    Exec("ALTER TABLE Staff RENAME b TO bee");
    Exec("ALTER TABLE Staff RENAME COLUMN StaffABN TO ABN");
    EXPECT_EQ((std::vector<std::string>{"1|1|Smith|bb", "2|1|Jones|bb"}),
              Select("SELECT StaffID, ABN, StaffSurname, bee FROM Staff ORDER BY StaffID"));

    Exec("ALTER TABLE Staff RENAME TO People");
    Exec("RENAME TABLE People TO Persons");
    Exec("RENAME Persons TO Folk");
    EXPECT_FALSE(TableExists("Staff"));
    EXPECT_EQ(2u, Select("SELECT * FROM Folk").size());

    struct TCase {
        const char* Sql;
        std::int32_t Code;
        const char* Part;  // a text the message holds
    };
    const TCase cases[] = {
        {"ALTER TABLE Folk ADD c INTEGER", 30226, "Token '(' expected, but 'c' found"},
        {"ALTER TABLE Folk DROP a", 10408, "Field name expected, but expression '...' found"},
        {"ALTER TABLE Folk MODIFY (nothere INTEGER)", 30265, "Field 'nothere' not found - Native error: 30259"},
        {"ALTER TABLE Folk DROP (nothere)", 30265, "30349"},
        {"ALTER TABLE Folk DROP (StaffSurname)", 30265, "Restructure table error"},  // an index needs it
        {"ALTER TABLE Folk RENAME a b", 30352, "Token 'TO' expected, but 'b' found"},
        {"ALTER TABLE Folk SELECT", 30252, "ADD, DROP or MODIFY keyword expected, but 'SELECT' found"},
        {"ALTER TABLE Folk x y", 30253, "ADD, DROP or MODIFY keyword expected, but 'y' found"},
        {"ALTER TABLE", 30261, "Blank SQL command"},
        {"RENAME TABLE Folk Staff", 30355, "Token 'TO' expected"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(c.Code, ErrorCode(c.Sql));
        EXPECT_NE(std::string::npos, LastError.find(c.Part)) << LastError;
    }
    EXPECT_EQ(2u, Select("SELECT * FROM Folk").size());
}

TEST_F(SQLAlterTable, DropAndTruncate) {
    MakeStaffTable();
    EXPECT_EQ(0, ErrorCode("DROP TABLE Nothing")) << "a missing table is no error";
    EXPECT_EQ(0, ErrorCode("DROP TABLE IF EXISTS Nothing"));
    EXPECT_EQ(30485, ErrorCode("DROP TABLE IF Nothing"));
    EXPECT_EQ(30251, ErrorCode("DROP TABLE"));

    Exec("TRUNCATE Staff");
    EXPECT_TRUE(Select("SELECT * FROM Staff").empty());
    Exec("INSERT INTO Staff (StaffSurname) VALUES ('New')");
    Exec("TRUNCATE TABLE Staff");
    EXPECT_TRUE(Select("SELECT * FROM Staff").empty());
    EXPECT_EQ(30491, ErrorCode("TRUNCATE TABLE Nothing"));

    Exec("DROP TABLE Staff;");
    EXPECT_FALSE(TableExists("Staff"));
    Exec("CREATE TABLE MEMORY m (a INTEGER)");
    Exec("DROP TABLE MEMORY m");
    EXPECT_FALSE(MemoryTableExists("m"));
}

TEST_F(SQLAlterTable, IndexStatements) {
    MakeStaffTable();
    Exec("ALTER TABLE Staff ADD (StaffFirstName VARCHAR(20))");
    Exec("CREATE UNIQUE INDEX ixName ON Staff (StaffSurname NOCASE, StaffFirstName DESC)");
    Exec("CREATE INDEX ixABN ON Staff (StaffABN)");
    EXPECT_EQ("C_PK$StaffID(StaffID) primary; i$StaffSurname(StaffSurname); ixName(StaffSurname;StaffFirstName) "
              "desc=StaffFirstName nocase=StaffSurname unique; ixABN(StaffABN)",
              IndexesText("Staff"));
    EXPECT_NE(0, ErrorCode("INSERT INTO Staff (StaffSurname, StaffFirstName) VALUES ('SMITH', NULL)"))
        << "the unique index ignores case";
    Exec("DROP INDEX Staff.ixName");
    Exec("DROP INDEX Staff.ixABN");
    EXPECT_EQ("C_PK$StaffID(StaffID) primary; i$StaffSurname(StaffSurname)", IndexesText("Staff"));

    struct TCase {
        const char* Sql;
        std::int32_t Code;
        const char* Message;
    };
    const TCase cases[] = {
        {"DROP INDEX ix", 30498, "Table name expected, but 'ix' found at line 1, column 12"},
        {"CREATE INDEX ix ON Staff StaffABN", 30273, "'(' symbol expected, but 'StaffABN' found at line 1, column 26"},
        {"CREATE UNIQUE KEY ix ON Staff (StaffABN)", 30268, "'INDEX' keyword expected, but 'KEY' found at line 1, column 15"},
        {"CREATE INDEX ix Staff (StaffABN)", 30270, "'ON' keyword expected, but 'Staff' found at line 1, column 17"},
        {"CREATE INDEX ix ON Staff (StaffABN", 30059, "Missing symbol ')' at line 1, column 26"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(c.Code, ErrorCode(c.Sql));
        EXPECT_EQ(std::string(c.Message) + " - Native error: " + std::to_string(c.Code), LastError);
    }
}

} // namespace
