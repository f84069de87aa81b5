// The engine's native errors: every code with its kind and message text,
// side by side, in one table per layer, and one lookup over all of them.
//
// A layer lists its errors once, as an X-macro of rows
//     X(Name, code, Kind, "message text")
// and expands it with QUV_DEFINE_ERRORS (below): every row becomes a named
// constant QUVErr<Name> of type TQUVError, the rows become the layer's table,
// and the table joins the lookup as soon as any unit that includes the
// layer's header is part of the program. Raise sites name the error, never
// the number:
//     throw EQUVException(QUVErrFileSeek, {position, fileName});
// A message text is a format (rtl::Format) when the raise passes arguments;
// where a helper builds the text (a stream or file helper, a shared check),
// the row names the helper's format constant, so the text stands once. Codes
// are unique across all layers but where a layer lists the codes it shares
// on purpose (QUV_DEFINE_ERRORS_WITH, and a check beside the table); a test
// checks it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

// What a failure means to the caller that has to react to it.
enum class TQUVErrorKind : std::uint8_t {
    Damaged,       // stored data does not hold what it claims (a file, a page, a stream)
    Locked,        // a lock could not be had in time; trying again later may work
    IO,            // the operating system refused a read, write, size change or flush
    Misuse,        // a call the engine cannot serve: wrong state, missing object, unknown name
    Constraint,    // a value breaks a constraint of the table
    Limit,         // a size, count or depth beyond what the engine or the format can hold
    Unclassified,  // a code that no table lists
};

const char* QUVErrorKindName(TQUVErrorKind kind);

struct TQUVError {
    std::int32_t Code;
    TQUVErrorKind Kind;
    std::string_view Format;

    // Helpers that pass a code on to the raise take the error itself.
    constexpr operator std::int32_t() const { return Code; }
};

// Texts that helper routines build for the codes their callers hand them. The
// rows of those codes name the same constant, so that each text stands once.
// The message raised when an internal object that must exist is missing:
inline constexpr const char* QUVNilPointerMessage = "Nil pointer occured";
// The checked stream routines (QUVStreams.h):
inline constexpr const char* QUVStreamReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
inline constexpr const char* QUVStreamWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
inline constexpr const char* QUVStreamSeekMessage = "Cannot set stream position to %d. Position = %d, Size = %d";

// Adds a layer's table to the lookup; true, so that it can initialise a flag.
bool QUVRegisterErrors(std::span<const TQUVError> table);
// The row of `code` in any table that joined, or nullptr.
const TQUVError* QUVFindError(std::int32_t code);
// Every table that joined, in the order they joined.
std::span<const std::span<const TQUVError>> QUVErrorTables();

// True when no two rows of `table` share a code, but for the codes listed
// in `repeated`: each of them stands in exactly two rows. Sorted first, so
// that a table of hundreds of rows stays within the compilers' limits on
// the steps of a constant evaluation.
template <std::size_t N>
constexpr bool QUVCodesUnique(const TQUVError (&table)[N], std::span<const std::int32_t> repeated = {}) {
    std::array<std::int32_t, N> codes{};
    for (std::size_t i = 0; i < N; ++i) codes[i] = table[i].Code;
    std::sort(codes.begin(), codes.end());
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (codes[i] != codes[i + 1]) continue;
        if (std::find(repeated.begin(), repeated.end(), codes[i]) == repeated.end()) return false;
        if (i + 2 < N && codes[i + 2] == codes[i]) return false;
        ++pairs;
    }
    return pairs == repeated.size();
}

// How many codes of `table` also stand in `other`, each listed in `shared`
// and of the same kind in both tables unless also listed in `kindsDiffer`
// (one code the system gives to two unrelated failures); -1 when a code
// that stands in both is not listed or differs in kind unlisted.
template <std::size_t N, std::size_t M>
constexpr int QUVSharedCodeCount(const TQUVError (&table)[N], const TQUVError (&other)[M],
                                 std::span<const std::int32_t> shared,
                                 std::span<const std::int32_t> kindsDiffer = {}) {
    std::array<std::pair<std::int32_t, TQUVErrorKind>, N> a{};
    std::array<std::pair<std::int32_t, TQUVErrorKind>, M> b{};
    for (std::size_t i = 0; i < N; ++i) a[i] = {table[i].Code, table[i].Kind};
    for (std::size_t i = 0; i < M; ++i) b[i] = {other[i].Code, other[i].Kind};
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    int found = 0;
    for (std::size_t i = 0, j = 0; i < N && j < M;) {
        if (a[i].first < b[j].first) {
            ++i;
        } else if (b[j].first < a[i].first) {
            ++j;
        } else {
            if (a[i].second != b[j].second &&
                std::find(kindsDiffer.begin(), kindsDiffer.end(), a[i].first) == kindsDiffer.end())
                return -1;
            if (std::find(shared.begin(), shared.end(), a[i].first) == shared.end()) return -1;
            ++found;
            ++i;
            ++j;
        }
    }
    return found;
}

#define QUV_ERROR_CONSTANT(name, code, kind, text) \
    inline constexpr TQUVError QUVErr##name{code, TQUVErrorKind::kind, text};
#define QUV_ERROR_ROW(name, code, kind, text) QUVErr##name,
// Expands `list` into its named constants, each made by `constant` (a macro
// of the row's four parts), and the table `tableName`, in which the codes
// of `repeated` (a span of codes) stand twice and every other code once.
#define QUV_DEFINE_ERRORS_WITH(constant, list, tableName, repeated)                \
    list(constant)                                                                 \
    inline constexpr TQUVError tableName[] = {list(QUV_ERROR_ROW)};                \
    static_assert(QUVCodesUnique(tableName, repeated), "two rows of " #tableName " share a code"); \
    inline const bool tableName##Joined = QUVRegisterErrors(tableName);
// Expands `list` into constants of type TQUVError and the table `tableName`,
// every code once.
#define QUV_DEFINE_ERRORS(list, tableName) \
    QUV_DEFINE_ERRORS_WITH(QUV_ERROR_CONSTANT, list, tableName, std::span<const std::int32_t>{})
