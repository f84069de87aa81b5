// Data and definition statements as tests run them: statements on "DB"
// through query components, the stored field and index definitions of a
// table as text, and the native code of a failing statement.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "FakeClock.h"
#include "QUVConverts.h"
#include "QUVTable.h"
#include "SQLSupport.h"

class TStatementFixture : public TSQLFixture {
protected:
    // A table component on "DB" (or "MEMORY"), open.
    std::unique_ptr<TQUVTable> OpenTable(const std::string& name, bool inMemory = false) {
        auto table = std::make_unique<TQUVTable>();
        if (inMemory)
            table->SetInMemory(true);
        else
            table->SetDatabaseName("DB");
        table->SetTableName(name);
        table->Open();
        return table;
    }

    // One line per field: "Name TYPE[(size)]" and what differs from a new
    // definition: NOT NULL, DEFAULT <text>, MIN/MAX <value>, AUTOINC
    // settings, BLOB settings.
    std::string FieldsText(const std::string& name) {
        std::unique_ptr<TQUVTable> table = OpenTable(name);
        const TQUVAdvFieldDef plain;
        std::string text;
        TQUVAdvFieldDefs& fields = table->AdvFieldDefs();
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
            const TQUVAdvFieldDef& f = fields.GetItem(i);
            text += (i ? "; " : "") + f.Name + " " + std::string(QUVAdvancedTypeName(f.DataType));
            if (f.Size) text += "(" + std::to_string(f.Size) + ")";
            if (f.Required) text += " NOT NULL";
            if (!f.DefaultValue.IsNull()) text += " DEFAULT " + f.DefaultValue.GetAsString();
            if (!f.MinValue.IsNull()) text += " MIN " + f.MinValue.GetAsString();
            if (!f.MaxValue.IsNull()) text += " MAX " + f.MaxValue.GetAsString();
            if (f.AutoincIncrement != plain.AutoincIncrement || f.AutoincInitialValue != plain.AutoincInitialValue)
                text += " STEP " + std::to_string(f.AutoincIncrement) + " FROM " + std::to_string(f.AutoincInitialValue);
            if (f.AutoincMinValue != plain.AutoincMinValue || f.AutoincMaxValue != plain.AutoincMaxValue)
                text += " RANGE " + std::to_string(f.AutoincMinValue) + ".." + std::to_string(f.AutoincMaxValue);
            if (f.AutoincCycled) text += " CYCLED";
            if (f.BlobBlockSize != plain.BlobBlockSize || f.BlobCompressionAlgorithm || f.BlobCompressionMode)
                text += " BLOB " + std::to_string(f.BlobBlockSize) + "/" + std::to_string(f.BlobCompressionAlgorithm) +
                        "/" + std::to_string(f.BlobCompressionMode);
        }
        return text;
    }

    // One entry per index: "name(fields) desc=.. nocase=.. unique primary".
    std::string IndexesText(const std::string& name) {
        std::unique_ptr<TQUVTable> table = OpenTable(name);
        std::string text;
        TQUVAdvIndexDefs& indexes = table->AdvIndexDefs();
        for (std::int32_t i = 0; i < indexes.GetCount(); ++i) {
            const TQUVAdvIndexDef& x = indexes.GetItem(i);
            text += (i ? "; " : "") + x.Name + "(" + x.Fields + ")";
            if (!x.DescFields.empty()) text += " desc=" + x.DescFields;
            if (!x.CaseInsFields.empty()) text += " nocase=" + x.CaseInsFields;
            if (x.Options & db::ixUnique) text += " unique";
            if (x.Options & db::ixPrimary) text += " primary";
        }
        return text;
    }

    // The native code the statement fails with: 0 when it runs, -1 for an
    // error of another kind (its text in LastError too).
    std::int32_t ErrorCode(const std::string& sql) {
        try {
            Exec(sql);
        } catch (const EQUVException& e) {
            LastError = e.Message;
            return e.NativeError;
        } catch (const std::exception& e) {
            LastError = e.what();
            return -1;
        }
        return 0;
    }

    bool TableExists(const std::string& name) { return Connection("DB").TableExists(name); }

    std::string LastError;
};

// "DB" in multi-user mode with a table t of two rows (k, v) and another
// process (a connection of its own session) holding a cursor on t, on a
// fake clock.
class TSharedTableFixture : public TStatementFixture {
protected:
    TSharedTableFixture() {
        Db.Close();
        Db.MultiUser = true;
        Db.Open();
        Exec("CREATE TABLE t (k INTEGER, v INTEGER)");
        Exec("INSERT INTO t VALUES (1, 10), (2, 20)");
        Other.MultiUser = true;
        Other.DatabaseName = "Other";
        Other.DatabaseFileName = Db.DatabaseFileName();
        Other.SessionName = "Other";
        Other.SetConnected(true);
        Holder.Open();
    }
    ~TSharedTableFixture() override { Holder.CloseTable(); }

    TFakeClock Clock;
    TQUVLocalSession Other;
    TTestLocalCursor Holder{Other, "t"};
};
