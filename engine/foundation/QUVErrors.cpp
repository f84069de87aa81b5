#include "QUVErrors.h"

#include <vector>

namespace {

std::vector<std::span<const TQUVError>>& Tables() {
    static std::vector<std::span<const TQUVError>> tables;
    return tables;
}

} // namespace

const char* QUVErrorKindName(TQUVErrorKind kind) {
    switch (kind) {
    case TQUVErrorKind::Damaged: return "damaged data";
    case TQUVErrorKind::Locked: return "locked";
    case TQUVErrorKind::IO: return "I/O";
    case TQUVErrorKind::Misuse: return "misuse";
    case TQUVErrorKind::Constraint: return "constraint";
    case TQUVErrorKind::Limit: return "limit";
    case TQUVErrorKind::Unclassified: break;
    }
    return "unclassified";
}

bool QUVRegisterErrors(std::span<const TQUVError> table) {
    for (const auto& t : Tables())
        if (t.data() == table.data()) return true;
    Tables().push_back(table);
    return true;
}

const TQUVError* QUVFindError(std::int32_t code) {
    for (const auto& table : Tables())
        for (const TQUVError& e : table)
            if (e.Code == code) return &e;
    return nullptr;
}

std::span<const std::span<const TQUVError>> QUVErrorTables() { return Tables(); }
