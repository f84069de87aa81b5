// Company documents written by the document windows: the editor's text
// stored under a name for the current business, and a document converted
// from another program stored under a template's number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TDMGeneral;

// What a store did, for the main window's tree: the trimmed name, whether
// a new row was added (else one was replaced), whether the caller asked for
// a node, and whether the editor was opened from the tree (read before the
// flag is cleared).
struct TDocumentSaved {
    std::string Name;
    std::string Text;
    bool NewRow = false;
    bool AddNode = false;
    bool FromTree = false;
};
using TDocumentSavedHandler = std::function<void(const TDocumentSaved&)>;

// Stores `text` under the trimmed `docName` for the current business:
// a new row numbered `docNum`, or, after the question "The form "N" already
// exists, replace?" is answered Yes, the existing row's text. An empty name
// stores nothing. When a row was written, `saved` hears of it (the tree's
// update) and the business's document list is read again. The context's
// EditingFromTree is cleared in every case. True when a row was written.
bool SaveEditorDocument(TDMGeneral& dm, const std::string& docName, std::int32_t docNum, const std::string& text,
                        bool addNode, const TDocumentSavedHandler& saved = {});

// A merged document (a letter of offer) stored as a new company document of
// the current business, numbered `number`: named `baseName`, or, when the
// business has a document of that name, `baseName` + " 1", " 2" ... until
// the name is free (other businesses' names do not count). The business's
// document list is read again; `saved` hears of the new row. Returns the
// stored name.
std::string SaveMergedDocument(TDMGeneral& dm, std::int32_t number, const std::string& baseName,
                               const std::string& text, const TDocumentSavedHandler& saved = {});

// The number of the template named `templateName`: a shared template, else
// the business's industry template or library document of that name.
std::optional<std::int32_t> TemplateNumberByName(TDMGeneral& dm, const std::string& templateName);

// A converted document appended as a company document of the current
// business: named the number's prefix directly followed by the trimmed
// `name`, as typed. Returns the stored name.
std::string InsertConvertedDocument(TDMGeneral& dm, std::int32_t number, const std::string& name,
                                    const std::string& text);
