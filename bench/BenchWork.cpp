/*
 * Produces the benchmark's data by fixed arithmetic instead of at random, so repeated runs get
 * identical rows, keys, ranges and BLOB bytes, and the expected totals can be computed without a
 * database. The BLOB, the totals and the work folder are made on first call and kept until the
 * process ends.
 */
#include "BenchWork.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace bench {

TRow MakeRow(std::int32_t i) {
    TRow row;
    row.Id = i;
    // Multiplied in 64 bits because the product passes the 32-bit range once i exceeds 271,181.
    // Codes lie in 0 to RowCount - 1.
    row.Code = static_cast<std::int32_t>(static_cast<std::int64_t>(i) * 7919 % RowCount);
    row.Name = "Employee " + std::to_string(i);
    // Runs from 0.0 to 99.9 in tenths: i = 28 gives 1036 % 1000 = 36, so 3.6.
    row.Amount = static_cast<double>(static_cast<std::int64_t>(i) * 37 % 1000) / 10.0;
    return row;
}

std::int32_t LookupKey(std::int32_t k) {
    // The + 1 moves the remainder to the IDs, which start at 1.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(k) * 48271 % RowCount) + 1;
}

std::int32_t RangeStart(std::int32_t r) {
    // The modulus keeps start + RangeWidth below RowCount, so no range runs off the end of the
    // Codes.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(r) * 997 % (RowCount - RangeWidth));
}

const std::vector<std::uint8_t>& BlobValue() {
    static const std::vector<std::uint8_t> value = [] {
        static const char* const words[] = {"employee ", "position ", "agreement ", "the ",     "of ",
                                            "salary ",   "review ",   "policy ",    "and ",     "to ",
                                            "business ", "staff ",    "letter ",    "offer ",   "date ",
                                            "period ",   "notice ",   "leave ",     "manager ", "duties "};
        std::vector<std::uint8_t> bytes;
        bytes.reserve(BlobSize);
        std::uint32_t state = 12345;
        while (bytes.size() < static_cast<std::size_t>(BlobSize)) {
            state = state * 1103515245u + 12345u;
            // Takes the higher bits of the state, as the low bits of such a generator repeat after
            // short cycles. The size test cuts the last word so that the value ends at exactly
            // BlobSize.
            for (const char* w = words[(state >> 16) % 20]; *w && bytes.size() < static_cast<std::size_t>(BlobSize);
                 ++w)
                bytes.push_back(static_cast<std::uint8_t>(*w));
            if ((state >> 8) % 13 == 0 && bytes.size() < static_cast<std::size_t>(BlobSize)) bytes.push_back('\n');
        }
        return bytes;
    }();
    return value;
}

const std::uint8_t* SmallValue(std::int32_t k) {
    // Points into the shared BLOB, so nothing is copied or freed; the modulus leaves
    // SmallValueSize bytes after the start. k must not be negative.
    return BlobValue().data() + static_cast<std::size_t>(k) * 997 % (BlobSize - SmallValueSize);
}

const TExpected& Expected() {
    static const TExpected expected = [] {
        TExpected e{};
        std::vector<std::int32_t> codeOfId(RowCount + 1);
        for (std::int32_t i = 1; i <= RowCount; ++i) {
            const TRow row = MakeRow(i);
            codeOfId[static_cast<std::size_t>(i)] = row.Code;
            if (row.Amount >= AmountFilter) {
                ++e.ScanRows;
                e.ScanAmount += row.Amount;
            }
        }
        // Holds only while each Code occurs exactly once, which needs a RowCount that is not a
        // multiple of the prime 7919.
        e.RangeRows = static_cast<std::int64_t>(RangeCount) * RangeWidth;
        for (std::int32_t k = 0; k < RowCount; ++k) e.LookupCodes += codeOfId[static_cast<std::size_t>(LookupKey(k))];
        return e;
    }();
    return expected;
}

const std::string& WorkFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quv-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }();
    // Registered once the name exists, so that it runs before the name goes.
    static const bool removedAtExit = std::atexit([] {
        // The error_code overload reports failure without throwing; an exception leaving an exit
        // handler would terminate the process.
        std::error_code ec;
        std::filesystem::remove_all(WorkFolder(), ec);
    }) == 0;
    (void)removedAtExit;
    return folder;
}

} // namespace bench
