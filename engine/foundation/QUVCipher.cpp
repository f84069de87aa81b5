#include "QUVCipher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/md4.h>
#include <cryptopp/misc.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include "Format.h"
#include "LittleEndian.h"

// The published transforms keep their round keys in blocks that are
// overwritten with zeros when they are destroyed, so destroying a schedule
// wipes the key material it derived.
class TCipherSchedule {
public:
    virtual ~TCipherSchedule() = default;
};

namespace {

using CryptoPP::byte;

template <class T>
TProtectionRef<THash> CreateHashAs() {
    return TProtectionRef<THash>(new T());
}

template <class T>
TProtectionRef<TCipher> CreateCipherAs(const std::string& password, TProtection* chain) {
    return CreateCipher<T>(password, chain);
}

// A key copied into a zeroed work area of fixed size, wiped when it goes.
template <std::size_t N>
class TPaddedKey {
public:
    TPaddedKey(const std::uint8_t* key, std::int32_t length) {
        if (length > 0) std::memcpy(bytes_.data(), key, std::min(static_cast<std::size_t>(length), N));
    }
    ~TPaddedKey() { CryptoPP::SecureWipeBuffer(bytes_.data(), N); }
    const byte* data() const { return bytes_.data(); }

private:
    std::array<byte, N> bytes_{};
};

// The padded key length a class uses for `length` key bytes: the first of `sizes` that holds them.
std::size_t PaddedLength(std::int32_t length, std::initializer_list<std::size_t> sizes) {
    for (std::size_t size : sizes)
        if (static_cast<std::size_t>(length) <= size) return size;
    return *(sizes.end() - 1);
}

template <class Algorithm>
struct TPairSchedule : TCipherSchedule {
    typename Algorithm::Encryption Enc;
    typename Algorithm::Decryption Dec;
};

// Both directions of a published cipher keyed with the first `keyLength`
// bytes of the key zero-padded to N bytes.
template <class Algorithm, std::size_t N>
std::unique_ptr<TCipherSchedule> PaddedPairSchedule(const std::uint8_t* key, std::int32_t length,
                                                    std::size_t keyLength) {
    const TPaddedKey<N> padded(key, length);
    auto schedule = std::make_unique<TPairSchedule<Algorithm>>();
    schedule->Enc.SetKey(padded.data(), keyLength);
    schedule->Dec.SetKey(padded.data(), keyLength);
    return schedule;
}

using TRijndaelSchedule = TPairSchedule<CryptoPP::Rijndael>;
using TBlowfishSchedule = TPairSchedule<CryptoPP::Blowfish>;
using TTwofishSchedule = TPairSchedule<CryptoPP::Twofish>;
using TSquareSchedule = TPairSchedule<CryptoPP::Square>;

// Encryption and decryption schedules of up to three DES keys K1, K2, K3.
struct TDESSchedule : TCipherSchedule {
    std::array<CryptoPP::DES::Encryption, 3> Enc;
    std::array<CryptoPP::DES::Decryption, 3> Dec;
};

byte* Bytes(void* block) { return static_cast<byte*>(block); }

// Exchanges the second and third 32-bit words of a 24-byte block.
void ExchangeMiddleWords(void* block) {
    auto* b = static_cast<std::uint8_t*>(block);
    std::swap_ranges(b + 4, b + 8, b + 8);
}

} // namespace

// --- Hashes --------------------------------------------------------------------

const THashClass THash_MD4::Class{"THash_MD4", 16, &CreateHashAs<THash_MD4>};
const THashClass THash_RipeMD128::Class{"THash_RipeMD128", 16, &CreateHashAs<THash_RipeMD128>};
const THashClass THash_RipeMD256::Class{"THash_RipeMD256", 32, &CreateHashAs<THash_RipeMD256>};

void THash::BeginPass(TPassAction action) {
    HashInit();
    if (action == paWipe) MixPseudoRandom(TimeBasedSeed(), DigestPointer(), DigestSize());
    TProtection::BeginPass(action);
}

void THash::EndPass(TPassAction action) {
    TProtection::EndPass(action);
    if (action == paDigest)
        HashFinal();
    else
        HashInit();
}

