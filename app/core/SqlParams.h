// Values bound to an SQL statement's ":Name" markers. The program's
// statement texts are literal; everything typed, imported or read from a
// file reaches the engine as one of these, never as part of the text.
#pragma once

#include "FieldDefs.h"
#include "Variant.h"

#include <cstdint>
#include <string>
#include <vector>

class TQUVQuery;

struct TSqlParam {
    std::string Name;
    db::TFieldType Type = db::ftUnknown;
    rtl::Variant Value;

    // Windows-1252 text.
    static TSqlParam Text(std::string name, std::string value);
    static TSqlParam Integer(std::string name, std::int32_t value);
    static TSqlParam Boolean(std::string name, bool value);
    static TSqlParam Float(std::string name, double value);
    // A TDateTime's date.
    static TSqlParam Date(std::string name, double value);
    // A memo's or formatted memo's whole text (a document's RTF).
    static TSqlParam Memo(std::string name, std::string value);
    // A BLOB's or picture's bytes.
    static TSqlParam Blob(std::string name, rtl::VariantBytes value);
    static TSqlParam Null(std::string name, db::TFieldType type);
};

using TSqlParams = std::vector<TSqlParam>;

class TDMGeneral;
// ":ABN": the business the program works on.
TSqlParam AbnParam(TDMGeneral& dm);
// ":ID": a row's number.
TSqlParam IdParam(std::int32_t id);

// One statement as it was sent: the database it went to, its text and its values.
struct TSqlStatement {
    std::string Database;
    std::string Text;
    TSqlParams Params;
};

// Sets every parameter of the query's text from `params` alone (values of an
// earlier run are dropped); a marker without a value, or a value without a
// marker, raises db::EDatabaseError.
void BindParams(TQUVQuery& query, const TSqlParams& params);
