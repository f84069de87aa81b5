// The main window's reads and writes of single documents: the document of a
// tree node (found by its level and its text), the current business's
// company document to delete, and the overview and Assistance Centre pages,
// an industry package's page before the shipped one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TDMGeneral;

// The tree levels that hold documents.
enum TDocumentLevel : int { dlTemplate = 2, dlCompanyDocument = 3, dlLibraryDocument = 4 };

struct TShownDocument {
    std::string Text;
    // The template's number (a company document's: its template's).
    std::optional<std::int32_t> Number;
    // Whether Save PDF is offered.
    bool SavePDF = false;
};

// The document a node of that level and text stands for: a template (the
// industry package's of that name first), the current business's company
// document, or the business's library document. None: not found.
std::optional<TShownDocument> FindShownDocument(TDMGeneral& dm, int level, const std::string& name);

// What the editor needs of the document a node stands for: the name it is
// stored under, its template's number and subcategories, its text and
// whether it may go to PDF. A template or library document is a copy the
// user must save under a new name (MustSaveAs); a company document is
// stored back under its own. None: not found.
struct TEditedDocument {
    std::string Name;
    std::int32_t Number = 0;
    std::int32_t SubCatID = 0;
    std::int32_t SubCatID2 = 0;
    std::string Text;
    bool SavePDF = false;
    bool MustSaveAs = true;
};
std::optional<TEditedDocument> FindEditedDocument(TDMGeneral& dm, int level, const std::string& name);

// The current business's company document of that name, by its id and name
// as stored; none when the business has none of that name.
struct TCompanyDocumentRow {
    std::int32_t Id = 0;
    std::string Name;
};
std::optional<TCompanyDocumentRow> FindCompanyDocument(TDMGeneral& dm, const std::string& name);
// Deletes that row and refreshes the business's document list.
void DeleteCompanyDocument(TDMGeneral& dm, std::int32_t id);

// The text of the overview page of that name; none when there is none.
std::optional<std::string> ReadOverviewPage(TDMGeneral& dm, const std::string& name);
// The text of the Assistance Centre page of that number; none when there is none.
std::optional<std::string> ReadAssistancePage(TDMGeneral& dm, std::int32_t number);
