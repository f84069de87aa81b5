/*
 * Runs data through reference-counted transform objects and converts raw bytes to and from text
 * formats. Buffer, stream, file and string transforms bracket their data between BeginPass and
 * EndPass; files and strings are wrapped in streams and go through TransformStream, which hands
 * PassBuffer one chunk at a time. TransformString also uses the format functions, which look a
 * format up by its code in one shared registry, check the input and then call that format's Encode
 * or Decode. The progress callback and the registry are global and shared by all objects.
 * XorBlocks, MixPseudoRandom and TimeBasedSeed stand apart and keep no state.
 */
#include "QUVDecUtil.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "Format.h"
#include "QUVGuards.h"
#include "QUVStreams.h"

// One callback serves all protection objects; the sender argument tells them apart.
TProtectionProgressEvent ProtectionProgress;

// --- TProtection -----------------------------------------------------------

TProtection::TProtection(TProtection* chain) {
    // chain_ is still null here, so this only takes a reference. The circle test cannot fail,
    // because nothing can point to an object that is still being built.
    SetProtection(chain);
}

TProtection::~TProtection() {
    // Gives back the reference on the chained object, which may delete it and so run on down the
    // chain.
    SetProtection(nullptr);
}

std::int32_t TProtection::TakeRef(TProtection* object) {
    if (!object) return 0;
    return ++object->refCount_;
}

// An object whose count is still 0 was never adopted and is left alone; only the step from 1 to 0
// deletes.
std::int32_t TProtection::DropRef(TProtection* object) {
    if (!object || object->refCount_ <= 0) return 0;
    const std::int32_t count = --object->refCount_;
    if (count == 0) delete object;
    return count;
}

void TProtection::SetProtection(TProtection* chain) {
    if (chain == chain_) return;
    // The walk starts at the new chain itself, so chaining an object to itself is caught too. It
    // runs before any count changes, which leaves the old chain intact when it throws.
    for (const TProtection* p = chain; p; p = p->chain_)
        if (p == this) throw EProtection("Circular Protection detected, Protection Object is invalid.");
    // Take the new reference before dropping the old one. With A chained to B and B to C, setting
    // C on A may delete B, and B's destructor drops its reference on C; without A's reference C
    // could go with it.
    TakeRef(chain);
    TProtection* old = std::exchange(chain_, chain);
    DropRef(old);
}

bool TProtection::IsActionEnabled(TPassAction action) const {
    // The range test comes first because the action can hold values up to 255, and shifting a
    // 32-bit value by 32 or more is undefined. With the default mask 0x1F, actions 0 to 4 are
    // enabled and 5 to 7 are not.
    return action <= 7 && (actions_ & (1u << action)) != 0;
}

void TProtection::BeginPass(TPassAction action) {
    if (chain_) chain_->BeginPass(action);
}

void TProtection::EndPass(TPassAction action) {
    if (chain_) chain_->EndPass(action);
}

// The chained object works on the same memory, so an override decides the order: calling this
// version last lets the chain see the transformed bytes, calling it first lets the chain change
// them beforehand.
void TProtection::PassBuffer(void* buffer, std::int32_t size, TPassAction action) {
    if (chain_) chain_->PassBuffer(buffer, size, action);
}

std::int32_t TProtection::TransformBuffer(void* buffer, std::int32_t size, TPassAction action) {
    BeginPass(action);
    // The guard is set up after BeginPass, so a BeginPass that throws is not followed by EndPass.
    const TQUVOnExit end([&] { EndPass(action); });
    PassBuffer(buffer, size, action);
    return size;
}

namespace {

void ReportProgress(TProtection* sender, std::int64_t current, std::int64_t maximum) {
    // Calling an empty std::function throws, hence the test.
    if (ProtectionProgress) ProtectionProgress(sender, current, maximum);
}

} // namespace

