// Base of the cipher library: reference-counted, chainable protection objects
// with their three-step pass (begin, buffers, end), the text encodings of raw
// bytes (hexadecimal and Base64) with their registry, and small block helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "RtlExcept.h"
#include "Stream.h"

// Protection chain errors.
class EProtection : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// Text format errors.
class EStringFormat : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// One pass action of a protection object. Values above 7 count as disabled.
enum TPassAction : std::uint8_t { paEncode = 0, paDecode = 1, paScramble = 2, paDigest = 3, paWipe = 4 };

class TProtection;

// Progress of a stream transform: (0, size) at the start, the bytes done
// after each chunk, (0, 0) at the end. None is installed by default.
using TProtectionProgressEvent = std::function<void(TProtection* sender, std::int64_t current, std::int64_t maximum)>;
extern TProtectionProgressEvent ProtectionProgress;

// A set of pass actions: bit n stands for action n.
using TPassActions = std::uint32_t;
inline constexpr TPassActions AllPassActions = 0x1F;

// A transform object that lives by reference counting and may chain to another
// one, which then sees every pass as well. Objects are created with `new` and
// adopted at once by a TProtectionRef (or MakeProtection); they delete
// themselves when their last counted reference is dropped.
class TProtection {
public:
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    // Add or release one counted reference; the new count, or 0 for none.
    static std::int32_t TakeRef(TProtection* object);
    static std::int32_t DropRef(TProtection* object);
    std::int32_t RefCount() const { return refCount_; }

    // The chained object, held by one counted reference. Setting a chain that
    // would reach this object again raises EProtection and keeps the old chain.
    TProtection* Protection() const { return chain_; }
    void SetProtection(TProtection* chain);

    TPassActions Actions() const { return actions_; }
    void SetActions(TPassActions actions) { actions_ = actions; }
    bool IsActionEnabled(TPassAction action) const;

    // The base versions only pass the call on to the chained object.
    virtual void BeginPass(TPassAction action);
    virtual void EndPass(TPassAction action);
    virtual void PassBuffer(void* buffer, std::int32_t size, TPassAction action);

    // Begin, one pass over the whole buffer, end (also after a failure); the size.
    std::int32_t TransformBuffer(void* buffer, std::int32_t size, TPassAction action);
    // `size` bytes of the source (below 0: all of it, from its start) through
    // the pass in chunks of 4096 bytes, written to dest at its position (no
    // dest: back into the source, in place). A digest pass writes nothing.
    // A short write raises EProtection.
    void TransformStream(rtl::TStream* source, rtl::TStream* dest, TPassAction action, std::int64_t size);
    // A whole file through the pass into a new dest file, cut to what was
    // written; in place when the dest name is blank or names the same file.
    void TransformFile(const std::string& sourceName, const std::string& destName, TPassAction action);
    // The bytes of the text through the pass. Decoding first decodes the text
    // from the format `code` and returns the bytes; other actions return the
    // result encoded in that format.
    std::string TransformString(const std::string& text, TPassAction action, std::int32_t code);

protected:
    explicit TProtection(TProtection* chain);
    virtual ~TProtection();

private:
    std::int32_t refCount_ = 0;
    TProtection* chain_ = nullptr;
    TPassActions actions_ = AllPassActions;
};

// An owning counted reference to a protection object.
template <class T>
class TProtectionRef {
public:
    TProtectionRef() = default;
    explicit TProtectionRef(T* object) : object_(object) { TProtection::TakeRef(object_); }
    TProtectionRef(const TProtectionRef& other) : TProtectionRef(other.object_) {}
    TProtectionRef(TProtectionRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    TProtectionRef(const TProtectionRef<U>& other) : TProtectionRef(other.get()) {}
    ~TProtectionRef() { TProtection::DropRef(object_); }

    TProtectionRef& operator=(TProtectionRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

template <class T, class... Args>
TProtectionRef<T> MakeProtection(Args&&... args) {
    return TProtectionRef<T>(new T(std::forward<Args>(args)...));
}

// --- Text formats of raw bytes -------------------------------------------

// A text format; instances hold no data, the registry keeps one of each class.
// A length below 0 means: up to the terminating zero byte.
class TStringFormat {
public:
    virtual ~TStringFormat() = default;
    // Copies bytes unchanged in both directions.
    virtual std::string Decode(const void* text, std::int32_t length) const;
    virtual std::string Encode(const void* bytes, std::int32_t length) const;
    virtual std::string DisplayName() const;
    virtual std::int32_t FormatCode() const;
    virtual bool IsValidText(const void* data, std::int32_t length, bool isText) const;

    std::string Decode(std::string_view text) const { return Decode(text.data(), static_cast<std::int32_t>(text.size())); }
    std::string Encode(std::string_view bytes) const { return Encode(bytes.data(), static_cast<std::int32_t>(bytes.size())); }
};

// Two characters per byte, high nibble first, upper-case digits.
class TStringFormat_HEX : public TStringFormat {
public:
    using TStringFormat::Decode;
    using TStringFormat::Encode;
    std::string Decode(const void* text, std::int32_t length) const override;
    std::string Encode(const void* bytes, std::int32_t length) const override;
    std::string DisplayName() const override;
    std::int32_t FormatCode() const override;
    // Text is valid when every character is in the whole character table; bytes always are.
    bool IsValidText(const void* data, std::int32_t length, bool isText) const override;
    // The alphabet first, then the other characters the validity test accepts.
    virtual std::string_view CharacterTable() const;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
public:
    std::string DisplayName() const override;
    std::int32_t FormatCode() const override;
    std::string_view CharacterTable() const override;
};

// Base64 with "=" padding and no line breaks; decoding skips what it cannot use.
class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
    using TStringFormat::Decode;
    using TStringFormat::Encode;
    std::string Decode(const void* text, std::int32_t length) const override;
    std::string Encode(const void* bytes, std::int32_t length) const override;
    std::string DisplayName() const override;
    std::int32_t FormatCode() const override;
    std::string_view CharacterTable() const override;
};

inline constexpr std::int32_t DefaultStringFormatCode = 4196;

// The registered format with that code (-1: the default code), or none.
const TStringFormat* FindStringFormat(std::int32_t code);
// Replaces the registered format of the same code, or adds it; none and code -1 are skipped.
void RegisterStringFormatClasses(std::span<const TStringFormat* const> formats);

// Bytes to text in the format `code`; empty for no bytes, code 0 or length 0.
std::string EncodeStringFormat(const void* bytes, std::int32_t length, std::int32_t code);
// Text in the format `code` back to bytes; empty for no text, code 0 or length 0.
std::string DecodeStringFormat(const void* text, std::int32_t length, std::int32_t code);

// --- Block helpers -------------------------------------------------------

// dest[i] := a[i] xor b[i] for count bytes; dest may be a or b.
void XorBlocks(const void* a, const void* b, std::int32_t count, void* dest);

// Scrambles the buffer in place with the runtime's linear congruential
// generator fed by its bytes; the new seed. No buffer leaves the seed.
std::uint32_t MixPseudoRandom(std::uint32_t seed, void* buffer, std::int32_t count);

// Milliseconds of the current UTC day, mixed with the high-resolution counter.
std::uint32_t TimeBasedSeed();
