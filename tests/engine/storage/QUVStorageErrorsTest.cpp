// The storage layer's error table beside the foundation's: no code twice, and
// the kinds that callers react to (locked, I/O, damaged data) given alike to
// rows that report the same failure.
#include <regex>
#include <string>
#include <string_view>

#include "ErrorTableCheck.h"
#include "QUVStorageErrors.h"

TEST(ErrorTables, StorageAndFoundationCodesStandOnce) { CheckJoinedErrorTables(2); }

TEST(ErrorTables, RowsThatReportTheSameFailureHaveTheSameKind) {
    struct Rule {
        std::string_view start;
        TQUVErrorKind kind;
    };
    const Rule rules[] = {
        {QUVStreamReadMessage, TQUVErrorKind::Damaged},  // a stored stream shorter than it claims
        {QUVStreamWriteMessage, TQUVErrorKind::IO},
        {QUVFileReadMessage, TQUVErrorKind::IO},
        {QUVFileWriteMessage, TQUVErrorKind::IO},
        {QUVPageTypeMessage, TQUVErrorKind::Damaged},
        {QUVDamagedChainMessage, TQUVErrorKind::Damaged},
        {"Index integrity violated.", TQUVErrorKind::Damaged},
        {"Database is locked", TQUVErrorKind::Locked},
        {"Table is locked", TQUVErrorKind::Locked},
        {"Stream block size = 0 is not allowed", TQUVErrorKind::Misuse},
    };
    // A lock, as a word of its own or in "unlock", "locked": never the "lock" of "block".
    const std::regex aboutLocks("(^|[^bB])[Ll]ock");
    int checked = 0;
    for (const auto& table : QUVErrorTables()) {
        for (const TQUVError& e : table) {
            for (const Rule& r : rules) {
                if (!e.Format.starts_with(r.start)) continue;
                EXPECT_EQ(r.kind, e.Kind) << e.Code << " " << e.Format;
                ++checked;
            }
            if (e.Kind == TQUVErrorKind::Locked) {
                EXPECT_TRUE(std::regex_search(std::string(e.Format), aboutLocks)) << e.Code << " " << e.Format;
            }
        }
    }
    EXPECT_GT(checked, 150);
}