void TProtection::TransformStream(rtl::TStream* source, rtl::TStream* dest, TPassAction action, std::int64_t size) {
    if (!source) return;
    if (!dest) dest = source;
    // Only a negative size rewinds the source. With a size of 0 or more, reading starts at the
    // current position; a separate dest is not rewound in either case.
    if (size < 0) {
        size = source->Size();
        source->SetPosition(0);
    }
    BeginPass(action);
    // Runs on each way out once BeginPass has succeeded, also when a chunk throws. The closing (0,
    // 0) report comes before EndPass.
    const TQUVOnExit finish([&] {
        ReportProgress(this, 0, 0);
        EndPass(action);
    });
    constexpr std::int64_t chunkSize = 4096;
    std::vector<std::uint8_t> chunk(chunkSize, 0);
    ReportProgress(this, 0, size);
    // Taken after the possible rewind, so an in-place transform reads and writes from the same
    // offset.
    std::int64_t readPosition = source->Position();
    std::int64_t writePosition = dest->Position();
    std::int64_t remaining = size;
    while (remaining > 0) {
        // For 10000 bytes the chunks are 4096, 4096 and 1808, with progress reports at 4096, 8192
        // and 10000.
        const auto wanted = static_cast<std::int32_t>(std::min(chunkSize, remaining));
        // When source and dest are one stream, the last write moved its position. A digest pass
        // writes nothing, so its reads simply follow one another.
        if (action != paDigest) source->SetPosition(readPosition);
        const std::int32_t got = source->Read(chunk.data(), wanted);
        // A source that ends early stops the loop without an error. The bytes read so far have
        // been processed, and the last chunk report stays below size.
        if (got <= 0) break;
        readPosition += got;
        PassBuffer(chunk.data(), got, action);
        if (action != paDigest) {
            // Separate positions let source and dest be the same stream.
            dest->SetPosition(writePosition);
            if (dest->Write(chunk.data(), got) != got) throw EProtection("Stream write error");
            writePosition += got;
        }
        remaining -= got;
        ReportProgress(this, size - remaining, size);
    }
}

void TProtection::TransformFile(const std::string& sourceName, const std::string& destName, TPassAction action) {
    // Open modes of TQUVFileStream: read, read and write, others may read and write.
    constexpr std::uint16_t openRead = 0x0040;
    constexpr std::uint16_t openReadWrite = 0x0042;
    const bool blankDest = destName.find_first_not_of(" \t") == std::string::npos;
    std::error_code error;
    // Comparing names misses two spellings of one file, such as "a.bin" and "./a.bin", so the file
    // system is asked as well. With the error argument it does not throw; a dest that does not
    // exist yet counts as a different file.
    const bool sameFile = blankDest || destName == sourceName || std::filesystem::equivalent(sourceName, destName, error);
    if (sameFile) {
        TQUVFileStream file(sourceName, openReadWrite, false);
        TransformStream(&file, nullptr, action, -1);
        return;
    }
    TQUVFileStream source(sourceName, openRead, false);
    // A digest has no output, so the dest file is not created even though a name was given.
    if (action == paDigest) {
        TransformStream(&source, nullptr, action, -1);
        return;
    }
    TQUVFileStream dest(destName, QUVFileStreamCreateMode, false);
    TransformStream(&source, &dest, action, -1);
    // TransformStream leaves dest just behind the last byte written, so the position is the length
    // to keep.
    dest.SetSize(dest.Position());
}

std::string TProtection::TransformString(const std::string& text, TPassAction action, std::int32_t code) {
    // Empty text returns before any pass begins, so BeginPass and EndPass do not run for it.
    if (text.empty()) return {};
    const std::string bytes =
        action == paDecode ? DecodeStringFormat(text.data(), static_cast<std::int32_t>(text.size()), code) : text;
    TQUVMemoryStream stream;
    if (stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size())) != static_cast<std::int32_t>(bytes.size()))
        throw EProtection("Stream write error");
    // Writing left the stream at its end; the size of -1 makes TransformStream rewind and take all
    // of it. With no dest, the result replaces the input in the same memory.
    TransformStream(&stream, nullptr, action, -1);
    std::string result(static_cast<std::size_t>(stream.Size()), '\0');
    if (!result.empty()) std::memcpy(result.data(), stream.Buffer(), result.size());
    if (action == paDecode) return result;
    return EncodeStringFormat(result.data(), static_cast<std::int32_t>(result.size()), code);
}

