// Engine dialogs for tests of long operations: a wait dialog that logs
// what the operation does with it and presses Abort once progress passes a
// mark, and helpers that read whole tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "QUVTable.h"

// A wait dialog that logs what the operation does with it and presses
// Abort once progress passes AbortAt.
class TScriptedWait : public TQUVWaitDialog {
public:
    explicit TScriptedWait(std::vector<std::string>& log, std::int32_t abortAt) : log_(log), abortAt_(abortAt) {}
    void StartWait(const std::string& message) override { log_.push_back("start: " + message); }
    void SetProgress(std::int32_t percent) override {
        log_.push_back(std::to_string(percent));
        if (abortAt_ >= 0 && percent > abortAt_) aborted_ = true;
    }
    bool Aborted() const override { return aborted_; }
    void StopWait() override { log_.push_back("stop"); }

private:
    std::vector<std::string>& log_;
    std::int32_t abortAt_;
    bool aborted_ = false;
};

class TWaitDialogs : public TScriptedEngineDialogs {
public:
    std::unique_ptr<TQUVWaitDialog> CreateWaitDialog() override {
        ++Created;
        return std::make_unique<TScriptedWait>(Log, AbortAt);
    }
    std::vector<std::string> Log;
    std::int32_t AbortAt = -1;
    int Created = 0;
};

// Every row as the text of each field.
inline std::vector<std::vector<std::string>> Rows(db::TDataSet& table) {
    std::vector<std::vector<std::string>> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int i = 0; i < table.FieldCount(); ++i) row.push_back(table.Fields()[i].AsString());
    }
    return rows;
}

inline std::vector<std::string> IndexNames(TQUVTable& table) {
    table.IndexDefs().Update();
    std::vector<std::string> names;
    for (int i = 0; i < table.IndexDefs().Count(); ++i) names.push_back(table.IndexDefs()[i].Name);
    return names;
}

