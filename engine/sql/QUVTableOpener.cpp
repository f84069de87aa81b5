#include "QUVTableOpener.h"

#include "QUVQuery.h"
#include "QUVSQLProcessor.h"
#include "QUVTable.h"

namespace {

// A table component that holds its database while it lives; a database
// that closes first closes the table, whose values are then asked in vain.
class TAutoincTable : public TQUVAutoincTable {
public:
    TAutoincTable(TQUVQuery* query, const std::string& databaseName, const std::string& tableName, bool inMemory) {
        // The statement outlives its expressions, and a database or
        // session that goes first closes the table before it could reopen.
        if (query) table_.SetStatementContext(&QUVStatementSession(query), query->Database());
        table_.SetDatabaseName(databaseName);
        if (inMemory) table_.SetInMemory(true);
        table_.SetTableName(tableName);
        table_.ReadOnly = true;
        table_.Open();
    }

    bool FindField(const std::string& fieldName, QUVAdvancedDataType& dataType) override {
        const TQUVAdvFieldDef* field = table_.AdvFieldDefs().FindByName(fieldName);
        if (field) dataType = field->DataType;
        return field != nullptr;
    }
    std::int64_t GetLastAutoinc(const std::string& fieldName) override { return table_.GetLastAutoinc(fieldName); }

private:
    TQUVTable table_;
};

} // namespace

std::unique_ptr<TQUVAutoincTable> TQUVReadOnlyTableOpener::OpenReadOnlyTable(TQUVQuery* query,
                                                                            const std::string& databaseName,
                                                                            const std::string& tableName,
                                                                            bool inMemory) {
    return std::make_unique<TAutoincTable>(query, databaseName, tableName, inMemory);
}
