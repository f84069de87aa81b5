// The program's database as the acceptance tests build it: every table
// through CREATE TABLE text, the rows through INSERT statements whose values
// are parameters, and the start-up upgrade run as the main window runs it
// (test first, then CREATE or ALTER).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DateTime.h"
#include "SQLSupport.h"

// The business the tests act for and the sample business.
inline const std::string AcmeABN = "11 111 111 111";
// The seed INSERTs for Industries and IndustryMasterDocs write both business numbers out as
// literals, so changing either constant means changing those texts too, or the packages belong to
// no business.
inline const std::string SampleABN = "0";

// A parameter value: Null, an integer, a text, a date (year, month, day) or a logical.
struct TParamValue {
    // Kind decides which one member Bind reads; the others keep their defaults and are ignored. A
    // default-made value is therefore a Null.
    enum class TKind { Null, Integer, Text, Date, Logical } Kind = TKind::Null;
    // Serves two kinds: the number itself for Integer, and 1 or 0 for Logical.
    std::int32_t Integer = 0;
    std::string Text;
    double Date = 0;

    // The four makers fill the struct by position (Kind, Integer, Text, Date), so reordering the
    // members or putting one between them means changing each maker.
    static TParamValue Int(std::int32_t v) { return {TKind::Integer, v, {}, 0}; }
    static TParamValue Str(std::string v) { return {TKind::Text, 0, std::move(v), 0}; }
    static TParamValue Day(int y, int m, int d) { return {TKind::Date, 0, {}, rtl::EncodeDate(y, m, d)}; }
    // The logical is kept as 1 or 0 but under its own kind, so that Bind hands it over with
    // SetAsBoolean instead of as a number.
    static TParamValue Bool(bool v) { return {TKind::Logical, v ? 1 : 0, {}, 0}; }
};
inline const TParamValue NullValue{};
using TParamList = std::vector<std::pair<std::string, TParamValue>>;