// --- Text formats ------------------------------------------------------------

namespace {

// The length of a text or byte block; below 0 means up to the terminating zero.
std::size_t EffectiveLength(const void* data, std::int32_t length) {
    if (!data) return 0;
    // Raw bytes may contain zeros, which would cut the block short here; such data needs an
    // explicit length.
    if (length < 0) return std::strlen(static_cast<const char*>(data));
    return static_cast<std::size_t>(length);
}

int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

constexpr std::string_view Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// "=" also yields -1, which Decode relies on to count padding.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Built on the first call, so formats can be registered during static initialization of other
// units. The vector holds bare pointers: a registered format must live as long as it can be looked
// up.
std::vector<const TStringFormat*>& Registry() {
    static const TStringFormat copyFormat;
    static const TStringFormat_HEX hexFormat;
    static const TStringFormat_HEXL hexLowerFormat;
    static const TStringFormat_MIME64 base64Format;
    static std::vector<const TStringFormat*> registry{&copyFormat, &hexFormat, &hexLowerFormat, &base64Format};
    return registry;
}

} // namespace

std::string TStringFormat::Decode(const void* text, std::int32_t length) const {
    return std::string(static_cast<const char*>(text), EffectiveLength(text, length));
}

std::string TStringFormat::Encode(const void* bytes, std::int32_t length) const {
    return std::string(static_cast<const char*>(bytes), EffectiveLength(bytes, length));
}

std::string TStringFormat::DisplayName() const { return "copy Input to Output"; }
std::int32_t TStringFormat::FormatCode() const { return 1; }
bool TStringFormat::IsValidText(const void*, std::int32_t, bool) const { return true; }

std::string TStringFormat_HEX::Encode(const void* bytes, std::int32_t length) const {
    const std::size_t n = EffectiveLength(bytes, length);
    const auto* in = static_cast<const unsigned char*>(bytes);
    // Only the first 16 characters serve as digits. The table is virtual, so byte 0xAF becomes
    // "AF" here and "af" in TStringFormat_HEXL, which needs no Encode of its own.
    const std::string_view digits = CharacterTable();
    std::string text;
    text.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        text.push_back(digits[in[i] >> 4]);
        text.push_back(digits[in[i] & 0x0F]);
    }
    return text;
}

std::string TStringFormat_HEX::Decode(const void* text, std::int32_t length) const {
    const std::size_t n = EffectiveLength(text, length);
    const auto* in = static_cast<const unsigned char*>(text);
    std::string bytes;
    bytes.reserve(n / 2 + 1);
    // Holds the first digit of a pair until the second arrives, -1 while none is waiting.
    // Separators between the two do not break the pair, and a single digit left at the end is
    // dropped.
    int high = -1;
    bool restarted = false;
    for (std::size_t i = 0; i < n; ++i) {
        const int value = HexDigitValue(in[i]);
        if (value >= 0) {
            if (high < 0) {
                high = value;
            } else {
                bytes.push_back(static_cast<char>((high << 4) | value));
                // Only the first prefix restarts. In "0x41" the 0 waits as a high digit, the x
                // discards it, and 4 and 1 give byte 0x41; a later x or $ is skipped like a
                // separator.
                high = -1;
            }
        } else if (!restarted && (in[i] == 'X' || in[i] == 'x' || in[i] == '$')) {
            // A prefix such as 0x or $ is dropped together with what came before it.
            bytes.clear();
            high = -1;
            restarted = true;
        }
    }
    return bytes;
}

std::string TStringFormat_HEX::DisplayName() const { return "Hexadecimal"; }
std::int32_t TStringFormat_HEX::FormatCode() const { return 16; }

