// The SQL work on this engine as the program runs it: a database component
// on the file (opened exclusively, as a single-user program does, or
// multi-user, as the program opens its database), query
// components prepared once and opened again with new parameter values,
// results read through the dataset's fields, the inserts in one transaction
// of the database component.
#include <cstdio>

#include "Component.h"
#include "QUVDatabase.h"
#include "QUVQuery.h"
#include "SQLWork.h"

namespace sqlbench {
namespace {

// Runs each piece of SQL work through the database and query components. Create must come first:
// it builds the file and opens the database, which stays open for the other methods until the next
// Create or the destructor. Queries are local to the method that uses them and find the database
// by name_, not by pointer.
class TEngineSQL : public TSQLEngine {
public:
    // The counter gives each object its own database name, SQLBench1, then SQLBench2, so queries
    // of two engines alive at once don't reach the same database.
    explicit TEngineSQL(bool multiUser) : name_("SQLBench" + std::to_string(++instances_)), multiUser_(multiUser) {}
    ~TEngineSQL() override { Close(); }

    void Create(const std::string& path) override {
        // An earlier database has to be let go before its file is removed and made anew.
        Close();
        // The result is ignored, since on a first run there may be no file to remove.
        std::remove(path.c_str());
        module_ = std::make_unique<db::TComponent>();
        database_ = new TQUVDatabase(module_.get());
        database_->SetDatabaseName(name_);
        database_->SetDatabaseFileName(path);
        database_->CreateDatabase();
        database_->Exclusive = !multiUser_;
        database_->MultiUser = multiUser_;
        database_->Open();
        Exec(CreateStaff);
        Exec(CreateStaffCode);
        Exec(CreateDepts);
        // The join tables are filled here, so their rows are no part of the work InsertAll does.
        for (std::int32_t table = 1; table <= JoinTableCount; ++table) {
            Exec(CreateJoinTable(table).c_str());
            Exec(InsertJoinRows(table).c_str());
        }
    }

    // Both statements are prepared before the transaction starts, and all rows of both tables go
    // into that one transaction. A failure anywhere up to and including the commit rolls back and
    // is passed on to the caller.
    void InsertAll() override {
        std::unique_ptr<TQUVQuery> staff = Query(InsertStaff), dept = Query(InsertDept);
        database_->StartTransaction();
        try {
            for (std::int32_t i = 1; i <= bench::RowCount; ++i) {
                const bench::TRow row = bench::MakeRow(i);
                // Parameters are set by position, so this order has to follow the one in
                // InsertStaff.
                db::TParams& p = staff->Params();
                p[0].SetAsInteger(row.Id);
                p[1].SetAsInteger(row.Code);
                p[2].SetAsString(row.Name);
                p[3].SetAsFloat(row.Amount);
                p[4].SetAsInteger(DeptOf(i));
                staff->ExecSQL();
            }
            for (std::int32_t d = 0; d < DeptCount; ++d) {
                dept->Params()[0].SetAsInteger(d);
                dept->Params()[1].SetAsString(DeptName(d));
                dept->ExecSQL();
            }
            database_->Commit(false);
        } catch (...) {
            database_->Rollback();
            throw;
        }
    }

    TSQLResult PointSelects() override {
        std::unique_ptr<TQUVQuery> q = Query(PointSelect);
        TSQLResult r;
        for (std::int32_t k = 0; k < PointSelectCount; ++k) {
            q->Params()[0].SetAsInteger(bench::LookupKey(k));
            q->Open();
            // The field is looked up once per opening and then read for each row, as it follows
            // the query's current row. Count adds up the codes, so a wrong row shows even when the
            // number of rows is right.
            for (db::TField& code = q->Fields()[0]; !q->Eof(); q->Next()) {
                ++r.Rows;
                r.Count += code.AsInteger();
            }
            q->Close();
        }
        return r;
    }

    TSQLResult LikeFilter() override {
        return Reading(LikeSelect, CountRows);
    }

    TSQLResult RangeSelects() override {
        std::unique_ptr<TQUVQuery> q = Query(RangeSelect);
        TSQLResult r;
        for (std::int32_t n = 0; n < bench::RangeCount; ++n) {
            q->Params()[0].SetAsInteger(bench::RangeStart(n));
            // The upper bound is the last value of the range: a start of 500 and a width of 100
            // would give 500 and 599.
            q->Params()[1].SetAsInteger(bench::RangeStart(n) + bench::RangeWidth - 1);
            q->Open();
            for (; !q->Eof(); q->Next()) ++r.Rows;
            q->Close();
        }
        return r;
    }

    TSQLResult LeftJoin() override {
        return Reading(JoinSelect, [](TQUVQuery& q, TSQLResult& r) {
            for (db::TField& name = q.Fields()[1]; !q.Eof(); q.Next()) {
                ++r.Rows;
                // Rows counts all joined rows, Count only those whose name isn't null.
                if (!name.IsNull()) ++r.Count;
            }
        });
    }

