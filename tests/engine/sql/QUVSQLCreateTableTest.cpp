// CREATE TABLE: column types, options, defaults, keys and the program's own tables.
#include "Format.h"
#include "StatementSupport.h"

namespace {

class SQLCreateTable : public TStatementFixture {};

TEST_F(SQLCreateTable, TheProgramsTablesGetTheirExactDefinitions) {
    struct TCase {
        const char* Sql;
        const char* Table;
        const char* Fields;
    };
    const TCase cases[] = {
        {"CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName "
         "CHAR(255), UserDocsText FORMATTEDMEMO);",
         "Export",
         "UserDocsID AUTOINC; UserDocsABN CHAR(14); UserDocsNumber INTEGER; UserDocsName CHAR(255); UserDocsText "
         "FORMATTEDMEMO"},
        {"CREATE TABLE Industries (IndustryID AUTOINC, IndustryABN VARCHAR(14), IndustryName VARCHAR(30), "
         "IndustryVersion VARCHAR(20),  IndustryLogo GRAPHIC, IndustryType VARCHAR(1));",
         "Industries",
         "IndustryID AUTOINC; IndustryABN STRING(14); IndustryName STRING(30); IndustryVersion STRING(20); "
         "IndustryLogo GRAPHIC; IndustryType STRING(1)"},
        {"CREATE TABLE IndustryMasterDocs (IndMasterDocsID AUTOINC, IndMasterDocsABN VARCHAR(14) , "
         "IndMasterDocsPackID INTEGER, IndMasterDocsSubCategoryID INTEGER, IndMasterDocsSubCategoryID2 INTEGER,  "
         "IndMasterDocsNumber INTEGER,  IndMasterDocsType CHAR(1), IndMasterDocsName CHAR(255),  IndMasterDocsText "
         "FORMATTEDMEMO BLOBBlockSize 524288 BLOBCompressionAlgorithm BZIP BLOBCompressionMode 1, "
         "IndMasterDocsSavePDF LOGICAL );",
         "IndustryMasterDocs",
         "IndMasterDocsID AUTOINC; IndMasterDocsABN STRING(14); IndMasterDocsPackID INTEGER; "
         "IndMasterDocsSubCategoryID INTEGER; IndMasterDocsSubCategoryID2 INTEGER; IndMasterDocsNumber INTEGER; "
         "IndMasterDocsType CHAR(1); IndMasterDocsName CHAR(255); IndMasterDocsText FORMATTEDMEMO BLOB 524288/2/1; "
         "IndMasterDocsSavePDF LOGICAL"},
        {"CREATE TABLE IndustryInfoDocs (IndInfoDocsID AUTOINC, IndInfoDocsABN VARCHAR(14), IndInfoDocsPackID "
         "INTEGER , IndInfoDocsNumber INTEGER, IndInfoDocsType CHAR(1),  IndInfoDocsName CHAR(255), IndInfoDocsText "
         "FORMATTEDMEMO BLOBBlockSize 102400 BLOBCompressionAlgorithm BZIP BLOBCompressionMode 1);",
         "IndustryInfoDocs",
         "IndInfoDocsID AUTOINC; IndInfoDocsABN STRING(14); IndInfoDocsPackID INTEGER; IndInfoDocsNumber INTEGER; "
         "IndInfoDocsType CHAR(1); IndInfoDocsName CHAR(255); IndInfoDocsText FORMATTEDMEMO BLOB 102400/2/1"},
        {"CREATE TABLE Links (LinkID AUTOINC, LinkABN VARCHAR(14), LinkPackID INTEGER, LinkDescription VARCHAR(50), "
         "LinkURL VARCHAR(150));",
         "Links", "LinkID AUTOINC; LinkABN STRING(14); LinkPackID INTEGER; LinkDescription STRING(50); LinkURL STRING(150)"},
        {"CREATE TABLE Libraries (LibID AUTOINC, LibABN VARCHAR(14), LibPackID INTEGER, LibSubCategoryID INTEGER,  "
         "LibSubCategoriID2 INTEGER, LibDocNumber INTEGER, LibDocLibName VARCHAR(255), LibDocName VARCHAR(255), "
         "LibDocText FORMATTEDMEMO BLOBBlockSize 524288 BLOBCompressionAlgorithm BZIP BLOBCompressionMode 1);",
         "Libraries",
         "LibID AUTOINC; LibABN STRING(14); LibPackID INTEGER; LibSubCategoryID INTEGER; LibSubCategoriID2 INTEGER; "
         "LibDocNumber INTEGER; LibDocLibName STRING(255); LibDocName STRING(255); LibDocText FORMATTEDMEMO BLOB "
         "524288/2/1"},
        {"CREATE TABLE StaffAdditional (StaffID INTEGER, StaffHomeStreet CHAR(150), StaffHomeCity CHAR(50), St"
         "affHomeState CHAR(50), StaffHomePostcode CHAR(15), StaffHomeCountry CHAR(50), StaffPostalStreet CHAR"
         "(150), StaffPostalCity CHAR(50), StaffPostalState CHAR(50), StaffPostalPostcode CHAR(15), StaffPosta"
         "lCountry CHAR(50), StaffPhoneHome CHAR(150), StaffPhoneMobile CHAR(150), StaffPhoneBussiness CHAR(15"
         "0), StaffEmail CHAR(150), StaffEmergencyContact1Name CHAR(50), StaffEmergencyContact1Relationship CH"
         "AR(50), StaffEmergencyContact1Phone CHAR(150), StaffEmergencyContact1Email CHAR(150), StaffEmergency"
         "Contact2Name CHAR(50), StaffEmergencyContact2Relationship CHAR(50), StaffEmergencyContact2Phone CHAR"
         "(150), StaffEmergencyContact2Email CHAR(150), StaffBankName CHAR(50), StaffBankBSB CHAR(50), StaffBa"
         "nkAccountName CHAR(50), StaffBankAccountNumber CHAR(50), StaffEmployeeTaxFileNumber CHAR(20), StaffS"
         "uperAccount CHAR(30), StaffSuperNumber CHAR(30), StaffSuperFund CHAR(50), StaffSuperFundContactNumbe"
         "r CHAR(50))",
         "StaffAdditional",
         "StaffID INTEGER; StaffHomeStreet CHAR(150); StaffHomeCity CHAR(50); StaffHomeState CHAR(50); StaffHo"
         "mePostcode CHAR(15); StaffHomeCountry CHAR(50); StaffPostalStreet CHAR(150); StaffPostalCity CHAR(50"
         "); StaffPostalState CHAR(50); StaffPostalPostcode CHAR(15); StaffPostalCountry CHAR(50); StaffPhoneH"
         "ome CHAR(150); StaffPhoneMobile CHAR(150); StaffPhoneBussiness CHAR(150); StaffEmail CHAR(150); Staf"
         "fEmergencyContact1Name CHAR(50); StaffEmergencyContact1Relationship CHAR(50); StaffEmergencyContact1"
         "Phone CHAR(150); StaffEmergencyContact1Email CHAR(150); StaffEmergencyContact2Name CHAR(50); StaffEm"
         "ergencyContact2Relationship CHAR(50); StaffEmergencyContact2Phone CHAR(150); StaffEmergencyContact2E"
         "mail CHAR(150); StaffBankName CHAR(50); StaffBankBSB CHAR(50); StaffBankAccountName CHAR(50); StaffB"
         "ankAccountNumber CHAR(50); StaffEmployeeTaxFileNumber CHAR(20); StaffSuperAccount CHAR(30); StaffSup"
         "erNumber CHAR(30); StaffSuperFund CHAR(50); StaffSuperFundContactNumber CHAR(50)"},
        {"CREATE TABLE CustomReminders (CustomRemID AUTOINC, CustomRemStaffID INTEGER, CustomRemItem VARCHAR(200), "
         "CustomRemCriticalDate DATE, CustomRemReminderDate DATE, CustomRemArchiveDate DATE, CustomRemSent "
         "VARCHAR(50), CustomRemNotes MEMO);",
         "CustomReminders",
         "CustomRemID AUTOINC; CustomRemStaffID INTEGER; CustomRemItem STRING(200); CustomRemCriticalDate DATE; "
         "CustomRemReminderDate DATE; CustomRemArchiveDate DATE; CustomRemSent STRING(50); CustomRemNotes MEMO"},
        {"CREATE TABLE StaffDocuments (StaffID INTEGER, StaffDocID AUTOINC, StaffDocName VARCHAR(512), StaffDocFile "
         "VARCHAR(1024) );",
         "StaffDocuments",
         "StaffID INTEGER; StaffDocID AUTOINC; StaffDocName STRING(512); StaffDocFile STRING(1024)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table);
        Exec(c.Sql);
        EXPECT_EQ(c.Fields, FieldsText(c.Table));
        EXPECT_EQ("", IndexesText(c.Table));
        EXPECT_EQ(30247, ErrorCode(c.Sql)) << "a second run is refused";
        EXPECT_EQ("Cannot create table. Table '" + std::string(c.Table) + "' already exists - Native error: 30247",
                  LastError);
        const std::string again = std::string(c.Sql).replace(0, 12, "CREATE TABLE IF NOT EXISTS");
        EXPECT_EQ(0, ErrorCode(again));
        EXPECT_EQ(c.Fields, FieldsText(c.Table));
    }
}

TEST_F(SQLCreateTable, ColumnOptionsAutoincSettingsAndDefaults) {
    Exec("CREATE TABLE t (id AUTOINC(INTEGER, INCREMENT 2, STARTVALUE 10), n STRING(30) NOT NULL DEFAULT 'x', "
         "q VARCHAR(20) DEFAULT 'say \"hi\"', d DATE DEFAULT NOW, k INTEGER DEFAULT 2 * 3 MINVALUE 1 MAXVALUE 99, "
         "w SMALLINT NULL DEFAULT NULL, big AUTOINC(LARGEINT MINVALUE 5 MAXVALUE 500 CYCLED), "
         "b BLOB BLOBBlockSize 4096 BLOBCompressionAlgorithm ZLIB BLOBCompressionMode 6)");
    EXPECT_EQ("id AUTOINC STEP 2 FROM 10; n STRING(30) NOT NULL DEFAULT \"x\"; q STRING(20) DEFAULT \"say "
              "\"\"hi\"\"\"; d DATE DEFAULT NOW; k INTEGER DEFAULT 6 MIN 1 MAX 99; w SMALLINT; big AUTOINCLARGEINT "
              "RANGE 5..500 CYCLED; b BLOB BLOB 4096/1/6",
              FieldsText("t"));

    // New rows take the defaults, the quoted one with its inner quotes; the
    // counter starts after its initial value.
    Exec("INSERT INTO t (w) VALUES (1)");
    EXPECT_EQ((std::vector<std::string>{"12|x|say \"hi\"|6|1"}), Select("SELECT id, n, q, k, w FROM t"));
    EXPECT_EQ(1, std::stoi(Select("SELECT COUNT(*) FROM t WHERE d IS NOT NULL")[0]));
    EXPECT_NE(0, ErrorCode("INSERT INTO t (k) VALUES (100)")) << "above MAXVALUE";
    EXPECT_NE(0, ErrorCode("INSERT INTO t (n) VALUES (NULL)")) << "NOT NULL";
    EXPECT_EQ(1u, Select("SELECT * FROM t").size());
}

TEST_F(SQLCreateTable, KeysGetGeneratedOrGivenNames) {
    Exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER UNIQUE, c VARCHAR(10), d VARCHAR(10), "
         "INDEX ix (c DESC, d NOCASE), INDEX (c, d), UNIQUE INDEX (d ASC CASE))");
    EXPECT_EQ("C_PK$a(a) primary; C_Unique$b(b) unique; ix(c;d) desc=c nocase=d; i$c$d(c;d); "
              "C_Unique$d(d) unique",
              IndexesText("t"));
    Exec("CREATE TABLE u (a INTEGER, b INTEGER, PRIMARY KEY pk (b, a))");
    EXPECT_EQ("pk(b;a) primary", IndexesText("u"));
    Exec("CREATE TABLE v (a INTEGER, b INTEGER, PRIMARY KEY (a, b))");
    EXPECT_EQ("C_PK$a$b(a;b) primary", IndexesText("v"));
}

TEST_F(SQLCreateTable, RefusedDefinitionsCreateNothing) {
    struct TCase {
        const char* Sql;
        std::int32_t Code;
        const char* Message;
    };
    const TCase cases[] = {
        {"CREATE TABLE t (a CHAR)", 30233, "'(' symbol expected, but ')' found at line 1, column 23"},
        {"CREATE TABLE t (a INTEGER) x", 30246, "Unexpected token 'x' found at line 1, column 28"},
        {"CREATE TABLE t (a INTEGER NOT FOO)", 30237,
         "'NULL' expected (for NOT NULL), but 'FOO' found at line 1, column 31"},
        {"CREATE TABLE t (a INTEGER NOT DEFAULT)", 2011,
         "'NULL' expected (for NOT NULL), but 'DEFAULT' found at line 1, column 31"},
        {"CREATE TABLE t (a NUMBERS)", 30232, "Unknown field type 'NUMBERS' at line 1, column 19"},
        {"CREATE TABLE t (a AUTOINC(TEXT))", 30295, "Unsupported Autoinc DataType (TEXT) found at line 1, column 27"},
        {"CREATE TABLE t (a AUTOINC(INCREMENT x))", 30292, "Integer expected, but 'x' found at line 1, column 37"},
        {"CREATE TABLE t (a AUTOINC(INCREMENT 99999999999999999999))", 30291,
         "Integer expected, but '99999999999999999999' found at line 1, column 37"},
        {"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", 30299, "default value for column 'a' declared twice"},
        {"CREATE TABLE t a INTEGER", 30226, "Token '(' expected, but 'INTEGER' found at line 1, column 18"},
        {"CREATE TABLE t (a INTEGER, b INTEGER, UNIQUE KEY (a))", 30268,
         "'INDEX' keyword expected, but 'KEY' found at line 1, column 46"},
        {"CREATE TABLE IF EXISTS t (a INTEGER)", 30486,
         "Token 'NOT' expected, but 'EXISTS' found at line 1, column 17"},
        {"CREATE TABLE", 30249, "Blank SQL command"},
        {"CREATE TABLE 'other.quv'.t (a INTEGER)", 30550,
         "Cannot open database file 'other.quv' named in SQL text: database files are not allowed for this query"},
        {"CREATE TABLE t (a INTEGER, INDEX ix (b))", 30248, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(c.Code, ErrorCode(c.Sql));
        if (*c.Message) {
            EXPECT_EQ(std::string(c.Message) + " - Native error: " + rtl::Format("%5d", {c.Code}), LastError);
        }
        EXPECT_FALSE(TableExists("t"));
    }
}

TEST_F(SQLCreateTable, InMemoryTablesAndEveryType) {
    Exec("CREATE TABLE MEMORY ORDERED (SubCategoriesName VARCHAR(50), MasterDocsName VARCHAR(255), "
         "SubCategoriesID INTEGER, MasterDocsNumber INTEGER)");
    EXPECT_TRUE(MemoryTableExists("ORDERED"));
    EXPECT_FALSE(TableExists("ORDERED"));

    Exec("CREATE TABLE types (a CHAR(3), b VARCHAR(4), c WIDECHAR(5), d WIDESTRING(6), e SHORTINT, f SMALLINT, "
         "g INTEGER, h LARGEINT, i BYTE, j WORD, k CARDINAL, l AUTOINCSMALLINT, m SINGLE, n FLOAT, o EXTENDED, "
         "p LOGICAL, q CURRENCY, r DATE, s TIME, t DATETIME, u TIMESTAMP, v BYTES(7), w VARBYTES(8), x BLOB, "
         "y GRAPHIC, z MEMO, aa WIDEMEMO, ab GUID)");
    EXPECT_EQ("a CHAR(3); b STRING(4); c WIDECHAR(5); d WIDESTRING(6); e SHORTINT; f SMALLINT; g INTEGER; "
              "h LARGEINT; i BYTE; j WORD; k CARDINAL; l AUTOINCSMALLINT; m SINGLE; n FLOAT; o EXTENDED; p LOGICAL; "
              "q CURRENCY; r DATE; s TIME; t DATETIME; u TIMESTAMP; v BYTES(7); w VARBYTES(8); x BLOB; y GRAPHIC; "
              "z MEMO; aa WIDEMEMO; ab GUID",
              FieldsText("types"));
}

} // namespace
