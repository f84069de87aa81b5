// Block ciphers and hashes of the database encryption, their key setup from a
// password and their chaining mode.
//
// The block transforms and compression functions are the published algorithms
// (AES, Blowfish, DES, Twofish, Square, MD4, RIPEMD-128, RIPEMD-256). Around
// them this unit adds the key setup, the chaining mode with its short last
// block and the 24-byte three-DES construction that the file format fixes.
// The scheme is the file format's and is weak by today's standards: a fixed
// initialisation vector, an unsalted single hash as the key, single DES as one
// choice and no authentication of the ciphertext.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "QUVDecUtil.h"

// Errors of the cipher library.
class ECipherException : public rtl::Exception {
public:
    ECipherException(std::int32_t cipherError, std::string message)
        : rtl::Exception(std::move(message)), CipherError(cipherError) {}
    std::int32_t CipherError;
};

// The CipherError of a cipher used before a key setup completed.
inline constexpr std::int32_t CipherErrorNotInitialized = 3;

// The byte that fills a cipher's vector and feedback after TCipher::WipeState.
// A key setup that is given the cipher's own vector as its IV (as the storage
// engine does) uses this constant block as the initialisation vector of every
// encrypted page, so it is part of the file format and must never change.
inline constexpr std::uint8_t CipherWipedVectorByte = 0xA5;

class THash;
class TCipher;

// --- Hashes --------------------------------------------------------------------

// What a hash class is, independent of any instance.
struct THashClass {
    const char* ClassName;
    std::int32_t DigestSize;
    TProtectionRef<THash> (*Create)();
};

class THash : public TProtection {
public:
    const THashClass& ClassType() const { return class_; }
    std::int32_t DigestSize() const { return class_.DigestSize; }

    virtual void HashInit() = 0;
    virtual void HashUpdate(const void* data, std::int32_t length) = 0;
    virtual void HashFinal() = 0;
    virtual std::uint8_t* DigestPointer() = 0;

    void BeginPass(TPassAction action) override;
    void EndPass(TPassAction action) override;
    void PassBuffer(void* buffer, std::int32_t size, TPassAction action) override;

protected:
    THash(const THashClass& hashClass, TProtection* chain) : TProtection(chain), class_(hashClass) {}

private:
    const THashClass& class_;
};

// MD4 and the family built on its block buffer, byte count and padding.
class THash_MD4 : public THash {
public:
    static const THashClass Class;
    explicit THash_MD4(TProtection* chain = nullptr) : THash_MD4(Class, chain) {}

    void HashInit() override;
    void HashUpdate(const void* data, std::int32_t length) override;
    void HashFinal() override;
    std::uint8_t* DigestPointer() override { return state_; }

protected:
    THash_MD4(const THashClass& hashClass, TProtection* chain);
    ~THash_MD4() override;
    // One 64-byte block into the state.
    virtual void CompressBlock(const std::uint8_t* block);
    // The state as ten 32-bit words, little-endian.
    std::uint8_t state_[40];

private:
    std::int32_t count_ = 0;
    std::uint8_t buffer_[64];
};

class THash_RipeMD128 : public THash_MD4 {
public:
    static const THashClass Class;
    explicit THash_RipeMD128(TProtection* chain = nullptr) : THash_MD4(Class, chain) {}

protected:
    ~THash_RipeMD128() override = default;
    void CompressBlock(const std::uint8_t* block) override;
};

class THash_RipeMD256 : public THash_MD4 {
public:
    static const THashClass Class;
    explicit THash_RipeMD256(TProtection* chain = nullptr) : THash_MD4(Class, chain) {}
    void HashInit() override;

protected:
    ~THash_RipeMD256() override = default;
    void CompressBlock(const std::uint8_t* block) override;
};

// --- Ciphers -------------------------------------------------------------------

// What a cipher class is, independent of any instance. The key schedule size
// is the class's published figure for what it derives from a key.
struct TCipherClass {
    const char* ClassName;
    std::int32_t KeySize;
    std::int32_t BlockSize;
    std::int32_t KeyScheduleSize;
    // Creates a cipher and, when the password is not empty, keys it from the password.
    TProtectionRef<TCipher> (*Create)(const std::string& password, TProtection* chain);
};

// The key schedule of one cipher class (its published round keys).
class TCipherSchedule;

class TCipher : public TProtection {
public:
    const TCipherClass& ClassType() const { return class_; }
    std::int32_t KeySize() const { return class_.KeySize; }
    std::int32_t BlockSize() const { return class_.BlockSize; }
    std::int32_t KeyScheduleSize() const { return class_.KeyScheduleSize; }

    // The hash that turns a password into the key; none means THash_RipeMD256.
    void SetKeyHash(const THashClass* hashClass);
    const THashClass& KeyHash() const { return *keyHashClass_; }
    // The key hash object, created from the key hash class when none is held.
    THash* KeyHashObject();

    // Key setup from the password's bytes (Windows-1252 text): hash, take the
    // first min(digest size, key size) bytes as the key, then encrypt the
    // digest in place and restart the chain. An IV of none encrypts the vector.
    void SetKeyFromPassword(const std::string& password, const void* iv);
    // Key setup from raw bytes: wipe, the class's key schedule over at most
    // KeySize() bytes (shorter keys are zero-padded by all classes but
    // Blowfish), then the vector from the IV (block-size bytes) or, without
    // one, the wiped vector encrypted once.
    void SetKeyBytes(const void* key, std::int32_t length, const void* iv);

    // The chaining mode over any count of bytes; source and dest may be the
    // same buffer. The feedback carries on to the next call until Done.
    void EncryptBuffer(const void* source, void* dest, std::int32_t count);
    void DecryptBuffer(const void* source, void* dest, std::int32_t count);