// The tables delivered with the database, in the layout of a file from
// before the last upgrades (Staff without StaffTerminationNotice,
// StaffAdditional without the super-fund columns).
inline const char* const DeliveredTables[] = {
    "CREATE TABLE Companies (CompaniesABN VARCHAR(14), CompaniesName VARCHAR(100), CompaniesSelected INTEGER, "
    "CompaniesPassword VARCHAR(100))",
    "CREATE TABLE SubCategories (SubCategoriesID INTEGER, SubCategoriesName VARCHAR(50), SubCategoriesCat CHAR(3))",
    "CREATE TABLE MasterDocs (MasterDocsID INTEGER, MasterDocsSubcategoryID INTEGER, MasterDocsSubCategoryID2 INTEGER, "
    "MasterDocsNumber INTEGER, MasterDocsType CHAR(1), MasterDocsName VARCHAR(255), MasterDocsText FORMATTEDMEMO, "
    "MasterDocsSavePDF LOGICAL)",
    "CREATE TABLE UserDocs (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName CHAR(255), "
    "UserDocsText FORMATTEDMEMO)",
    "CREATE TABLE InfoDocs (InfoDocsID INTEGER, InfoDocsNumber INTEGER, InfoDocsType CHAR(1), InfoDocsName VARCHAR(255), "
    "InfoDocsText FORMATTEDMEMO)",
    "CREATE TABLE Custom (CustomLogo GRAPHIC, CustomAbout GRAPHIC, CustomDemo BLOB, CustomBrindlemoorName VARCHAR(100), "
    "CustomBrindlemoorPhone VARCHAR(50))",
    "CREATE TABLE Install (InstallID INTEGER)",
    "CREATE TABLE Reminders (RemindersStaffID INTEGER, RemindersOutlookID VARCHAR(255), RemindersType CHAR(3))",
    "CREATE TABLE Staff (StaffID AUTOINC, StaffABN CHAR(14), StaffPayrollNumber CHAR(10), StaffSurname CHAR(50), "
    "StaffFirstName CHAR(50), StaffDateOfBirth DATE, StaffDepartment CHAR(50), StaffPositionTitle CHAR(50), "
    "StaffSource CHAR(25), StaffStartDate DATE, StaffRecruitmentDocs LOGICAL, StaffStatus CHAR(25), StaffSalary CHAR(6), "
    "StaffHourlyRate FLOAT, StaffSalaryRate FLOAT, StaffLeaveLoading LOGICAL, StaffAllowances LOGICAL, "
    "StaffSignedLOF LOGICAL, StaffActionFormCompleted LOGICAL, StaffCopyOfIDFiled LOGICAL, StaffSignedPD LOGICAL, "
    "StaffTaxDecReceived LOGICAL, StaffOCSigned LOGICAL, StaffProbationDateDue DATE, "
    "StaffProbationReviewCompleted LOGICAL, StaffPerformanceReviewMonthDue CHAR(10), "
    "StaffPerformanceReviewCompleted LOGICAL, StaffPerformanceReviewRating INTEGER, StaffMandatoryTraining1 CHAR(10), "
    "StaffMandatoryTraining1Completed LOGICAL, StaffMandatoryTraining2 CHAR(10), "
    "StaffMandatoryTraining2Completed LOGICAL, StaffTerminationDate DATE, StaffExitSurveyConducted LOGICAL, "
    "StaffWasControllable LOGICAL, StaffWouldReemploy LOGICAL, StaffDeleteDate DATE, StaffDeleteNote CHAR(255), "
    "StaffNotes MEMO, StaffLeaveEntitlementsDetail CHAR(255), StaffAllowancesDetail CHAR(255), "
    "StaffIncShiftPenalties CHAR(1), StaffIncLeaveLoading CHAR(1), StaffIncOvertime CHAR(1), "
    "StaffIncPublicHoliday CHAR(1), StaffIncSuperannuation CHAR(1))",
    "CREATE TABLE StaffAdditional (StaffID INTEGER, StaffHomeStreet CHAR(150), StaffHomeCity CHAR(50), "
    "StaffHomeState CHAR(50), StaffHomePostcode CHAR(15), StaffHomeCountry CHAR(50), StaffPostalStreet CHAR(150), "
    "StaffPostalCity CHAR(50), StaffPostalState CHAR(50), StaffPostalPostcode CHAR(15), StaffPostalCountry CHAR(50), "
    "StaffPhoneHome CHAR(150), StaffPhoneMobile CHAR(150), StaffPhoneBussiness CHAR(150), StaffEmail CHAR(150), "
    "StaffEmergencyContact1Name CHAR(50), StaffEmergencyContact1Relationship CHAR(50), "
    "StaffEmergencyContact1Phone CHAR(150), StaffEmergencyContact1Email CHAR(150), "
    "StaffEmergencyContact2Name CHAR(50), StaffEmergencyContact2Relationship CHAR(50), "
    "StaffEmergencyContact2Phone CHAR(150), StaffEmergencyContact2Email CHAR(150), StaffBankName CHAR(50), "
    "StaffBankBSB CHAR(50), StaffBankAccountName CHAR(50), StaffBankAccountNumber CHAR(50), "
    "StaffEmployeeTaxFileNumber CHAR(20), StaffSuperAccount CHAR(30), StaffSuperNumber CHAR(30))",
    // A package table the program creates with the first package.
    "CREATE TABLE IndustryMasterDocs (IndMasterDocsID AUTOINC, IndMasterDocsABN VARCHAR(14) , IndMasterDocsPackID "
    "INTEGER, IndMasterDocsSubCategoryID INTEGER, IndMasterDocsSubCategoryID2 INTEGER,  IndMasterDocsNumber INTEGER,  "
    "IndMasterDocsType CHAR(1), IndMasterDocsName CHAR(255),  IndMasterDocsText FORMATTEDMEMO BLOBBlockSize 524288 "
    "BLOBCompressionAlgorithm BZIP BLOBCompressionMode 1, IndMasterDocsSavePDF LOGICAL );",
    "CREATE TABLE Industries (IndustryID AUTOINC, IndustryABN VARCHAR(14), IndustryName VARCHAR(30), IndustryVersion "
    "VARCHAR(20),  IndustryLogo GRAPHIC, IndustryType VARCHAR(1));",
};