std::string_view TStringFormat_HEX::CharacterTable() const {
    // Encode indexes the first 16 characters, so their order must not change. The rest matters
    // only to IsValidText, which is why the lower-case digits are listed too.
    return "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r";
}

bool TStringFormat_HEX::IsValidText(const void* data, std::int32_t length, bool isText) const {
    if (!isText) return true;
    const std::size_t n = EffectiveLength(data, length);
    const auto* in = static_cast<const char*>(data);
    // Virtual as well, so the lower-case and Base64 classes share this test with their own tables.
    const std::string_view table = CharacterTable();
    for (std::size_t i = 0; i < n; ++i)
        if (table.find(in[i]) == std::string_view::npos) return false;
    return true;
}

std::string TStringFormat_HEXL::DisplayName() const { return "Hexadecimal lowercase"; }
std::int32_t TStringFormat_HEXL::FormatCode() const { return 1016; }

std::string_view TStringFormat_HEXL::CharacterTable() const {
    return "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r";
}

std::string TStringFormat_MIME64::Encode(const void* bytes, std::int32_t length) const {
    const std::size_t n = EffectiveLength(bytes, length);
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string text;
    text.reserve((n + 2) / 3 * 4);
    for (std::size_t i = 0; i < n; i += 3) {
        const std::size_t left = n - i;
        // Packs up to three bytes into 24 bits, with zeros for missing ones. The single byte 0x41
        // gives 0x410000, whose first two 6-bit values are both 16, so the text is "QQ==".
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (left > 1 ? std::uint32_t{in[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{in[i + 2]} : 0);
        text.push_back(Base64Alphabet[(group >> 18) & 63]);
        text.push_back(Base64Alphabet[(group >> 12) & 63]);
        text.push_back(left > 1 ? Base64Alphabet[(group >> 6) & 63] : '=');
        text.push_back(left > 2 ? Base64Alphabet[group & 63] : '=');
    }
    return text;
}

std::string TStringFormat_MIME64::Decode(const void* text, std::int32_t length) const {
    const std::size_t n = EffectiveLength(text, length);
    const auto* in = static_cast<const unsigned char*>(text);
    // Keep only the alphabet and "=", then complete the last group with "=".
    std::string kept;
    // Room for up to three added "=" characters.
    kept.reserve(n + 3);
    for (std::size_t i = 0; i < n; ++i)
        if (in[i] == '=' || Base64Value(in[i]) >= 0) kept.push_back(static_cast<char>(in[i]));
    while (kept.size() % 4 != 0) kept.push_back('=');

    std::string bytes;
    bytes.reserve(kept.size() / 4 * 3);
    // Counted over all groups, since the bytes are cut off only once at the end. "QUI" is
    // completed to "QUI=", yields three bytes and loses one, leaving "AB". For "====" the count of
    // 4 exceeds the 3 bytes made, so the cut is limited to the output size.
    std::size_t padding = 0;
    for (std::size_t i = 0; i < kept.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int value = Base64Value(static_cast<unsigned char>(kept[i + j]));
            if (value < 0) ++padding;
            group = (group << 6) | static_cast<std::uint32_t>(value < 0 ? 0 : value);
        }
        // The casts keep the low 8 bits, so each shift picks out one byte of the group.
        bytes.push_back(static_cast<char>(group >> 16));
        bytes.push_back(static_cast<char>(group >> 8));
        bytes.push_back(static_cast<char>(group));
    }
    // Every "=" shortens the output by one byte.
    bytes.resize(bytes.size() - std::min(padding, bytes.size()));
    return bytes;
}

std::string TStringFormat_MIME64::DisplayName() const { return "MIME Base 64"; }
std::int32_t TStringFormat_MIME64::FormatCode() const { return 4196; }

std::string_view TStringFormat_MIME64::CharacterTable() const {
    return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r";
}

const TStringFormat* FindStringFormat(std::int32_t code) {
    // Code -1 is an alias for the default, Base64 unless code 4196 has been re-registered.
    if (code == -1) code = DefaultStringFormatCode;
    for (const TStringFormat* format : Registry())
        if (format->FormatCode() == code) return format;
    return nullptr;
}

void RegisterStringFormatClasses(std::span<const TStringFormat* const> formats) {
    auto& registry = Registry();
    for (const TStringFormat* format : formats) {
        // A format with code -1 could not be found again, because FindStringFormat turns -1 into
        // the default code.
        if (!format || format->FormatCode() == -1) continue;
        bool replaced = false;
        for (auto& entry : registry) {
            if (entry->FormatCode() == format->FormatCode()) {
                // Overwriting in place keeps codes unique, so a built-in format can be swapped for
                // another of the same code.
                entry = format;
                replaced = true;
                break;
            }
        }
        if (!replaced) registry.push_back(format);
    }
}

namespace {

// The shared frame of encoding and decoding by format code.
std::string TransformStringFormat(const void* data, std::int32_t length, std::int32_t code, bool isText) {
    // Empty input and code 0 return before the lookup, so an unknown code raises an error only
    // when there is data to convert.
    if (!data || code == 0) return {};
    const std::size_t n = EffectiveLength(data, length);
    if (n == 0) return {};
    const TStringFormat* format = FindStringFormat(code);
    if (!format) throw EStringFormat(rtl::Format("String Format \"%d\" not exists.", {code}));
    // The length is settled here once, so the format receives an explicit size and does not search
    // for a terminating zero again.
    const auto size = static_cast<std::int32_t>(n);
    if (!format->IsValidText(data, size, isText))
        throw EStringFormat(rtl::Format(isText ? "Input is not an valid %s Format." : "Input can not be convert to %s Format.",
                                        {format->DisplayName()}));
    return isText ? format->Decode(data, size) : format->Encode(data, size);
}

} // namespace

std::string EncodeStringFormat(const void* bytes, std::int32_t length, std::int32_t code) {
    return TransformStringFormat(bytes, length, code, false);
}

std::string DecodeStringFormat(const void* text, std::int32_t length, std::int32_t code) {
    return TransformStringFormat(text, length, code, true);
}

// --- Block helpers -----------------------------------------------------------

void XorBlocks(const void* a, const void* b, std::int32_t count, void* dest) {
    const auto* pa = static_cast<const std::uint8_t*>(a);
    const auto* pb = static_cast<const std::uint8_t*>(b);
    auto* pd = static_cast<std::uint8_t*>(dest);
    // Each byte is read before its own place is written, so dest may equal a or b. A dest that
    // starts inside an input would overwrite bytes still to be read. A count of 0 or less does
    // nothing.
    for (std::int32_t i = 0; i < count; ++i) pd[i] = pa[i] ^ pb[i];
}

std::uint32_t MixPseudoRandom(std::uint32_t seed, void* buffer, std::int32_t count) {
    if (!buffer) return seed;
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::int32_t i = 0; i < count; ++i) {
        seed ^= p[i];
        // Unsigned arithmetic wraps modulo 2^32, which the generator needs. From seed 0, two zero
        // bytes give the seeds 1 and 134775814, whose top bytes are 0 and 8.
        seed = seed * 134775813u + 1u;
        p[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    // The seed is the whole state, so passing it to the next call continues as if both buffers
    // were one.
    return seed;
}

std::uint32_t TimeBasedSeed() {
    timespec now{};
    timespec counter{};
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_MONOTONIC, &counter);
    // Stays below 86400000; 01:01:01.5 UTC gives 3661500.
    const auto msOfDay = static_cast<std::uint32_t>((now.tv_sec % 86400) * 1000 + now.tv_nsec / 1000000);
    const auto ticks = static_cast<std::uint64_t>(counter.tv_sec) * 1000000000u + static_cast<std::uint64_t>(counter.tv_nsec);
    // The low half of the nanosecond count wraps about every 4.3 seconds, so the high half is
    // mixed in too.
    return msOfDay ^ static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(ticks >> 32);
}