void THash::PassBuffer(void* buffer, std::int32_t size, TPassAction action) {
    if (action != paDecode) TProtection::PassBuffer(buffer, size, action);
    if (IsActionEnabled(action) && buffer) {
        auto* data = static_cast<std::uint8_t*>(buffer);
        const std::int32_t digestSize = DigestSize();
        switch (action) {
        case paDigest:
            HashUpdate(buffer, size);
            break;
        case paScramble:
        case paWipe:
            // Each piece is replaced by the digest of everything hashed so far.
            for (std::int32_t done = 0; done < size; done += digestSize) {
                const std::int32_t piece = std::min(digestSize, size - done);
                HashUpdate(data + done, piece);
                HashFinal();
                std::memcpy(data + done, DigestPointer(), static_cast<std::size_t>(piece));
            }
            break;
        case paEncode:
        case paDecode:
            // A keystream of digests of digests, XOR-ed into the pieces.
            for (std::int32_t done = 0; done < size; done += digestSize) {
                const std::int32_t piece = std::min(digestSize, size - done);
                HashUpdate(DigestPointer(), digestSize);
                HashFinal();
                XorBlocks(data + done, DigestPointer(), piece, data + done);
            }
            break;
        default:
            break;
        }
    }
    if (action == paDecode) TProtection::PassBuffer(buffer, size, action);
}

THash_MD4::THash_MD4(const THashClass& hashClass, TProtection* chain) : THash(hashClass, chain) {
    std::memset(state_, 0, sizeof state_);
    std::memset(buffer_, 0, sizeof buffer_);
}

THash_MD4::~THash_MD4() {
    CryptoPP::SecureWipeBuffer(state_, sizeof state_);
    CryptoPP::SecureWipeBuffer(buffer_, sizeof buffer_);
}

void THash_MD4::HashInit() {
    std::memset(buffer_, 0, sizeof buffer_);
    std::memset(state_, 0, sizeof state_);
    std::uint32_t words[4];
    CryptoPP::Weak::MD4::InitState(words);
    for (int i = 0; i < 4; ++i) rtl::StoreU32(state_, 4 * i, words[i]);
    count_ = 0;
}

void THash_MD4::HashUpdate(const void* data, std::int32_t length) {
    if (length <= 0 || !data) return;
    const auto* in = static_cast<const std::uint8_t*>(data);
    auto remaining = static_cast<std::uint32_t>(length);
    std::uint32_t filled = static_cast<std::uint32_t>(count_) & 63u;
    count_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(count_) + remaining);
    if (filled > 0) {
        const std::uint32_t take = std::min(64u - filled, remaining);
        std::memcpy(buffer_ + filled, in, take);
        in += take;
        remaining -= take;
        filled += take;
        if (filled < 64) return;
        CompressBlock(buffer_);
    }
    for (; remaining >= 64; in += 64, remaining -= 64) CompressBlock(in);
    std::memcpy(buffer_, in, remaining);
}

void THash_MD4::HashFinal() {
    std::uint32_t filled = static_cast<std::uint32_t>(count_) & 63u;
    buffer_[filled++] = 0x80;
    if (filled > 56) {
        std::memset(buffer_ + filled, 0, 64 - filled);
        CompressBlock(buffer_);
        filled = 0;
    }
    std::memset(buffer_ + filled, 0, 56 - filled);
    // The bit count in 32 bits: inputs below 2^29 bytes give the published digests.
    rtl::StoreU32(buffer_, 56, static_cast<std::uint32_t>(count_) * 8u);
    rtl::StoreU32(buffer_, 60, 0);
    CompressBlock(buffer_);
    CryptoPP::SecureWipeBuffer(buffer_, sizeof buffer_);
}

namespace {

// Runs a published compression function over the little-endian state and block.
template <void (*Transform)(CryptoPP::word32*, const CryptoPP::word32*)>
void CompressWith(std::uint8_t* state, const std::uint8_t* block) {
    CryptoPP::word32 digest[10];
    CryptoPP::word32 data[16];
    for (int i = 0; i < 10; ++i) digest[i] = rtl::LoadU32(state, 4 * i);
    for (int i = 0; i < 16; ++i) data[i] = rtl::LoadU32(block, 4 * i);
    Transform(digest, data);
    for (int i = 0; i < 10; ++i) rtl::StoreU32(state, 4 * i, digest[i]);
    CryptoPP::SecureWipeBuffer(digest, 10);
    CryptoPP::SecureWipeBuffer(data, 16);
}

} // namespace

void THash_MD4::CompressBlock(const std::uint8_t* block) {
    CompressWith<&CryptoPP::Weak::MD4::Transform>(state_, block);
}

void THash_RipeMD128::CompressBlock(const std::uint8_t* block) {
    CompressWith<&CryptoPP::RIPEMD128::Transform>(state_, block);
}

void THash_RipeMD256::HashInit() {
    THash_MD4::HashInit();
    std::uint32_t words[8];
    CryptoPP::RIPEMD256::InitState(words);
    for (int i = 0; i < 8; ++i) rtl::StoreU32(state_, 4 * i, words[i]);
}

