// The query component: the dataset that runs SQL text.
//
// Opening the query hands its text and parameters to its own SQL processor
// (QUVSQLProcessor.h), which runs every statement of the text and leaves the
// result of the last one; the query shows that result through the engine's
// dataset (QUVDataSet.h), borrowing the processor's result cursor. ExecSQL
// runs the text for its effect. Parameter values come from Params or, for a
// detail query, from the current record of the master dataset of
// DataSource, and the detail query opens again whenever the master moves.
//
// Life: unprepared -> prepared (the processor exists, holding the text) ->
// open (the result cursor borrowed) -> closed, still prepared while a usage
// flag remains -> unprepared when the last flag goes, when the text
// changes, at Disconnect and at destruction. A live result (RequestLive
// over one table) edits the table; any other result is read-only and a
// refresh runs the text again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DataSource.h"
#include "Params.h"
#include "QUVDataSet.h"

class TQUVSQLProcessor;

class TQUVQuery;

// The lines of a query's SQL text, telling the query of every change.
class TQUVSQLStrings {
public:
    // Every line followed by a line break ("\n").
    std::string Text() const;
    // Replaces the lines by those of the text (split at "\r\n", "\n" or "\r").
    void SetText(std::string_view text);
    void Add(std::string_view line);
    void Clear();
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& operator[](int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    // Changes between the two calls tell once, at the end.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();

    std::function<void()> OnChange;

private:
    void Changed();

    std::vector<std::string> lines_;
    int updating_ = 0;
    bool changedWhileUpdating_ = false;
};

// The link of a detail query to its master's data source.
class TQUVQueryDataLink : public db::TDetailDataLink {
public:
    explicit TQUVQueryDataLink(TQUVQuery& query) : query_(query) {}
    db::TDataSet* GetDetailDataSet() override;

protected:
    // The master opened or closed: an open query takes its parameters anew.
    void ActiveChanged() override;
    // The master moved to another record (no field given).
    void RecordChanged(db::TField* field) override;
    void CheckBrowseMode() override;

private:
    TQUVQuery& query_;
};

class TQUVQuery : public TQUVDataSet {
public:
    explicit TQUVQuery(db::TComponent* owner = nullptr);
    // Disconnects, then frees the processor, the parameters and the link.
    ~TQUVQuery() override;

    // ---- properties ---------------------------------------------------------------
    db::TDataSource* DataSource() const { return dataLink_->DataSource(); }
    // "Circular datalinks are not allowed" when this query feeds the source.
    void SetDataSource(db::TDataSource* source);
    // Params are rebuilt from the text whenever the text changes.
    bool ParamCheck = true;
    // Asks for an editable result; one table read in place gives one.
    bool RequestLive = false;
    // Refuses a text of more than one statement (30551) before running any:
    // for texts built from what the user typed.
    bool SingleStatement = false;
    // Lets SQL text name database files before table names (and parameters
    // standing for table names carry them); refused otherwise (30550).
    bool AllowDatabaseFiles = false;
    // The text. A change closes and unprepares the query and, with
    // ParamCheck, rebuilds Params (values of parameters of the same name kept).
    TQUVSQLStrings& SQL() { return sql_; }
    // Replaces the text when it differs.
    void SetSQLText(const std::string& text);
    // The text as the parameter parser returned it (markers as "?").
    const std::string& ParsedText() const { return parsedText_; }
    db::TParams& Params() { return params_; }
    // Copies the values of the given parameters.
    void SetParams(const db::TParams& value);
    // The platform's error for an unknown name.
    db::TParam& ParamByName(std::string_view name) { return params_.ParamByName(name); }

    // ---- running ------------------------------------------------------------------
    // Usage flag 1 and the processor.
    void Prepare();
    void Unprepare();
    bool Prepared() const { return prepared_; }
    // Without a usage flag: 30141 when a result is open (preparing); 30142
    // for a text shorter than two characters.
    void SetPrepared(bool value);
    // Runs the text for its effect: the query must be closed; usage flag 2
    // is held while it runs.
    void ExecSQL();
    // While prepared, the rows the last run changed; afterwards the count
    // kept when it was unprepared; -1 before any run.
    std::int32_t RowsAffected() const;
    TQUVSQLProcessor* Processor() const { return processor_.get(); }

    // ---- detail queries ---------------------------------------------------------------
    // With an open master not in key state: close and open, controls disabled.
    void RefreshParams();
    // Every parameter without a value takes the value and type of the
    // master's field of its name (a Null one is typed INTEGER) and stays unbound.
    void SetParamsFromDataSource();

    // ---- the dataset's slots ----------------------------------------------------------
    bool IsQuery() const override { return true; }
    // Closes, then unprepares.
    void Disconnect() override;
    // Clearing the last flag unprepares first.
    void SetUsageFlag(int flag, bool on) override;
    db::TDataSource* GetDataSource() const override { return DataSource(); }
    // For each parameter naming a master field: that field, and this query's
    // field of the name when there is one.
    void GetDetailLinkFields(std::vector<db::TField*>& masterFields, std::vector<db::TField*>& detailFields) override;

protected:
    // Runs the text (the database silent meanwhile) and lends the result
    // cursor to the dataset; none is returned.
    std::unique_ptr<TQUVCursor> CreateCursor() override;
    // Gives the borrowed cursor its own record buffer back.
    void DestroyCursor() override;
    // A read-only result runs the text again; a live one refreshes in place.
    void InternalRefresh() override;

private:
    void QueryChanged();
    // Prepares and runs; the result cursor when `open`.
    TQUVCursor* Execute(bool open);
    TQUVCursor* RunStatements(bool open);
    void CopyParamsToProcessor();

    TQUVSQLStrings sql_;
    db::TParams params_;
    std::unique_ptr<TQUVQueryDataLink> dataLink_;
    std::unique_ptr<TQUVSQLProcessor> processor_;
    std::string parsedText_;
    bool prepared_ = false;
    bool noResultCursor_ = true;
    std::int32_t rowsAffected_ = -1;
    // The record buffer the lent cursor had before the dataset used its own.
    std::uint8_t* lentRecord_ = nullptr;
};
