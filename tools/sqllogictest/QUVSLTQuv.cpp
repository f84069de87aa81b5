#include "QUVSLTQuv.h"

#include "QUVDatabase.h"
#include "QUVMain.h"
#include "QUVQuery.h"

namespace {

constexpr const char* DatabaseName = "SLT";

// A field's value as the runner compares it: whole numbers and logical
// values as integers, other numbers as reals, the rest as text.
TQUVSLTValue FieldValue(const db::TField& field) {
    if (field.IsNull()) return TQUVSLTValue::MakeNull();
    switch (field.DataType()) {
    case rtl::ftSmallint:
    case rtl::ftInteger:
    case rtl::ftWord:
    case rtl::ftAutoInc:
    case rtl::ftLargeint: return TQUVSLTValue::MakeInteger(field.AsLargeInt());
    case rtl::ftBoolean: return TQUVSLTValue::MakeInteger(field.AsBoolean() ? 1 : 0);
    case rtl::ftFloat:
    case rtl::ftCurrency:
    case rtl::ftBCD:
    case rtl::ftFMTBcd: return TQUVSLTValue::MakeReal(field.AsFloat());
    default: return TQUVSLTValue::MakeText(field.AsString());
    }
}

std::unique_ptr<TQUVQuery> NewQuery(const std::string& sql) {
    auto query = std::make_unique<TQUVQuery>();
    query->SetDatabaseName(DatabaseName);
    // The text is SQL as written: a colon is no parameter marker.
    query->ParamCheck = false;
    query->SQL().SetText(sql);
    return query;
}

} // namespace

TQUVSLTQuvBackend::TQUVSLTQuvBackend(const std::string& folder) : TQUVSLTQuvBackend(folder, nullptr) {}

TQUVSLTQuvBackend::TQUVSLTQuvBackend(const std::string& folder, std::unique_ptr<TQUVEngineContext> context)
    : context_(std::move(context)) {
    const std::string path = folder + "/slt.quv";
    {
        TQUVDatabase creator(nullptr);
        creator.SetDatabaseName("SLT_Creator");
        creator.SetDatabaseFileName(path);
        creator.CreateDatabase();
    }
    database_ = std::make_unique<TQUVDatabase>(nullptr);
    database_->SetDatabaseName(DatabaseName);
    database_->SetDatabaseFileName(path);
    database_->Open();
}

TQUVSLTQuvBackend::~TQUVSLTQuvBackend() {
    database_.reset();
    context_.reset();
}

void TQUVSLTQuvBackend::Execute(const std::string& sql) { NewQuery(sql)->ExecSQL(); }

TQUVSLTResult TQUVSLTQuvBackend::Query(const std::string& sql) {
    std::unique_ptr<TQUVQuery> query = NewQuery(sql);
    query->Open();
    TQUVSLTResult result;
    result.ColumnCount = query->FieldCount();
    for (query->First(); !query->Eof(); query->Next()) {
        TQUVSLTRow row;
        for (int i = 0; i < result.ColumnCount; ++i) row.push_back(FieldValue(query->Fields()[i]));
        result.Rows.push_back(std::move(row));
    }
    return result;
}

TQUVSLTBackendMaker TQUVSLTQuvBackend::Maker() {
    return [](const std::string& folder) -> std::unique_ptr<TQUVSLTBackend> {
        return std::make_unique<TQUVSLTQuvBackend>(folder, std::make_unique<TQUVEngineContext>());
    };
}