void THash_RipeMD256::CompressBlock(const std::uint8_t* block) {
    CompressWith<&CryptoPP::RIPEMD256::Transform>(state_, block);
}

// --- TCipher -------------------------------------------------------------------

TCipher::TCipher(const TCipherClass& cipherClass, TProtection* chain)
    : TProtection(chain),
      class_(cipherClass),
      keyHashClass_(&THash_RipeMD256::Class),
      scratch_(new std::uint8_t[static_cast<std::size_t>(cipherClass.BlockSize)]),
      vector_(new std::uint8_t[static_cast<std::size_t>(cipherClass.BlockSize)]),
      feedback_(new std::uint8_t[static_cast<std::size_t>(cipherClass.BlockSize)]) {
    WipeBlocks();
}

TCipher::~TCipher() {
    schedule_.reset();
    WipeBlocks();
}

void TCipher::SetKeyHash(const THashClass* hashClass) {
    if (!hashClass) hashClass = &THash_RipeMD256::Class;
    if (hashClass == keyHashClass_) return;
    keyHash_ = TProtectionRef<THash>();
    keyHashClass_ = hashClass;
}

THash* TCipher::KeyHashObject() {
    if (!keyHash_) keyHash_ = keyHashClass_->Create();
    return keyHash_.get();
}

void TCipher::SetKeyFromPassword(const std::string& password, const void* iv) {
    THash* hash = KeyHashObject();
    hash->HashInit();
    constexpr std::size_t maxPiece = std::numeric_limits<std::int32_t>::max();
    for (std::size_t done = 0; done < password.size(); done += maxPiece)
        hash->HashUpdate(password.data() + done, static_cast<std::int32_t>(std::min(maxPiece, password.size() - done)));
    hash->HashFinal();
    SetKeyBytes(hash->DigestPointer(), std::min(hash->DigestSize(), KeySize()), iv);
    // The digest is the key: encrypt it so that the hash object no longer holds it.
    EncryptBuffer(hash->DigestPointer(), hash->DigestPointer(), hash->DigestSize());
    Done();
}

void TCipher::SetKeyBytes(const void* key, std::int32_t length, const void* iv) {
    WipeState();
    length = key ? std::clamp(length, 0, KeySize()) : 0;
    InitKeySchedule(static_cast<const std::uint8_t*>(key), length);
    const auto blockSize = static_cast<std::size_t>(BlockSize());
    if (iv) {
        if (iv != vector_.get()) std::memcpy(vector_.get(), iv, blockSize);
    } else {
        EncryptBlock(vector_.get());
    }
    std::memcpy(feedback_.get(), vector_.get(), blockSize);
    initialized_ = true;
}

void TCipher::EncryptBuffer(const void* source, void* dest, std::int32_t count) {
    RequireInitialized();
    const std::int32_t blockSize = BlockSize();
    const auto* in = static_cast<const std::uint8_t*>(source);
    auto* out = static_cast<std::uint8_t*>(dest);
    std::uint8_t* feedback = feedback_.get();
    for (; count >= blockSize; count -= blockSize, in += blockSize, out += blockSize) {
        XorBlocks(in, feedback, blockSize, out);   // P xor F
        EncryptBlock(out);                         // C
        XorBlocks(out, feedback, blockSize, feedback);  // F := C xor F
    }
    if (count > 0) {
        std::uint8_t* key = scratch_.get();
        std::memcpy(key, feedback, static_cast<std::size_t>(blockSize));
        EncryptBlock(key);                           // K := E(F)
        XorBlocks(in, key, count, out);
        XorBlocks(key, feedback, blockSize, feedback);  // F := K xor F
    }
}

void TCipher::DecryptBuffer(const void* source, void* dest, std::int32_t count) {
    RequireInitialized();
    const std::int32_t blockSize = BlockSize();
    const auto size = static_cast<std::size_t>(blockSize);
    const auto* in = static_cast<const std::uint8_t*>(source);
    auto* out = static_cast<std::uint8_t*>(dest);
    std::uint8_t* feedback = feedback_.get();
    std::uint8_t* cipherBlock = scratch_.get();
    for (; count >= blockSize; count -= blockSize, in += blockSize, out += blockSize) {
        std::memcpy(cipherBlock, in, size);          // C, kept before an in-place overwrite
        std::memcpy(out, cipherBlock, size);
        DecryptBlock(out);
        XorBlocks(out, feedback, blockSize, out);    // P := D(C) xor F
        XorBlocks(cipherBlock, feedback, blockSize, feedback);  // F := C xor F
    }
    if (count > 0) {
        std::uint8_t* key = scratch_.get();
        std::memcpy(key, feedback, size);
        EncryptBlock(key);                           // K := E(F), also when decrypting
        XorBlocks(in, key, count, out);
        XorBlocks(key, feedback, blockSize, feedback);
    }
}

