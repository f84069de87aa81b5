// Tables of the in-memory and temporary databases driven end to end through
// the test cursor: a store harness per database kind and a typed fixture
// with a table of INTEGER fields and one BLOB field.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QUVMemEngine.h"
#include "QUVTableDataStore.h"
#include "QUVTempEngine.h"
#include "QUVTypesRoutines.h"

struct TMemoryStore {
    using TDatabase = TQUVMemoryDatabaseData;
    static constexpr bool Changeable = true;
    TQUVMemoryDatabaseData Database;
};

struct TTemporaryStore {
    using TDatabase = TQUVTemporaryDatabaseData;
    static constexpr bool Changeable = false;
    TQUVTemporaryDatabaseData Database;
};

template <typename Store>
class TStoreTables : public ::testing::Test {
protected:
    TStoreTables() { store.Database.AddSession(Session); }

    // Id INTEGER, Score INTEGER, Doc BLOB (ZLIB, 64-byte blocks); unique
    // index ById on Id and index ByScore on Score. The creating cursor
    // passes on `tempStorageMode`.
    TTableCursor& Create(const std::string& name = "T", std::uint8_t tempStorageMode = 0) {
        TQUVFieldDefs fields;
        const std::tuple<const char*, QUVAdvancedDataType> columns[] = {
            {"Id", adtInteger}, {"Score", adtInteger}, {"Doc", adtBlob}};
        for (const auto& [fieldName, type] : columns) {
            TQUVFieldDef& f = fields.AddFieldDef();
            f.Name = fieldName;
            f.SetDataType(type, 0);
        }
        fields.GetItem(2).BlobCompressionAlgorithm = 1;
        fields.GetItem(2).BlobCompressionMode = 6;
        fields.GetItem(2).BlobBlockSize = 64;
        fields.CalculateFieldOffsets();
        TQUVIndexDefs indexes;
        const std::vector<std::string> none(1);
        TQUVIndexDef& byId = indexes.AddIndexDef();
        byId.Name = "ById";
        byId.Unique = true;
        byId.SetColumnsFromLists({"Id"}, none, none);
        TQUVIndexDef& byScore = indexes.AddIndexDef();
        byScore.Name = "ByScore";
        byScore.SetColumnsFromLists({"Score"}, none, none);
        TQUVConstraintDefs constraints;
        QUVIndexDefToConstraint(byId, constraints);
        TTableCursor& cursor = NewCursor(name);
        cursor.TempStorageMode = tempStorageMode;
        cursor.CreateTable(fields, indexes, constraints);
        return cursor;
    }

    TTableCursor& NewCursor(const std::string& name = "T") {
        cursors.push_back(std::make_unique<TTableCursor>(store.Database, Session, name));
        return *cursors.back();
    }

    TTableCursor& Open(const std::string& name = "T") {
        TTableCursor& cursor = NewCursor(name);
        cursor.OpenTable(nullptr, nullptr, nullptr);
        return cursor;
    }

    // Writes `text` into the Doc field of CurrentRecord through a field stream.
    static void WriteDoc(TTableCursor& cursor, const std::string& text, bool inserting) {
        TQUVLocalBLOBStream* stream = cursor.OpenBlob(inserting, !inserting, false, QUVBlobOpenWrite, 2);
        if (!text.empty()) stream->Write(text.data(), static_cast<std::int32_t>(text.size()));
        stream->Modified = true;
        cursor.CloseBlob(2);
    }

    static std::string ReadDoc(TTableCursor& cursor) {
        TQUVLocalBLOBStream* stream = cursor.OpenBlob(false, false, true, QUVBlobOpenRead, 2);
        std::string text(static_cast<std::size_t>(stream->Size()), '\0');
        stream->SetPosition(0);
        if (!text.empty()) stream->Read(text.data(), static_cast<std::int32_t>(text.size()));
        cursor.CloseBlob(2);
        return text;
    }

    static void Insert(TTableCursor& cursor, std::int32_t id, std::int32_t score,
                       const std::optional<std::string>& doc = std::nullopt) {
        cursor.InitRecord(cursor.CurrentRecord, false);
        cursor.SetInt(0, id);
        cursor.SetInt(1, score);
        if (doc) WriteDoc(cursor, *doc, true);
        cursor.PostRecord(true);
        EXPECT_EQ(0, cursor.LastResult) << "insert of " << id;
    }

    // The Ids the cursor delivers from one end in its order.
    static std::vector<std::int32_t> Ids(TTableCursor& cursor, bool backward = false) {
        std::vector<std::int32_t> ids;
        if (backward)
            cursor.SetToEnd();
        else
            cursor.SetToBegin();
        while (cursor.GetRecord(backward ? QUVNavigatePrior : QUVNavigateNext) == QUVRecordFound)
            ids.push_back(cursor.Int(0).value_or(-1));
        return ids;
    }

    // Ids in the order of the index, read by another cursor.
    std::vector<std::int32_t> IndexIds(const std::string& indexName, const std::string& table = "T") {
        TTableCursor& reader = Open(table);
        reader.SetIndexName(indexName);
        const std::vector<std::int32_t> ids = Ids(reader);
        reader.CloseTable();
        return ids;
    }

    TTestServices Services;
    TTestSession Session;
    Store store;
    std::vector<std::unique_ptr<TTableCursor>> cursors;
};