// The upgrade's statements, as the main window sends them.
inline const char* const CreateStaffAdditional =
    "CREATE TABLE StaffAdditional (StaffID INTEGER, StaffHomeStreet CHAR(150), StaffHomeCity CHAR(50), StaffHomeState "
    "CHAR(50), StaffHomePostcode CHAR(15), StaffHomeCountry CHAR(50), StaffPostalStreet CHAR(150), StaffPostalCity "
    "CHAR(50), StaffPostalState CHAR(50), StaffPostalPostcode CHAR(15), StaffPostalCountry CHAR(50), StaffPhoneHome "
    "CHAR(150), StaffPhoneMobile CHAR(150), StaffPhoneBussiness CHAR(150), StaffEmail CHAR(150), "
    "StaffEmergencyContact1Name CHAR(50), StaffEmergencyContact1Relationship CHAR(50), StaffEmergencyContact1Phone "
    "CHAR(150), StaffEmergencyContact1Email CHAR(150), StaffEmergencyContact2Name CHAR(50), "
    "StaffEmergencyContact2Relationship CHAR(50), StaffEmergencyContact2Phone CHAR(150), StaffEmergencyContact2Email "
    "CHAR(150), StaffBankName CHAR(50), StaffBankBSB CHAR(50), StaffBankAccountName CHAR(50), StaffBankAccountNumber "
    "CHAR(50), StaffEmployeeTaxFileNumber CHAR(20), StaffSuperAccount CHAR(30), StaffSuperNumber CHAR(30), "
    "StaffSuperFund CHAR(50), StaffSuperFundContactNumber CHAR(50))";
// Adds the two columns that end CreateStaffAdditional, with the same types. The two statements
// must stay in step, or an upgraded table and a newly created one would differ.
inline const char* const AlterStaffAdditional =
    "ALTER TABLE StaffAdditional ADD (StaffSuperFund CHAR(50), StaffSuperFundContactNumber CHAR(50) );";
// Sent only when the table is missing, and the fields of an existing one are not compared. A
// column added to this text alone would not reach a table that is already there.
inline const char* const CreateCustomReminders =
    "CREATE TABLE CustomReminders (CustomRemID AUTOINC, CustomRemStaffID INTEGER, CustomRemItem VARCHAR(200), "
    "CustomRemCriticalDate DATE, CustomRemReminderDate DATE, CustomRemArchiveDate DATE, CustomRemSent VARCHAR(50), "
    "CustomRemNotes MEMO);";
// StaffDocID is the column the engine numbers; StaffID is a plain integer that the inserting
// statement must supply.
inline const char* const CreateStaffDocuments =
    "CREATE TABLE StaffDocuments (StaffID INTEGER, StaffDocID AUTOINC, StaffDocName VARCHAR(512), StaffDocFile "
    "VARCHAR(1024) );";
// The column added here is the one Upgrade looks for, which is why a second run does not send the
// statement again.
inline const char* const AlterStaff = "ALTER TABLE Staff ADD (  StaffTerminationNotice VARCHAR(512) );";

// The fields of the in-memory table ORDERED, made by its table component at start-up.
inline const std::vector<TColumnSpec> OrderedColumns{{"SubCategoriesName", adtString, 50},
                                                     {"MasterDocsName", adtString, 255},
                                                     {"SubCategoriesID"},
                                                     {"MasterDocsNumber"}};

// Tests change data through Exec and read it through Open, Select or Column. Each call makes its
// own query, binds the values and then runs it, so no parameter value carries over from one call
// to the next.
class TApplicationFixture : public TSQLFixture {
protected:
    // The database as the program finds it at start-up: delivered tables,
    // seed rows, ORDERED in "MEMORY", then the upgrade.
    void SetUp() override {
        for (const char* statement : DeliveredTables) Exec(statement, {});
        // The rows go in before the upgrade, so both ALTER statements act on tables that already
        // hold data: five rows in Staff and one in StaffAdditional. Seeding afterwards would only
        // exercise ALTER on empty tables.
        Seed();
        MakeTable("MEMORY", "ORDERED", OrderedColumns, {});
        // From the delivered layout this sends four statements in order: ALTER StaffAdditional,
        // CREATE CustomReminders, CREATE StaffDocuments, ALTER Staff. A test that calls Upgrade
        // again on the unchanged database should get an empty list.
        Upgrade();
    }