void TCipher::Done() {
    std::memcpy(feedback_.get(), vector_.get(), static_cast<std::size_t>(BlockSize()));
}

void TCipher::WipeState() {
    initialized_ = false;
    schedule_.reset();
    WipeBlocks();
}

void TCipher::WipeBlocks() {
    const auto size = static_cast<std::size_t>(BlockSize());
    CryptoPP::SecureWipeBuffer(scratch_.get(), size);
    std::memset(vector_.get(), CipherWipedVectorByte, size);
    std::memset(feedback_.get(), CipherWipedVectorByte, size);
}

void TCipher::RaiseNotInitialized() const {
    throw ECipherException(CipherErrorNotInitialized,
                           rtl::Format("%s is not initialized call Init() or InitKey() before.", {class_.ClassName}));
}

void TCipher::RequireInitialized() const {
    if (!initialized_) RaiseNotInitialized();
}

template <class S>
const S& TCipher::Schedule() const {
    if (!schedule_) RaiseNotInitialized();
    return static_cast<const S&>(*schedule_);
}

void TCipher::PassStep(TPassAction action) {
    RequireInitialized();
    if (action == paDigest) return;
    if (action == paWipe)
        MixPseudoRandom(TimeBasedSeed(), feedback_.get(), BlockSize());
    else
        Done();
}

void TCipher::BeginPass(TPassAction action) {
    PassStep(action);
    TProtection::BeginPass(action);
}

void TCipher::EndPass(TPassAction action) {
    TProtection::EndPass(action);
    PassStep(action);
}

void TCipher::PassBuffer(void* buffer, std::int32_t size, TPassAction action) {
    if (action == paDecode) {
        if (IsActionEnabled(action)) DecryptBuffer(buffer, buffer, size);
        TProtection::PassBuffer(buffer, size, action);
    } else {
        TProtection::PassBuffer(buffer, size, action);
        if (IsActionEnabled(action)) EncryptBuffer(buffer, buffer, size);
    }
}

// --- The cipher classes ----------------------------------------------------------

const TCipherClass TCipher_Rijndael::Class{"TCipher_Rijndael", 32, 16, 480, &CreateCipherAs<TCipher_Rijndael>};
const TCipherClass TCipher_Blowfish::Class{"TCipher_Blowfish", 56, 8, 4168, &CreateCipherAs<TCipher_Blowfish>};
const TCipherClass TCipher_1DES::Class{"TCipher_1DES", 8, 8, 256, &CreateCipherAs<TCipher_1DES>};
const TCipherClass TCipher_3DES::Class{"TCipher_3DES", 24, 8, 768, &CreateCipherAs<TCipher_3DES>};
const TCipherClass TCipher_3TDES::Class{"TCipher_3TDES", 24, 24, 768, &CreateCipherAs<TCipher_3TDES>};
const TCipherClass TCipher_Twofish::Class{"TCipher_Twofish", 32, 16, 4256, &CreateCipherAs<TCipher_Twofish>};
const TCipherClass TCipher_Square::Class{"TCipher_Square", 16, 16, 288, &CreateCipherAs<TCipher_Square>};

void TCipher_Rijndael::InitKeySchedule(const std::uint8_t* key, std::int32_t length) {
    schedule_ = PaddedPairSchedule<CryptoPP::Rijndael, 32>(key, length, PaddedLength(length, {16, 24, 32}));
}

void TCipher_Rijndael::EncryptBlock(void* block) { Schedule<TRijndaelSchedule>().Enc.ProcessBlock(Bytes(block)); }
void TCipher_Rijndael::DecryptBlock(void* block) { Schedule<TRijndaelSchedule>().Dec.ProcessBlock(Bytes(block)); }

void TCipher_Blowfish::InitKeySchedule(const std::uint8_t* key, std::int32_t length) {
    // The published schedule cycles over the key bytes; an empty key acts as
    // one zero byte, which leaves the initial tables as they are.
    static const byte zero = 0;
    const byte* bytes = length > 0 ? key : &zero;
    const auto keyLength = static_cast<unsigned>(std::max(length, 1));
    auto schedule = std::make_unique<TBlowfishSchedule>();
    schedule->Enc.UncheckedSetKey(bytes, keyLength, CryptoPP::g_nullNameValuePairs);
    schedule->Dec.UncheckedSetKey(bytes, keyLength, CryptoPP::g_nullNameValuePairs);
    schedule_ = std::move(schedule);
}

