// The SQL work on SQLite as its users run it at its best: statements
// prepared once and bound per call, the inserts in one transaction, commits
// as durable as this engine's (a rollback journal on disk, synchronous
// NORMAL: the journal and the file flushed once a commit), a page cache of the engine's
// page cache setting. Each piece of reading runs
// either in one read transaction (one shared lock and one look at the file
// for the whole piece, as a single user's exclusive open needs) or statement
// by statement (autocommit: each statement takes the shared lock and checks
// the file, as every statement of a second process sharing the file must).
#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

#include "SQLWork.h"
#include "SQLiteStatement.h"

namespace sqlbench {
namespace {

using bench::TSQLiteStatement;

class TSQLiteSQL : public TSQLEngine {
public:
    explicit TSQLiteSQL(bool statementByStatement) : statementByStatement_(statementByStatement) {}
    ~TSQLiteSQL() override { Close(); }

    void Create(const std::string& path) override {
        Close();
        std::remove(path.c_str());
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
        Exec("PRAGMA journal_mode=DELETE");
        Exec("PRAGMA synchronous=NORMAL");
        bench::SQLiteCacheLikeEngine(db_);
        Exec(CreateStaff);
        Exec(CreateStaffCode);
        Exec(CreateDepts);
        for (std::int32_t table = 1; table <= JoinTableCount; ++table) {
            Exec(CreateJoinTable(table).c_str());
            Exec(InsertJoinRows(table).c_str());
        }
    }

    void InsertAll() override {
        TSQLiteStatement staff(db_, InsertStaff), dept(db_, InsertDept);
        Exec("BEGIN");
        for (std::int32_t i = 1; i <= bench::RowCount; ++i) {
            const bench::TRow row = bench::MakeRow(i);
            staff.Bind(1, row.Id);
            staff.Bind(2, row.Code);
            staff.Bind(3, row.Name);
            staff.Bind(4, row.Amount);
            staff.Bind(5, DeptOf(i));
            while (staff.Step()) {}
        }
        for (std::int32_t d = 0; d < DeptCount; ++d) {
            dept.Bind(1, d);
            dept.Bind(2, DeptName(d));
            while (dept.Step()) {}
        }
        Exec("COMMIT");
    }

    TSQLResult PointSelects() override {
        return Reading(PointSelect, [](TSQLiteStatement& s, TSQLResult& r) {
            for (std::int32_t k = 0; k < PointSelectCount; ++k) {
                s.Bind(1, bench::LookupKey(k));
                while (s.Step()) {
                    ++r.Rows;
                    r.Count += s.Int(0);
                }
            }
        });
    }

    TSQLResult LikeFilter() override {
        return Reading(LikeSelect, CountRows);
    }

    TSQLResult RangeSelects() override {
        return Reading(RangeSelect, [](TSQLiteStatement& s, TSQLResult& r) {
            for (std::int32_t n = 0; n < bench::RangeCount; ++n) {
                s.Bind(1, bench::RangeStart(n));
                s.Bind(2, bench::RangeStart(n) + bench::RangeWidth - 1);
                while (s.Step()) ++r.Rows;
            }
        });
    }

    TSQLResult LeftJoin() override {
        return Reading(JoinSelect, [](TSQLiteStatement& s, TSQLResult& r) {
            while (s.Step()) {
                ++r.Rows;
                if (!s.IsNull(1)) ++r.Count;
            }
        });
    }

    TSQLResult GroupBy() override {
        return Reading(GroupSelect, ReadGroups);
    }

    TSQLResult OrderBy() override {
        return Reading(OrderSelect, [](TSQLiteStatement& s, TSQLResult& r) {
            double last = -1;
            while (s.Step()) {
                ++r.Rows;
                if (s.Float(1) < last) r.Ordered = false;
                last = s.Float(1);
            }
        });
    }

    TSQLResult ChainJoin() override { return Reading(ChainJoinSelect(false).c_str(), ReadChain); }
    TSQLResult ScatteredJoin() override { return Reading(ChainJoinSelect(true).c_str(), ReadChain); }

    TSQLResult ChainJoinByKey() override {
        const std::string sql = ChainJoinByKeySelect();
        return Reading(sql.c_str(), [](TSQLiteStatement& s, TSQLResult& r) {
            for (std::int32_t a = 1; a <= JoinRowCount; ++a) {
                s.Bind(1, a);
                ReadChain(s, r);
            }
        });
    }

    TSQLResult GroupRanges() override {
        return Reading(GroupRangeSelect, [](TSQLiteStatement& s, TSQLResult& r) {
            for (std::int32_t n = 0; n < GroupRangeCount; ++n) {
                s.Bind(1, bench::RangeStart(n));
                s.Bind(2, bench::RangeStart(n) + bench::RangeWidth - 1);
                ReadGroups(s, r);
            }
        });
    }

    TSQLResult InSubquery() override { return Reading(InSubquerySelect, CountRows); }
    TSQLResult ExistsSubquery() override { return Reading(ExistsSubquerySelect, CountRows); }

    TSQLResult ScalarSubquery() override {
        return Reading(ScalarSubquerySelect, [](TSQLiteStatement& s, TSQLResult& r) {
            while (s.Step()) {
                ++r.Rows;
                if (!s.IsNull(1)) ++r.Count;
            }
        });
    }

private:
    static void ReadGroups(TSQLiteStatement& s, TSQLResult& r) {
        while (s.Step()) {
            ++r.Rows;
            r.Count += s.Int(1);
            r.Total += s.Float(2);
        }
    }

    static void CountRows(TSQLiteStatement& s, TSQLResult& r) {
        while (s.Step()) ++r.Rows;
    }

    static void ReadChain(TSQLiteStatement& s, TSQLResult& r) {
        while (s.Step()) {
            ++r.Rows;
            r.Count += s.Int(1);
        }
    }

    template <typename F>
    TSQLResult Reading(const char* sql, F read) {
        TSQLiteStatement statement(db_, sql);
        TSQLResult result;
        if (!statementByStatement_) Exec("BEGIN");
        read(statement, result);
        if (!statementByStatement_) Exec("COMMIT");
        return result;
    }

    void Exec(const char* sql) { bench::SQLiteExec(db_, sql); }

    void Close() {
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

    const bool statementByStatement_;
    sqlite3* db_ = nullptr;
};

} // namespace

std::unique_ptr<TSQLEngine> MakeSQLiteSQL(bool statementByStatement) {
    return std::make_unique<TSQLiteSQL>(statementByStatement);
}

} // namespace sqlbench
