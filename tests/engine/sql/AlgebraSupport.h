// Operator trees as the relational-algebra tests build them: tables of small
// rows in a disk database "DB", in "MEMORY" and in "TEMP"; leaves over them;
// select lists and conditions parsed from text; and the rows of a root's
// result as text ("1|x|NULL"), in result order or sorted as a multiset.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DBText.h"
#include "EngineFixture.h"
#include "ExprTestSupport.h"
#include "QUVRelationalAlgebra.h"
#include "QUVTempEngine.h"

// One cell of a test row: Null, a number or a text.
using TCell = std::optional<std::variant<std::int32_t, std::string>>;
using TRow = std::vector<TCell>;
inline const TCell Nil = std::nullopt;

struct TColumnSpec {
    std::string Name;
    QUVAdvancedDataType Type = adtInteger;
    std::int32_t Size = 0;
};

inline std::string CellText(const TCell& cell) {
    if (!cell) return "NULL";
    if (const auto* number = std::get_if<std::int32_t>(&*cell)) return std::to_string(*number);
    return std::get<std::string>(*cell);
}

inline std::string RowText(const TRow& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + CellText(row[i]);
    return text;
}

inline std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

class TAlgebraFixture : public TEngineFixture {
protected:
    TAlgebraFixture() : Db(NewDatabase("DB", CreateDatabaseFile("algebra.quv"))) { Db.Open(); }

    // The connection of a database of the default session by name ("DB",
    // "MEMORY" or "TEMP"), opened on demand.
    TQUVLocalSession& Connection(const std::string& database) {
        return *QUVDefaultSession().OpenDatabase(database, nullptr).Connection();
    }

    // Creates the table (replacing one of that name) and inserts the rows.
    void MakeTable(const std::string& database, const std::string& table, const std::vector<TColumnSpec>& columns,
                   const std::vector<TRow>& rows) {
        TQUVFieldDefs fields;
        for (const TColumnSpec& column : columns) AddField(fields, column.Name, column.Type, column.Size);
        fields.CalculateFieldOffsets();
        TTestLocalCursor writer(Connection(database), table);
        writer.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        writer.Open();
        for (const TRow& row : rows) {
            writer.Append();
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (!row[i]) continue;
                TQUVVariant value;
                if (const auto* number = std::get_if<std::int32_t>(&*row[i]))
                    value.SetAsInteger(*number);
                else
                    value.SetAsString(std::get<std::string>(*row[i]));
                writer.WriteFieldValue(value, static_cast<std::int32_t>(i));
            }
            writer.PostRecord(true);
            if (writer.LastResult != 0) throw std::runtime_error("row not stored");
        }
    }

    // A leaf over the table of that database.
    std::unique_ptr<TQUVAOTable> Leaf(const std::string& table, const std::string& alias = "",
                                      const std::string& database = "DB") {
        auto cursor = std::make_unique<TQUVAOTableCursor>();
        cursor->DatabaseName = database;
        cursor->TableName = table;
        return std::make_unique<TQUVAOTable>(table, alias, database == "DB" ? &Db : nullptr, std::move(cursor));
    }

    // A search condition or value parsed from the text.
    std::unique_ptr<TQUVSQLExpression> Parse(const std::string& text, bool condition = true) {
        lexers_.push_back(std::make_unique<TQUVLexer>(text, nullptr));
        lexers_.back()->NextCommand();
        auto expression = std::make_unique<TQUVSQLExpression>();
        if (condition)
            expression->ParseSearchCondition(nullptr, *lexers_.back());
        else
            expression->ParseValueExpression(nullptr, *lexers_.back());
        return expression;
    }

    // Select items separated by commas: "*", "t.*", columns, expressions,
    // each with an optional "AS alias".
    std::vector<TQUVSelectListItem> Items(const std::string& text) {
        std::vector<TQUVSelectListItem> items;
        std::vector<std::string> parts;
        std::int32_t depth = 0;
        std::string part;
        for (const char c : text) {
            if (c == '(') ++depth;
            if (c == ')') --depth;
            if (c == ',' && depth == 0) {
                parts.push_back(part);
                part.clear();
            } else {
                part += c;
            }
        }
        parts.push_back(part);
        for (std::string piece : parts) {
            TQUVSelectListItem item;
            const auto as = piece.find(" AS ");
            if (as != std::string::npos) {
                item.Alias = db::Trim(piece.substr(as + 4));
                piece = piece.substr(0, as);
            }
            piece = db::Trim(piece);
            if (piece == "*" || (piece.size() > 2 && piece.substr(piece.size() - 2) == ".*")) {
                item.AllFields = true;
                item.FieldName = "*";
                if (piece != "*") item.TableName = piece.substr(0, piece.size() - 2);
            } else {
                std::unique_ptr<TQUVSQLExpression> expression = Parse(piece, false);
                if (expression->IsField()) {
                    expression->GetFieldName(item.TableName, item.FieldName);
                } else {
                    item.IsExpression = true;
                    item.Expression = std::move(expression);
                }
            }
            items.push_back(std::move(item));
        }
        return items;
    }

    // Binds the select list to the operator.
    static void Select(TQUVAO& op, std::vector<TQUVSelectListItem> items, bool distinct = false) {
        op.BindSelectList(items, static_cast<std::int32_t>(items.size()) - 1, distinct);
    }

    // The visible rows of the root's result, in its order.
    static std::vector<std::string> Rows(TQUVAO& root) {
        std::vector<std::string> rows;
        TQUVAOTableCursor& table = *root.ResultTable;
        TQUVVariant value;
        for (table.First(); !table.Eof(); table.Next()) {
            std::string row;
            for (std::int32_t i = 0; i < table.VisibleFieldCount(); ++i) {
                table.GetFieldValue(value, table.VisibleField(i).FieldNo);
                row += (i ? "|" : "") + (value.IsNull() ? std::string("NULL") : value.GetAsString());
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The names the root's result shows.
    static std::vector<std::string> Columns(TQUVAO& root) {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < root.ResultTable->VisibleFieldCount(); ++i)
            names.push_back(root.ResultTable->VisibleField(i).Name);
        return names;
    }

    // Opens the root as a statement that wants its result and reads it.
    static std::vector<std::string> Run(TQUVAO& root) {
        root.Open(true, nullptr, nullptr);
        return Rows(root);
    }

    // Tables of "TEMP" now.
    static std::size_t TemporaryTableCount() {
        TQUVStringList names;
        QUVTemporaryDatabase().GetTableNames(names);
        return names.size();
    }

    TQUVDatabase& Db;

private:
    std::vector<std::unique_ptr<TQUVLexer>> lexers_;
};