void TCipher_Blowfish::EncryptBlock(void* block) { Schedule<TBlowfishSchedule>().Enc.ProcessBlock(Bytes(block)); }
void TCipher_Blowfish::DecryptBlock(void* block) { Schedule<TBlowfishSchedule>().Dec.ProcessBlock(Bytes(block)); }

void TCipher_1DES::InitKeySchedule(const std::uint8_t* key, std::int32_t length) {
    const TPaddedKey<8> padded(key, length);
    auto schedule = std::make_unique<TDESSchedule>();
    schedule->Enc[0].SetKey(padded.data(), 8);
    schedule->Dec[0].SetKey(padded.data(), 8);
    schedule_ = std::move(schedule);
}

void TCipher_1DES::EncryptBlock(void* block) { Schedule<TDESSchedule>().Enc[0].ProcessBlock(Bytes(block)); }
void TCipher_1DES::DecryptBlock(void* block) { Schedule<TDESSchedule>().Dec[0].ProcessBlock(Bytes(block)); }

void TCipher_3DES::InitKeySchedule(const std::uint8_t* key, std::int32_t length) {
    const TPaddedKey<24> padded(key, length);
    auto schedule = std::make_unique<TDESSchedule>();
    for (std::size_t i = 0; i < 3; ++i) {
        schedule->Enc[i].SetKey(padded.data() + 8 * i, 8);
        schedule->Dec[i].SetKey(padded.data() + 8 * i, 8);
    }
    schedule_ = std::move(schedule);
}

void TCipher_3DES::EncryptBlock(void* block) {
    const TDESSchedule& s = Schedule<TDESSchedule>();
    s.Enc[0].ProcessBlock(Bytes(block));
    s.Dec[1].ProcessBlock(Bytes(block));
    s.Enc[2].ProcessBlock(Bytes(block));
}

void TCipher_3DES::DecryptBlock(void* block) {
    const TDESSchedule& s = Schedule<TDESSchedule>();
    s.Dec[2].ProcessBlock(Bytes(block));
    s.Enc[1].ProcessBlock(Bytes(block));
    s.Dec[0].ProcessBlock(Bytes(block));
}

namespace {

// One DES transform over each of the three 8-byte blocks of a 24-byte block.
void TransformThreeBlocks(const CryptoPP::BlockTransformation& des, void* block) {
    for (std::size_t i = 0; i < 3; ++i) des.ProcessBlock(Bytes(block) + 8 * i);
}

} // namespace

void TCipher_3TDES::EncryptBlock(void* block) {
    const TDESSchedule& s = Schedule<TDESSchedule>();
    TransformThreeBlocks(s.Enc[0], block);
    ExchangeMiddleWords(block);
    TransformThreeBlocks(s.Dec[1], block);
    ExchangeMiddleWords(block);
    TransformThreeBlocks(s.Enc[2], block);
}

void TCipher_3TDES::DecryptBlock(void* block) {
    const TDESSchedule& s = Schedule<TDESSchedule>();
    TransformThreeBlocks(s.Dec[2], block);
    ExchangeMiddleWords(block);
    TransformThreeBlocks(s.Enc[1], block);
    ExchangeMiddleWords(block);
    TransformThreeBlocks(s.Dec[0], block);
}

void TCipher_Twofish::InitKeySchedule(const std::uint8_t* key, std::int32_t length) {
    schedule_ = PaddedPairSchedule<CryptoPP::Twofish, 32>(key, length, PaddedLength(length, {16, 24, 32}));
}

void TCipher_Twofish::EncryptBlock(void* block) { Schedule<TTwofishSchedule>().Enc.ProcessBlock(Bytes(block)); }
void TCipher_Twofish::DecryptBlock(void* block) { Schedule<TTwofishSchedule>().Dec.ProcessBlock(Bytes(block)); }

void TCipher_Square::InitKeySchedule(const std::uint8_t* key, std::int32_t length) {
    schedule_ = PaddedPairSchedule<CryptoPP::Square, 16>(key, length, 16);
}

void TCipher_Square::EncryptBlock(void* block) { Schedule<TSquareSchedule>().Enc.ProcessBlock(Bytes(block)); }
void TCipher_Square::DecryptBlock(void* block) { Schedule<TSquareSchedule>().Dec.ProcessBlock(Bytes(block)); }
