// The encryption algorithms a database file can name and the password record
// that travels with an open database.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "QUVCipher.h"

// A database's password and the code of the algorithm its pages are encrypted with.
struct TQUVPassword {
    std::string Password;  // Windows-1252 text; empty means the file is not encrypted
    std::uint8_t EncryptionAlgorithm = 0;
};

// One encryption algorithm code: a block cipher and the hash that turns the
// password into its key.
struct TQUVEncryptionAlgorithmInfo {
    const char* Name;
    const TCipherClass* CipherClass;
    const THashClass* KeyHash;
};

// The algorithm codes 0 to 7, index = code. Other codes name no cipher.
inline constexpr std::int32_t QUVEncryptionAlgorithmCount = 8;
extern const std::array<TQUVEncryptionAlgorithmInfo, QUVEncryptionAlgorithmCount> QUVEncryptionAlgorithms;

// The algorithm of a code, or none for a code outside 0 to 7.
const TQUVEncryptionAlgorithmInfo* QUVFindEncryptionAlgorithm(std::uint8_t code);

// A cipher of the code's class keyed from the password through the code's key
// hash, with the wiped vector as its IV: the same key and vector for every
// buffer encrypted under that password. None for a code outside 0 to 7.
TProtectionRef<TCipher> QUVCreateCipher(std::uint8_t code, const std::string& password);