    // The start-up upgrade: each step tests before it changes. The
    // statements it sent, in order.
    std::vector<std::string> Upgrade() {
        std::vector<std::string> sent;
        // The statement is recorded only after it has run; one that throws leaves Upgrade at once,
        // and the later steps are not tried.
        const auto send = [&](const char* statement) {
            Exec(statement, {});
            sent.emplace_back(statement);
        };
        // Existence is settled first because the field test opens a SELECT on the table, which
        // needs the table to be there.
        if (Db.TableExists("StaffAdditional")) {
            // StaffSuperFund stands for both fund columns, since a single ALTER adds them
            // together.
            if (!HasField("SELECT * FROM StaffAdditional", "StaffSuperFund")) send(AlterStaffAdditional);
        } else {
            // The created table already has the fund columns, so this branch needs no ALTER after
            // it.
            send(CreateStaffAdditional);
        }
        if (!Db.TableExists("CustomReminders")) send(CreateCustomReminders);
        if (!Db.TableExists("StaffDocuments")) send(CreateStaffDocuments);
        // Staff is one of the delivered tables, so only its field is tested and not its existence.
        if (!HasField("SELECT * FROM Staff", "StaffTerminationNotice")) send(AlterStaff);
        return sent;
    }

    // Runs the text for its effect with the parameters; the rows it changed.
    std::int32_t Exec(const std::string& sql, const TParamList& params) {
        std::unique_ptr<TQUVQuery> query = NewQuery(sql);
        // Binding comes after the text is set, because the parameters are looked up by the names
        // in that text, and before the run that uses their values.
        Bind(*query, params);
        query->ExecSQL();
        // The count is read while the query still exists; the query is destroyed on return.
        return query->RowsAffected();
    }

    // The open result of the text with the parameters.
    std::unique_ptr<TQUVQuery> Open(const std::string& sql, const TParamList& params = {}, bool live = false) {
        // With live set, NewQuery is asked for a live result; the default is false. The caller
        // owns the returned query, which is already open.
        std::unique_ptr<TQUVQuery> query = NewQuery(sql, live);
        Bind(*query, params);
        query->Open();
        return query;
    }

    std::vector<std::string> Select(const std::string& sql, const TParamList& params = {}) {
        // The temporary query lives until the end of this full expression, so Rows can read from
        // it, and only strings leave the method.
        return Rows(*Open(sql, params));
    }

    // One column of every row, as text.
    std::vector<std::string> Column(const std::string& sql, const std::string& field, const TParamList& params = {}) {
        std::unique_ptr<TQUVQuery> query = Open(sql, params);
        std::vector<std::string> values;
        // Values come in the order of the result, one for each row, duplicates included. An empty
        // result is at Eof straight after First and gives an empty list.
        for (query->First(); !query->Eof(); query->Next()) values.push_back(FieldText(query->FieldByName(field)));
        return values;
    }

    // Looks at the fields of the opened result and not at its rows, so a table without rows
    // answers just as well. The text must need no parameters, as none are passed on.
    bool HasField(const std::string& sql, const std::string& field) {
        std::unique_ptr<TQUVQuery> query = Open(sql);
        return query->FindField(field) != nullptr;
    }

private:
    // Each value goes through the setter of its kind. If a name is listed twice, the later value
    // replaces the earlier one; a parameter of the text that is not listed is not touched here.
    static void Bind(TQUVQuery& query, const TParamList& params) {
        for (const auto& [name, value] : params) {
            db::TParam& param = query.ParamByName(name);
            switch (value.Kind) {
            case TParamValue::TKind::Null:
                param.Clear();
                // Clear gives no value, so the parameter is marked as bound by hand: a Null passed
                // on purpose counts as given. The mark is set after Clear so that clearing cannot
                // undo it.
                param.Bound = true;
                break;
            case TParamValue::TKind::Integer: param.SetAsInteger(value.Integer); break;
            case TParamValue::TKind::Text: param.SetAsString(value.Text); break;
            case TParamValue::TKind::Date: param.SetAsDate(value.Date); break;
            // Turns the stored 1 or 0 back into a logical.
            case TParamValue::TKind::Logical: param.SetAsBoolean(value.Integer != 0); break;
            }
        }
    }

