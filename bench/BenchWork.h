// The work both engines do in the storage benchmark: one table of
// RowCount rows (ID the primary key, Code with a secondary index, Name,
// Amount), point lookups by ID, a full scan filtered on Amount, range scans
// over Code, and one 1 MB BLOB value written and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::int32_t RowCount = 100000;
inline constexpr std::int32_t RangeCount = 100;    // range scans per run
inline constexpr std::int32_t RangeWidth = 1000;   // Code values per range
inline constexpr double AmountFilter = 90.0;       // Amount >= this passes the scan's filter
inline constexpr std::int32_t BlobSize = 1 << 20;
inline constexpr std::int32_t SmallValueCount = 1000;  // small values compressed one by one
inline constexpr std::int32_t SmallValueSize = 100;

struct TRow {
    std::int32_t Id;
    std::int32_t Code;
    std::string Name;
    double Amount;
};

// Row `i` (1 .. RowCount). Codes are a permutation of 0 .. RowCount - 1, so
// the index order differs from the insert order.
TRow MakeRow(std::int32_t i);
// The k-th key of the lookups (k from 0): every ID once, in scattered order.
std::int32_t LookupKey(std::int32_t k);
// The lower bound of the r-th range scan over Code.
std::int32_t RangeStart(std::int32_t r);
// Text-like bytes that compress the way documents do.
const std::vector<std::uint8_t>& BlobValue();
// The k-th small value (k from 0): SmallValueSize bytes of such text.
const std::uint8_t* SmallValue(std::int32_t k);

// What each piece of work must find, checked after every run so that both
// engines are seen doing the same work.
struct TExpected {
    std::int64_t ScanRows;     // rows passing the Amount filter
    double ScanAmount;         // their Amount total
    std::int64_t RangeRows;    // rows over all range scans
    std::int64_t LookupCodes;  // total Code over all lookups
};
const TExpected& Expected();

// A fresh folder for the run's database files, removed at exit.
const std::string& WorkFolder();

} // namespace bench
