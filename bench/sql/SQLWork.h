// The SQL benchmark's work, the same text on both engines: the storage
// benchmark's rows (BenchWork.h) with a department number, in table Staff
// (ID the primary key, Code indexed) beside a table Depts of fewer
// departments than the staff refer to, so that a LEFT JOIN leaves some
// rows without a partner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BenchWork.h"

namespace sqlbench {

inline constexpr std::int32_t DeptCount = 40;        // Depts rows: 0 .. DeptCount - 1
inline constexpr std::int32_t DeptSpread = 50;       // Staff.Dept = ID % DeptSpread
inline constexpr std::int32_t PointSelectCount = 10000;

inline const char* const CreateStaff =
    "CREATE TABLE Staff (ID INTEGER, Code INTEGER, Name VARCHAR(40), Amount FLOAT, Dept INTEGER, PRIMARY KEY (ID))";
inline const char* const CreateStaffCode = "CREATE INDEX StaffCode ON Staff (Code)";
inline const char* const CreateDepts = "CREATE TABLE Depts (DeptID INTEGER, DeptName VARCHAR(30), PRIMARY KEY (DeptID))";
inline const char* const InsertStaff =
    "INSERT INTO Staff (ID, Code, Name, Amount, Dept) VALUES (:id, :code, :name, :amount, :dept)";
inline const char* const InsertDept = "INSERT INTO Depts (DeptID, DeptName) VALUES (:id, :name)";
inline const char* const PointSelect = "SELECT Code FROM Staff WHERE ID = :id";
inline const char* const LikeSelect = "SELECT ID, Name FROM Staff WHERE Name LIKE '%77%'";
inline const char* const RangeSelect = "SELECT ID, Code FROM Staff WHERE Code >= :low AND Code <= :high";
inline const char* const JoinSelect =
    "SELECT Staff.ID, Depts.DeptName FROM Staff LEFT JOIN Depts ON Staff.Dept = Depts.DeptID";
inline const char* const GroupSelect = "SELECT Dept, COUNT(*) AS N, SUM(Amount) AS Total FROM Staff GROUP BY Dept";
inline const char* const OrderSelect = "SELECT ID, Amount FROM Staff ORDER BY Amount";
// Subqueries: an uncorrelated IN over the first departments; a correlated
// EXISTS and a correlated scalar subquery in the select list, each run for
// the staff whose Code is below SubqueryCodeLimit (read through the index).
inline constexpr std::int32_t SubqueryDeptLimit = 20;
inline constexpr std::int32_t SubqueryCodeLimit = 2000;
inline const char* const InSubquerySelect =
    "SELECT ID FROM Staff WHERE Dept IN (SELECT DeptID FROM Depts WHERE DeptID < 20)";
inline const char* const ExistsSubquerySelect =
    "SELECT s.ID FROM Staff s WHERE s.Code < 2000 AND EXISTS (SELECT DeptID FROM Depts WHERE DeptID = s.Dept)";
inline const char* const ScalarSubquerySelect =
    "SELECT s.ID, (SELECT DeptName FROM Depts WHERE DeptID = s.Dept) AS DeptName FROM Staff s WHERE s.Code < 2000";

inline std::int32_t DeptOf(std::int32_t id) { return id % DeptSpread; }
inline std::string DeptName(std::int32_t dept) { return "Department " + std::to_string(dept); }

// The many-table join: JoinTableCount tables J1, J2, ... (Ak the primary
// key, 1 .. JoinRowCount; Bk a permutation of the same keys; Xk a text),
// listed with commas and tied in a chain by WHERE A1 = B2 AND A2 = B3 ...,
// so that the join gives one row per row of J1. Written once in chain order
// (each table tied to the one before it) and once with the odd tables first
// (none of them tied to another), the same query.
inline constexpr std::int32_t JoinTableCount = 8;
inline constexpr std::int32_t JoinRowCount = 20;
// The Bk of the row whose Ak is `a`.
inline std::int32_t JoinB(std::int32_t table, std::int32_t a) { return (a * 7 + table) % JoinRowCount + 1; }
std::string CreateJoinTable(std::int32_t table);
// One INSERT of every row of the table.
std::string InsertJoinRows(std::int32_t table);
// SELECT J1.A1, Jn.An (n the last table) over the chain; `scattered`: the
// FROM list with the odd tables first.
std::string ChainJoinSelect(bool scattered);
// The chain for the one J1 row whose A1 is the parameter :a, prepared once
// and run for every A1.
std::string ChainJoinByKeySelect();
// Grouping run again: the GROUP BY over the staff of one Code range (the
// first GroupRangeCount of the range SELECTs' ranges), prepared once and
// run for each range.
inline constexpr std::int32_t GroupRangeCount = 10;
inline const char* const GroupRangeSelect =
    "SELECT Dept, COUNT(*) AS N, SUM(Amount) AS Total FROM Staff WHERE Code >= :low AND Code <= :high GROUP BY Dept";

// What one run of each piece of work finds; equal on both engines.
struct TSQLResult {
    std::int64_t Rows = 0;    // rows read
    std::int64_t Count = 0;   // a second count: codes summed, rows with a partner, staff over the groups
    double Total = 0;         // Amount summed where the work sums it
    bool Ordered = true;      // ORDER BY: every row not below its predecessor

    bool operator==(const TSQLResult& other) const;
};

struct TSQLExpected {
    TSQLResult Points, Like, Ranges, Join, Groups, Order, Chain, InSubquery, ExistsSubquery, ScalarSubquery,
        GroupRanges;
};
const TSQLExpected& Expected();

// The engines behind one interface; each call does one piece of work in full.
class TSQLEngine {
public:
    virtual ~TSQLEngine() = default;
    // A new database at `path` with the empty tables and the Code index,
    // and the tables of the many-table join, filled.
    virtual void Create(const std::string& path) = 0;
    // Every Staff and Depts row by the parameterised INSERTs, in one transaction.
    virtual void InsertAll() = 0;
    virtual TSQLResult PointSelects() = 0;
    virtual TSQLResult LikeFilter() = 0;
    virtual TSQLResult RangeSelects() = 0;
    virtual TSQLResult LeftJoin() = 0;
    virtual TSQLResult GroupBy() = 0;
    virtual TSQLResult OrderBy() = 0;
    // The many-table join, its rows counted and J8's keys summed.
    virtual TSQLResult ChainJoin() = 0;
    virtual TSQLResult ScatteredJoin() = 0;
    // The prepared chain run for each J1 row (the chain's result in all),
    // and the prepared GROUP BY run for each Code range (groups counted,
    // staff counted, Amount summed).
    virtual TSQLResult ChainJoinByKey() = 0;
    virtual TSQLResult GroupRanges() = 0;
    // The subquery work: rows counted; the scalar one also counts the rows
    // whose department name is not Null.
    virtual TSQLResult InSubquery() = 0;
    virtual TSQLResult ExistsSubquery() = 0;
    virtual TSQLResult ScalarSubquery() = 0;
};

// `statementByStatement`: each read statement on its own (autocommit)
// instead of each piece of reading in one read transaction.
std::unique_ptr<TSQLEngine> MakeSQLiteSQL(bool statementByStatement);
std::unique_ptr<TSQLEngine> MakeEngineSQL(bool multiUser);

} // namespace sqlbench
