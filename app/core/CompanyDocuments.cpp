#include "CompanyDocuments.h"

#include "AppContext.h"
#include "DM1.h"
#include "SqlParams.h"
#include "DocumentsSql.h"
#include "UiMessages.h"
#include "UiText.h"
#include "WorkTransaction.h"

namespace {

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool CompanyDocumentExists(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryInsertForms,
                   "SELECT UserDocsID FROM UserDocs WHERE UserDocsName=:Name AND UserDocsABN=:ABN",
                   {TSqlParam::Text("Name", name), AbnParam(dm)});
    const bool found = !dm.qryInsertForms.Eof();
    dm.qryInsertForms.Close();
    return found;
}

void InsertCompanyDocument(TDMGeneral& dm, std::int32_t number, const std::string& name, const std::string& text)
{
    dm.ExecSQLText(dm.qryInsertForms,
                   "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) "
                   "VALUES (:ABN, :Number, :Name, :Text)",
                   {AbnParam(dm), TSqlParam::Integer("Number", number), TSqlParam::Text("Name", name),
                    TSqlParam::Memo("Text", text)});
}

// What the user is told when a document cannot be stored.
TWorkTexts DocumentTexts(const std::string& name)
{
    const std::string document = "The document " + name;
    return {document + " was not saved", document + " was saved", document + " may not have been saved in full",
            "save it again"};
}

// The business's document list read again after a document was stored.
void ReadDocumentListAgain(TDMGeneral& dm, const TWorkTexts& texts)
{
    AfterStoring(dm, texts, "the list of documents", [&] {
        dm.qryUserDocs.Close();
        OpenCompanyDocumentList(dm);
    });
}

// The first row's integer, or none; closes the query.
std::optional<std::int32_t> FirstNumber(TDMGeneral& dm)
{
    std::optional<std::int32_t> number;
    if (!dm.qryTemp.Eof() && !dm.qryTemp.FieldByName("DocNum").IsNull())
        number = dm.qryTemp.FieldByName("DocNum").AsInteger();
    dm.qryTemp.Close();
    return number;
}

} // namespace

bool SaveEditorDocument(TDMGeneral& dm, const std::string& docName, std::int32_t docNum, const std::string& text,
                        bool addNode, const TDocumentSavedHandler& saved)
{
    TAppContext& context = dm.Context();
    const bool fromTree = context.EditingFromTree;
    // The flag is the editor's caller's, for one store only.
    struct TClearFlag {
        TAppContext& Context;
        ~TClearFlag() { Context.EditingFromTree = false; }
    } clearFlag{context};

    const std::string name = Trimmed(docName);
    if (name.empty())
        return false;
    const TWorkTexts texts = DocumentTexts(name);
    bool newRow = false;
    try {
        newRow = !CompanyDocumentExists(dm, name);
    } catch (const std::exception& e) {
        RaiseWorkFailure(dm, texts, e);
    }
    if (!newRow &&
        dm.AskYesNo(QStringLiteral("The form \"%1\" already exists, replace?").arg(ui::ToQString(name)),
                   ui::mrNo) != ui::mrYes)
        return false;
    WriteInOneTransaction(dm, texts, [&] {
        if (newRow)
            InsertCompanyDocument(dm, docNum, name, text);
        else
            dm.ExecSQLText(dm.qryInsertForms,
                           "UPDATE UserDocs SET UserDocsText=:Text WHERE UserDocsName=:Name AND UserDocsABN=:ABN",
                           {TSqlParam::Memo("Text", text), TSqlParam::Text("Name", name), AbnParam(dm)});
        return true;
    });
    if (saved)
        saved({name, text, newRow, addNode, fromTree});
    ReadDocumentListAgain(dm, texts);
    return true;
}

std::optional<std::int32_t> TemplateNumberByName(TDMGeneral& dm, const std::string& templateName)
{
    const TSqlParams name{TSqlParam::Text("Name", templateName)};
    dm.ReopenQuery(dm.qryTemp, "SELECT MasterDocsNumber AS DocNum FROM MasterDocs WHERE MasterDocsName=:Name", name);
    if (std::optional<std::int32_t> number = FirstNumber(dm))
        return number;
    // An industry template or a library document selected in the tree.
    if (dm.DB.TableExists("IndustryMasterDocs")) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT IndMasterDocsNumber AS DocNum FROM IndustryMasterDocs WHERE IndMasterDocsName=:Name "
                       "AND IndMasterDocsABN=:ABN",
                       {name[0], AbnParam(dm)});
        if (std::optional<std::int32_t> number = FirstNumber(dm))
            return number;
    }
    if (dm.DB.TableExists("Libraries")) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT LibDocNumber AS DocNum FROM Libraries WHERE LibDocName=:Name AND LibABN=:ABN",
                       {name[0], AbnParam(dm)});
        if (std::optional<std::int32_t> number = FirstNumber(dm))
            return number;
    }
    return std::nullopt;
}

std::string SaveMergedDocument(TDMGeneral& dm, std::int32_t number, const std::string& baseName,
                               const std::string& text, const TDocumentSavedHandler& saved)
{
    // Room for the counter within the name column (255).
    const std::string base = baseName.substr(0, 255 - 8);
    std::string candidate = base;
    try {
        for (int n = 1; CompanyDocumentExists(dm, candidate); ++n)
            candidate = base + " " + std::to_string(n);
    } catch (const std::exception& e) {
        RaiseWorkFailure(dm, DocumentTexts(base), e);
    }
    const TWorkTexts texts = DocumentTexts(candidate);
    WriteInOneTransaction(dm, texts, [&] {
        InsertCompanyDocument(dm, number, candidate, text);
        return true;
    });
    ReadDocumentListAgain(dm, texts);
    if (saved)
        saved({candidate, text, true, false, false});
    return candidate;
}

std::string InsertConvertedDocument(TDMGeneral& dm, std::int32_t number, const std::string& name,
                                    const std::string& text)
{
    // Appended with the name bound, so it is stored as typed, apostrophes kept.
    const std::string stored = DocumentCodePrefix(number) + Trimmed(name);
    const TWorkTexts texts = DocumentTexts(stored);
    WriteInOneTransaction(dm, texts, [&] {
        InsertCompanyDocument(dm, number, stored, text);
        return true;
    });
    ReadDocumentListAgain(dm, texts);
    return stored;
}
