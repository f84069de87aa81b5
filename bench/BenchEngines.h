// The two engines of the storage benchmark behind one interface; each
// operation does one piece of the work of BenchWork.h in full.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class TBenchEngine {
public:
    virtual ~TBenchEngine() = default;
    // A new database file at `path` holding the empty table and its index.
    virtual void Create(const std::string& path) = 0;
    // Inserts every row in one transaction.
    virtual void InsertAll() = 0;
    // Looks every ID up once; the total of the Codes found.
    virtual std::int64_t LookupAll() = 0;
    // Reads every row, keeping those whose Amount passes the filter.
    virtual void ScanFiltered(std::int64_t& rows, double& amount) = 0;
    // The range scans over the Code index; the rows found.
    virtual std::int64_t RangeScans() = 0;
    // One transaction that changes the Amount of the row with ID `id` and
    // commits: commits one after the other, as a user's saves come.
    virtual void CommitOneChange(std::int32_t id) = 0;
    // Stores the BLOB value as a new row (one transaction), compressed with
    // `compression` where the engine can; its key.
    virtual std::int32_t WriteBlob(std::int32_t compression) = 0;
    // Reads the BLOB value of the row with that key into `value`, whose
    // buffer the caller keeps from read to read: a 1 MB buffer made and freed
    // per read lets the allocator hand its pages back to the system and fault
    // them in afresh, which would time the allocator rather than the engine.
    virtual void ReadBlob(std::int32_t key, std::vector<std::uint8_t>& value) = 0;
};

std::unique_ptr<TBenchEngine> MakeSQLiteEngine();
// This engine with its database opened single-user or multi-user.
std::unique_ptr<TBenchEngine> MakeStorageEngine(bool multiUser);

} // namespace bench
