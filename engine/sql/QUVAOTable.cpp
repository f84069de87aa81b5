// Table leaves: a table of the FROM clause read through its cursor.
#include <algorithm>

#include "CaseMapping.h"
#include "DBText.h"
#include "QUVDatabase.h"
#include "QUVLocalEngine.h"
#include "QUVDefinitions.h"
#include "QUVExcept.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"

TQUVAOTable::TQUVAOTable(std::string tableName, std::string alias, TQUVDatabase* database,
                         std::unique_ptr<TQUVAOTableCursor> table, bool readLocked)
    : TQUVAO(nullptr, nullptr, std::move(tableName), std::move(alias)), Database(database) {
    IsTableLeaf = true;
    Materialised = true;
    DisableTempFiles = database && database->DisableTempFiles;
    ResultTable = std::move(table);
    try {
        ResultTable->Open(readLocked);
    } catch (const EQUVException& e) {
        // The wrapper takes the inner error's kind, so that a caller can tell
        // a table another session holds from a statement it cannot serve.
        const TQUVErrorKind kind = e.Kind() == TQUVErrorKind::Unclassified ? QUVErrOpenLeafTable.Kind : e.Kind();
        throw EQUVException(TQUVError{QUVErrOpenLeafTable.Code, kind, QUVErrOpenLeafTable.Format},
                            {TableName, ResultTable->InMemory ? 1 : 0, std::string(e.what())});
    } catch (const std::exception& e) {
        QUVRaiseSQLError(QUVErrOpenLeafTable, {TableName, ResultTable->InMemory ? 1 : 0, std::string(e.what())});
    }
    for (std::int32_t i = 0; i < ResultTable->FieldCount(); ++i)
        Links.push_back(LinkToField(ResultTable->Field(i), *ResultTable, i));
}

namespace {

// Whether the fields are those links were made from: names, types, sizes
// and BLOB settings, in order.
bool SameFields(const TQUVFieldDefs& a, const TQUVFieldDefs& b) {
    if (a.GetCount() != b.GetCount()) return false;
    for (std::int32_t i = 0; i < a.GetCount(); ++i) {
        const TQUVFieldDef& x = a.GetItem(i);
        const TQUVFieldDef& y = b.GetItem(i);
        if (x.Name != y.Name || x.AdvancedType != y.AdvancedType || x.Size != y.Size ||
            x.BlobCompressionAlgorithm != y.BlobCompressionAlgorithm ||
            x.BlobCompressionMode != y.BlobCompressionMode || x.BlobBlockSize != y.BlobBlockSize)
            return false;
    }
    return true;
}

} // namespace

void TQUVAOTable::LetGoOfTable() {
    if (namedCursor_) QUVForgetLeafCursor(namedCursor_);
    namedCursor_ = nullptr;
    ResultTable->CloseKeepingDatabase();
}

void TQUVAOTable::NoteFields() {
    fieldsAtOpen_ = std::make_unique<TQUVFieldDefs>();
    fieldsAtOpen_->Assign(ResultTable->Local().FieldDefs);
}

bool TQUVAOTable::ReopenTable(bool readLocked) {
    if (ResultTable->Active()) return true;
    if (!fieldsAtOpen_) return false;
    try {
        ResultTable->Reopen(readLocked);
    } catch (const std::exception&) {
        LetGoOfTable();
        return false;
    }
    if (SameFields(*fieldsAtOpen_, ResultTable->Local().FieldDefs)) return true;
    LetGoOfTable();
    return false;
}

void TQUVAOTable::Open(bool materialiseProjected, TQUVAO* outerOperator, TQUVCursor* outerCursor) {
    MaterialiseProjected = materialiseProjected;
    ResultTable->Open();
    // Opened again (the inputs of a set operation are), the table keeps the
    // order its reader has given it since.
    if (opened_) {
        SetFilter(outerOperator, outerCursor);
        return;
    }
    opened_ = true;
    if (Distinct) {
        // The cursor's sort order by the ORDER BY columns, then every
        // DISTINCT column not among them, passes over repeated rows.
        std::vector<std::string> names;
        std::vector<std::string> orders = OrderByDirections;
        std::vector<std::string> cases = OrderByCases;
        for (std::size_t i = 0; i < OrderByFields.size(); ++i) {
            const std::int32_t n = OrderByLink(i);
            names.push_back(n >= 0 ? ResultTable->Field(Links[static_cast<std::size_t>(n)].SourceFieldNo).Name
                                   : OrderByFields[i]);
        }
        for (const std::int32_t n : DistinctFieldNos) {
            const std::string& name = ResultTable->Field(Links[static_cast<std::size_t>(n)].SourceFieldNo).Name;
            if (std::any_of(names.begin(), names.end(), [&](const std::string& s) { return db::SameText(s, name); }))
                continue;
            names.push_back(name);
            orders.emplace_back(QUVSortAscending);
            cases.emplace_back(QUVSortCaseSensitive);
        }
        ResultTable->SetDistinctOrder(names, orders, cases);
        ClearOrderBy();
    } else if (HasOrderBy()) {
        ApplyOrderByIndex(true);
    }
    // The leaf's condition is the cursor's filter, never evaluated row by
    // row here; its outer references read the enclosing query's cursor or operator.
    SetFilter(outerOperator, outerCursor);
}

TQUVAOTable::~TQUVAOTable() {
    if (namedCursor_) QUVForgetLeafCursor(namedCursor_);
}

void TQUVAOTable::SetFilter(TQUVAO* outerOperator, TQUVCursor* outerCursor) {
    if (!Condition) return;
    const TQUVCursor* cursor = &ResultTable->Local();
    if (namedCursor_ && namedCursor_ != cursor) QUVForgetLeafCursor(namedCursor_);
    namedCursor_ = cursor;
    QUVNameLeafCursor(cursor, TableName, TableAlias);
    ResultTable->SetFilterExpression(Condition.get(), outerOperator, outerCursor);
}

void TQUVAOTable::BindSelectList(std::vector<TQUVSelectListItem>& items, std::int32_t high, bool distinct,
                                 TQUVAO* outerOperator, TQUVCursor* outerCursor) {
    if (high < 0) {
        TQUVAO::BindSelectList(items, high, distinct, outerOperator, outerCursor);
        return;
    }
    const auto last = std::min<std::size_t>(static_cast<std::size_t>(high) + 1, items.size());
    for (std::size_t i = 0; i < last; ++i) {
        const TQUVSelectListItem& item = items[i];
        // Another table's column may be one of a statement around it, tried elsewhere.
        if (!item.TableName.empty() && !QualifierMatches(item.TableName, TQUVQualifierMatch::Loose)) {
            QUVNameNotFound(QUVErrLeafTableReference, {rtl::AnsiUpperCase(TableName), rtl::AnsiUpperCase(TableAlias),
                                                      rtl::AnsiUpperCase(item.TableName)});
            return;
        }
    }
    for (std::size_t i = 0; i < last; ++i)
        if (items[i].AllFields || (!items[i].IsExpression && items[i].FieldName == "*")) return;
    TQUVAO::BindSelectList(items, high, distinct, outerOperator, outerCursor);
    std::vector<std::string> names;
    std::vector<std::string> aliases;
    for (const std::int32_t n : Projection) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(n)];
        if (link.SourceDataSet != ResultTable.get()) continue;  // computed: the table cannot show it
        names.push_back(ResultTable->Field(link.SourceFieldNo).Name);
        aliases.push_back(link.DisplayName);
    }
    if (!names.empty()) ResultTable->SetProjection(names, aliases);
}