    TSQLResult GroupBy() override {
        return Reading(GroupSelect, ReadGroups);
    }

    TSQLResult OrderBy() override {
        return Reading(OrderSelect, [](TQUVQuery& q, TSQLResult& r) {
            // Starts below the amounts expected, so the first row passes. Equal neighbours pass
            // too: 3, 5, 5 leaves Ordered alone, while 3, 5, 4 clears it at the 4.
            double last = -1;
            for (db::TField& amount = q.Fields()[1]; !q.Eof(); q.Next()) {
                ++r.Rows;
                if (amount.AsFloat() < last) r.Ordered = false;
                last = amount.AsFloat();
            }
        });
    }

    TSQLResult ChainJoin() override { return Reading(ChainJoinSelect(false).c_str(), ReadChain); }
    TSQLResult ScatteredJoin() override { return Reading(ChainJoinSelect(true).c_str(), ReadChain); }

    // Runs the prepared join once for each key from 1 to JoinRowCount and adds everything into one
    // result, which the benchmark checks against the same figures as the whole join in ChainJoin.
    TSQLResult ChainJoinByKey() override {
        std::unique_ptr<TQUVQuery> q = Query(ChainJoinByKeySelect().c_str());
        TSQLResult r;
        for (std::int32_t a = 1; a <= JoinRowCount; ++a) {
            q->Params()[0].SetAsInteger(a);
            q->Open();
            ReadChain(*q, r);
            q->Close();
        }
        return r;
    }

    // Results add up over the ranges, so a group found in several ranges counts in Rows once for
    // each of them.
    TSQLResult GroupRanges() override {
        std::unique_ptr<TQUVQuery> q = Query(GroupRangeSelect);
        TSQLResult r;
        for (std::int32_t n = 0; n < GroupRangeCount; ++n) {
            q->Params()[0].SetAsInteger(bench::RangeStart(n));
            q->Params()[1].SetAsInteger(bench::RangeStart(n) + bench::RangeWidth - 1);
            q->Open();
            ReadGroups(*q, r);
            q->Close();
        }
        return r;
    }

    TSQLResult InSubquery() override { return Reading(InSubquerySelect, CountRows); }
    TSQLResult ExistsSubquery() override { return Reading(ExistsSubquerySelect, CountRows); }

    TSQLResult ScalarSubquery() override {
        return Reading(ScalarSubquerySelect, [](TQUVQuery& q, TSQLResult& r) {
            for (db::TField& name = q.Fields()[1]; !q.Eof(); q.Next()) {
                ++r.Rows;
                if (!name.IsNull()) ++r.Count;
            }
        });
    }

private:
    // Expects the group's count in the second column and its sum in the third; the first isn't
    // read.
    static void ReadGroups(TQUVQuery& q, TSQLResult& r) {
        db::TField& count = q.Fields()[1];
        for (db::TField& total = q.Fields()[2]; !q.Eof(); q.Next()) {
            ++r.Rows;
            r.Count += count.AsInteger();
            r.Total += total.AsFloat();
        }
    }

    static void CountRows(TQUVQuery& q, TSQLResult& r) {
        for (; !q.Eof(); q.Next()) ++r.Rows;
    }

    static void ReadChain(TQUVQuery& q, TSQLResult& r) {
        for (db::TField& last = q.Fields()[1]; !q.Eof(); q.Next()) {
            ++r.Rows;
            r.Count += last.AsInteger();
        }
    }

    // Returns the query prepared but not opened, so callers can set parameters and open it
    // repeatedly without preparing again.
    std::unique_ptr<TQUVQuery> Query(const char* sql) {
        auto query = std::make_unique<TQUVQuery>();
        query->SetDatabaseName(name_);
        query->SQL().SetText(sql);
        query->Prepare();
        return query;
    }

    // For statements without parameters. The reader gets the query already open and must step it
    // to the end itself, adding what it finds to the result.
    template <typename F>
    TSQLResult Reading(const char* sql, F read) {
        std::unique_ptr<TQUVQuery> q = Query(sql);
        TSQLResult r;
        q->Open();
        read(*q, r);
        q->Close();
        return r;
    }

    void Exec(const char* sql) { Query(sql)->ExecSQL(); }

    // Resetting the owner destroys the database component with it, so the plain pointer is cleared
    // as well. Calling this before any Create, or twice, does nothing.
    void Close() {
        module_.reset();
        database_ = nullptr;
    }

    static inline int instances_ = 0;
    std::string name_;
    const bool multiUser_;
    std::unique_ptr<db::TComponent> module_;
    // Owned by module_; never delete it directly.
    TQUVDatabase* database_ = nullptr;
};

} // namespace

std::unique_ptr<TSQLEngine> MakeEngineSQL(bool multiUser) { return std::make_unique<TEngineSQL>(multiUser); }

} // namespace sqlbench