    // The raw block transform of the class, in place.
    virtual void EncryptBlock(void* block) = 0;
    virtual void DecryptBlock(void* block) = 0;

    // Restarts the chain: feedback := vector.
    void Done();
    // Forgets the key: clears the flags, fills vector and feedback with
    // CipherWipedVectorByte, zeroes the scratch block and destroys the key
    // schedule with its key material.
    void WipeState();

    bool Initialized() const { return initialized_; }
    // The vector (block-size bytes); the storage engine passes it as the IV.
    const std::uint8_t* Vector() const { return vector_.get(); }
    const std::uint8_t* Feedback() const { return feedback_.get(); }

    void BeginPass(TPassAction action) override;
    void EndPass(TPassAction action) override;
    void PassBuffer(void* buffer, std::int32_t size, TPassAction action) override;

protected:
    TCipher(const TCipherClass& cipherClass, TProtection* chain);
    ~TCipher() override;

    // The class's key schedule over `length` key bytes (0 .. KeySize()).
    virtual void InitKeySchedule(const std::uint8_t* key, std::int32_t length) = 0;
    // The schedule the class set up; raises the not-initialized error when none.
    template <class S>
    const S& Schedule() const;

    std::unique_ptr<TCipherSchedule> schedule_;

private:
    [[noreturn]] void RaiseNotInitialized() const;
    void RequireInitialized() const;
    void WipeBlocks();
    void PassStep(TPassAction action);

    const TCipherClass& class_;
    TProtectionRef<THash> keyHash_;
    const THashClass* keyHashClass_;
    std::unique_ptr<std::uint8_t[]> scratch_;
    std::unique_ptr<std::uint8_t[]> vector_;
    std::unique_ptr<std::uint8_t[]> feedback_;
    bool initialized_ = false;
};

// Creates a cipher of class T and keys it from the password unless it is empty.
template <class T>
TProtectionRef<T> CreateCipher(const std::string& password = {}, TProtection* chain = nullptr) {
    TProtectionRef<T> cipher(new T(chain));
    if (!password.empty()) cipher->SetKeyFromPassword(password, nullptr);
    return cipher;
}

// AES: 16-byte blocks; a key of up to 16 bytes gives 10 rounds, up to 24
// bytes 12, else 14, the key zero-padded to that length.
class TCipher_Rijndael : public TCipher {
public:
    static const TCipherClass Class;
    explicit TCipher_Rijndael(TProtection* chain = nullptr) : TCipher(Class, chain) {}
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;

protected:
    ~TCipher_Rijndael() override = default;
    void InitKeySchedule(const std::uint8_t* key, std::int32_t length) override;
};

// Blowfish with the given key bytes cycled as published (no padding).
class TCipher_Blowfish : public TCipher {
public:
    static const TCipherClass Class;
    explicit TCipher_Blowfish(TProtection* chain = nullptr) : TCipher(Class, chain) {}
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;

protected:
    ~TCipher_Blowfish() override = default;
    void InitKeySchedule(const std::uint8_t* key, std::int32_t length) override;
};

// DES with one 8-byte key.
class TCipher_1DES : public TCipher {
public:
    static const TCipherClass Class;
    explicit TCipher_1DES(TProtection* chain = nullptr) : TCipher(Class, chain) {}
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;

protected:
    ~TCipher_1DES() override = default;
    TCipher_1DES(const TCipherClass& cipherClass, TProtection* chain) : TCipher(cipherClass, chain) {}
    void InitKeySchedule(const std::uint8_t* key, std::int32_t length) override;
};

// Triple DES, encrypt-decrypt-encrypt with the three 8-byte keys K1, K2, K3
// of the zero-padded 24-byte key.
class TCipher_3DES : public TCipher_1DES {
public:
    static const TCipherClass Class;
    explicit TCipher_3DES(TProtection* chain = nullptr) : TCipher_1DES(Class, chain) {}
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;

protected:
    ~TCipher_3DES() override = default;
    TCipher_3DES(const TCipherClass& cipherClass, TProtection* chain) : TCipher_1DES(cipherClass, chain) {}
    void InitKeySchedule(const std::uint8_t* key, std::int32_t length) override;
};

// Three DES blocks side by side as one 24-byte block, keyed as TCipher_3DES:
// each stage transforms the three 8-byte blocks, and bytes 4..7 and 8..11
// change places between the stages, so that the first two blocks mix; the
// third block is plain triple DES of its own.
class TCipher_3TDES : public TCipher_3DES {
public:
    static const TCipherClass Class;
    explicit TCipher_3TDES(TProtection* chain = nullptr) : TCipher_3DES(Class, chain) {}
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;

protected:
    ~TCipher_3TDES() override = default;
};

// Twofish; the key zero-padded to 16, 24 or 32 bytes.
class TCipher_Twofish : public TCipher {
public:
    static const TCipherClass Class;
    explicit TCipher_Twofish(TProtection* chain = nullptr) : TCipher(Class, chain) {}
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;

protected:
    ~TCipher_Twofish() override = default;
    void InitKeySchedule(const std::uint8_t* key, std::int32_t length) override;
};

// Square with a zero-padded 16-byte key.
class TCipher_Square : public TCipher {
public:
    static const TCipherClass Class;
    explicit TCipher_Square(TProtection* chain = nullptr) : TCipher(Class, chain) {}
    void EncryptBlock(void* block) override;
    void DecryptBlock(void* block) override;

protected:
    ~TCipher_Square() override = default;
    void InitKeySchedule(const std::uint8_t* key, std::int32_t length) override;
};