    // The sample rows: two businesses, five staff of whom Acme has two
    // current, one terminated and one deleted, templates in two categories,
    // company documents and an industry package replacing template 101.
    void Seed() {
        // One text serves both companies; the names in each list must match the names after the
        // colons.
        const auto companies = "INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected, "
                               "CompaniesPassword) VALUES (:abn, :name, :selected, :password)";
        Exec(companies, {{"abn", TParamValue::Str(SampleABN)},
                         {"name", TParamValue::Str("Sample Business")},
                         {"selected", TParamValue::Int(0)},
                         {"password", NullValue}});
        // Acme is the selected business and has a password, while the sample business has neither,
        // so both cases of each column are present.
        Exec(companies, {{"abn", TParamValue::Str(AcmeABN)},
                         {"name", TParamValue::Str("Acme Pty Ltd")},
                         {"selected", TParamValue::Int(1)},
                         {"password", TParamValue::Str("pw")}});
        // The IDs are written out because SubCategoriesID is a plain INTEGER and the templates
        // below refer to it. Subcategories 3 and 20 get no template, which gives queries an empty
        // subcategory to meet.
        Exec("INSERT INTO SubCategories (SubCategoriesID, SubCategoriesName, SubCategoriesCat) VALUES "
             "(1, 'Recruitment Policies', 'REC'), (2, 'Interview Guides', 'REC'), (3, 'Checklists', 'REC'), "
             "(11, 'Policies', 'PER'), (20, 'Brindlemoor Partners', 'BRA')",
             {});
        // Template 101 alone has a second subcategory (1 and 2), 100 alone is marked for PDF, and
        // 150 alone has type 'I'. Number 135 is inserted after 140, so sorting by number gives a
        // different order from insertion.
        Exec("INSERT INTO MasterDocs (MasterDocsID, MasterDocsSubcategoryID, MasterDocsSubCategoryID2, "
             "MasterDocsNumber, MasterDocsType, MasterDocsName, MasterDocsText, MasterDocsSavePDF) VALUES "
             "(1, 1, NULL, 100, 'M', 'Recruitment Policy', 'rp', True), "
             "(2, 1, 2, 101, 'M', 'Job Advertisement', 'ja', False), "
             "(3, 2, NULL, 102, 'M', 'Interview Guide', 'ig', False), "
             "(4, 11, NULL, 130, 'M', 'Policy Shell', 'shell', False), "
             "(5, 11, NULL, 131, 'M', 'Policy Index', 'index', False), "
             "(6, 11, NULL, 140, 'M', 'Leave Policy', 'leave', False), "
             "(7, 11, NULL, 135, 'M', 'Dress Code Policy', 'dress', False), "
             "(8, 11, NULL, 150, 'I', 'Policy Notes', 'notes', False)",
             {});
        // UserDocsID is left out because it is AUTOINC and the engine numbers the rows.
        const auto userDocs = "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) "
                              "VALUES (:abn, :number, :name, :text)";
        // Abn is a reference, so it must name a string that outlives the array, as the two
        // constants do.
        const struct {
            const std::string& Abn;
            std::int32_t Number;
            const char* Name;
        } docs[] = {{AcmeABN, 130, "Smoking Policy"},
                    {AcmeABN, 140, "Our Leave Policy"},
                    {AcmeABN, 100, "Our Recruitment Policy"},
                    {AcmeABN, 999, "Loose Letter"},
                    {SampleABN, 135, "Sample Dress Code"}};
        // Numbers 130, 140 and 100 match templates, 999 matches none, and 135 belongs to the
        // sample business although its template exists. The text derives from the name: "Smoking
        // Policy" is stored with "text of Smoking Policy".
        for (const auto& doc : docs)
            Exec(userDocs, {{"abn", TParamValue::Str(doc.Abn)},
                            {"number", TParamValue::Int(doc.Number)},
                            {"name", TParamValue::Str(doc.Name)},
                            {"text", TParamValue::Str(std::string("text of ") + doc.Name)}});
        // The order of the rows matters: IndustryID is AUTOINC, so with numbering from 1
        // Hospitality is 1, HR Library 2 and Retail 3, and the package document below refers to
        // pack 1.
        Exec("INSERT INTO Industries (IndustryABN, IndustryName, IndustryVersion, IndustryType) VALUES "
             "('11 111 111 111', 'Hospitality', '1.0', '0'), ('11 111 111 111', 'HR Library', '2.1', '1'), "
             "('0', 'Retail', '1.0', '0')",
             {});
        // Carries number 101, the same as the template 'Job Advertisement', but for Acme's pack 1
        // and in subcategory 1 only, where the template also has subcategory 2.
        Exec("INSERT INTO IndustryMasterDocs (IndMasterDocsABN, IndMasterDocsPackID, IndMasterDocsSubCategoryID, "
             "IndMasterDocsSubCategoryID2, IndMasterDocsNumber, IndMasterDocsType, IndMasterDocsName, "
             "IndMasterDocsText, IndMasterDocsSavePDF) VALUES ('11 111 111 111', 1, 1, NULL, 101, 'M', "
             "'Industry Job Ad', 'ija', False)",
             {});
        // StaffID is left to the engine, and StaffSalary is the same literal for every row.
        // Columns not named here, such as StaffStatus, are given no value.
        const auto staff = "INSERT INTO Staff (StaffABN, StaffPayrollNumber, StaffSurname, StaffFirstName, "
                           "StaffDateOfBirth, StaffStartDate, StaffTerminationDate, StaffExitSurveyConducted, "
                           "StaffWasControllable, StaffWouldReemploy, StaffDeleteDate, StaffSalary) VALUES (:abn, "
                           ":payroll, :surname, :first, :birth, :start, :end, :survey, :controllable, :reemploy, "
                           ":deleted, 'Wage')";
        using V = TParamValue;
        // Each list names all eleven parameters, with Null spelled out. Smith (P001) is current,
        // Jones (P002) has an end date, Brown (P003) a delete date, and O'Annand (P004) is current
        // without a start date. Smith and Brown were both born in March, so a birthday query that
        // forgets deleted staff shows one too many. The apostrophe in O'Annand needs no doubling
        // because it travels as a parameter.
        const TParamList rows[] = {
            {{"abn", V::Str(AcmeABN)}, {"payroll", V::Str("P001")}, {"surname", V::Str("Smith")},
             {"first", V::Str("Ann")}, {"birth", V::Day(1990, 3, 5)}, {"start", V::Day(2020, 1, 15)},
             {"end", NullValue}, {"survey", NullValue}, {"controllable", NullValue}, {"reemploy", NullValue},
             {"deleted", NullValue}},
            {{"abn", V::Str(AcmeABN)}, {"payroll", V::Str("P002")}, {"surname", V::Str("Jones")},
             {"first", V::Str("Bob")}, {"birth", V::Day(1985, 12, 25)}, {"start", V::Day(2015, 6, 1)},
             {"end", V::Day(2024, 6, 30)}, {"survey", V::Bool(true)}, {"controllable", V::Bool(false)},
             {"reemploy", V::Bool(true)}, {"deleted", NullValue}},
            {{"abn", V::Str(AcmeABN)}, {"payroll", V::Str("P003")}, {"surname", V::Str("Brown")},
             {"first", V::Str("Cid")}, {"birth", V::Day(1992, 3, 17)}, {"start", V::Day(2021, 2, 1)},
             {"end", NullValue}, {"survey", NullValue}, {"controllable", NullValue}, {"reemploy", NullValue},
             {"deleted", V::Day(2024, 1, 1)}},
            {{"abn", V::Str(AcmeABN)}, {"payroll", V::Str("P004")}, {"surname", V::Str("O'Annand")},
             {"first", V::Str("Dee")}, {"birth", V::Day(1988, 11, 9)}, {"start", NullValue},
             {"end", NullValue}, {"survey", NullValue}, {"controllable", NullValue}, {"reemploy", NullValue},
             {"deleted", NullValue}},
            {{"abn", V::Str(SampleABN)}, {"payroll", V::Str("S001")}, {"surname", V::Str("Stone")},
             {"first", V::Str("Eve")}, {"birth", V::Day(1970, 7, 1)}, {"start", V::Day(2010, 7, 1)},
             {"end", NullValue}, {"survey", NullValue}, {"controllable", NullValue}, {"reemploy", NullValue},
             {"deleted", NullValue}},
        };
        // Inserting in array order fixes the AUTOINC numbers, so adding a row before Smith would
        // shift the IDs that later statements and tests count on.
        for (const TParamList& row : rows) Exec(staff, row);
        // StaffID 1 is Smith, the first row inserted when numbering starts at 1. The other four
        // staff have no additional row, so an inner join with this table drops them while an outer
        // join keeps them.
        Exec("INSERT INTO StaffAdditional (StaffID, StaffHomeCity) VALUES (1, 'Perth')", {});
    }
};
