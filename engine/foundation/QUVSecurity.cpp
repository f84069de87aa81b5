/*
 * Turns an algorithm code into a ready cipher. The table pairs a cipher class with a key hash, the
 * lookup bounds-checks the code, and the factory builds the cipher from the row it finds, handing
 * back an empty reference when there is none.
 */
#include "QUVSecurity.h"

// Rows are addressed by position, so moving one would change the cipher that an existing code
// selects.
const std::array<TQUVEncryptionAlgorithmInfo, QUVEncryptionAlgorithmCount> QUVEncryptionAlgorithms{{
    {"Rijndael_128", &TCipher_Rijndael::Class, &THash_RipeMD128::Class},
    {"Rijndael_256", &TCipher_Rijndael::Class, &THash_RipeMD256::Class},
    {"DES_Single", &TCipher_1DES::Class, &THash_RipeMD128::Class},
    {"DES_Triple", &TCipher_3TDES::Class, &THash_RipeMD128::Class},
    {"Blowfish", &TCipher_Blowfish::Class, &THash_RipeMD256::Class},
    {"Twofish_128", &TCipher_Twofish::Class, &THash_RipeMD128::Class},
    {"Twofish_256", &TCipher_Twofish::Class, &THash_RipeMD256::Class},
    {"Square", &TCipher_Square::Class, &THash_RipeMD128::Class},
}};

const TQUVEncryptionAlgorithmInfo* QUVFindEncryptionAlgorithm(std::uint8_t code) {
    return code < QUVEncryptionAlgorithmCount ? &QUVEncryptionAlgorithms[code] : nullptr;
}

TProtectionRef<TCipher> QUVCreateCipher(std::uint8_t code, const std::string& password) {
    const TQUVEncryptionAlgorithmInfo* algorithm = QUVFindEncryptionAlgorithm(code);
    if (!algorithm) return {};
    TProtectionRef<TCipher> cipher = algorithm->CipherClass->Create(password, nullptr);
    // The hash goes in before the key is derived, because the password reaches the key through it.
    cipher->SetKeyHash(algorithm->KeyHash);
    cipher->SetKeyFromPassword(password, cipher->Vector());
    return cipher;
}
