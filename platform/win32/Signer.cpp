#include "platform/Signer.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

namespace platform {

struct Signer::Key {
    BCRYPT_KEY_HANDLE handle;
    bool isPrivate;
};

namespace {

constexpr DWORD encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

bool pemToDer(std::string_view pem, std::vector<BYTE>& der)
{
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
        return false;
    der.resize(size);
    return CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                &size, nullptr, nullptr)
        != FALSE;
}

// The legacy key blob (little-endian numbers after a BLOBHEADER and an
// RSAPUBKEY) as CNG's private key blob (big-endian numbers), which more
// implementations import.
bool legacyToCngBlob(const BYTE* blob, DWORD length, std::vector<BYTE>& out)
{
    if (length < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY))
        return false;
    RSAPUBKEY rsa;
    memcpy(&rsa, blob + sizeof(BLOBHEADER), sizeof rsa);
    const DWORD modulus = rsa.bitlen / 8;
    const DWORD half = rsa.bitlen / 16;
    if (length < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + modulus + 2 * half)
        return false;
    std::vector<BYTE> exponent;
    for (int i = 3; i >= 0; --i) {
        BYTE b = static_cast<BYTE>(rsa.pubexp >> (8 * i));
        if (!exponent.empty() || b != 0)
            exponent.push_back(b);
    }
    BCRYPT_RSAKEY_BLOB header{BCRYPT_RSAPRIVATE_MAGIC, rsa.bitlen, static_cast<ULONG>(exponent.size()), modulus, half,
                              half};
    out.assign(reinterpret_cast<const BYTE*>(&header), reinterpret_cast<const BYTE*>(&header) + sizeof header);
    out.insert(out.end(), exponent.begin(), exponent.end());
    const BYTE* p = blob + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
    auto reversed = [&out](const BYTE* q, DWORD n) {
        for (DWORD i = n; i > 0; --i)
            out.push_back(q[i - 1]);
    };
    reversed(p, modulus);
    reversed(p + modulus, half);
    reversed(p + modulus + half, half);
    return true;
}

// A PKCS #1 private key, as DER, into CNG.
BCRYPT_KEY_HANDLE importRsaPrivateKey(const BYTE* der, DWORD length)
{
    BYTE* blob = nullptr;
    DWORD blobLength = 0;
    if (!CryptDecodeObjectEx(encoding, PKCS_RSA_PRIVATE_KEY, der, length, CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob,
                             &blobLength))
        return nullptr;
    std::vector<BYTE> cng;
    const bool converted = legacyToCngBlob(blob, blobLength, cng);
    LocalFree(blob);
    if (!converted)
        return nullptr;
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_RSA_ALGORITHM, nullptr, 0) == 0) {
        if (BCryptImportKeyPair(alg, nullptr, BCRYPT_RSAPRIVATE_BLOB, &key, cng.data(), static_cast<ULONG>(cng.size()),
                                0)
            != 0)
            key = nullptr;
        BCryptCloseAlgorithmProvider(alg, 0);
    }
    return key;
}

// Output as long as the modulus; an answer of no bytes is a failure too.
ULONG keyBytes(BCRYPT_KEY_HANDLE key)
{
    DWORD bits = 0;
    ULONG got = 0;
    if (BCryptGetProperty(key, BCRYPT_KEY_LENGTH, reinterpret_cast<PUCHAR>(&bits), sizeof bits, &got, 0) != 0)
        return 0;
    return bits / 8;
}

BCRYPT_KEY_HANDLE importPrivateKeyInfo(const BYTE* der, DWORD length)
{
    CRYPT_PRIVATE_KEY_INFO* info = nullptr;
    DWORD infoLength = 0;
    if (!CryptDecodeObjectEx(encoding, PKCS_PRIVATE_KEY_INFO, der, length, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info,
                             &infoLength))
        return nullptr;
    BCRYPT_KEY_HANDLE key = importRsaPrivateKey(info->PrivateKey.pbData, info->PrivateKey.cbData);
    LocalFree(info);
    return key;
}

BCRYPT_KEY_HANDLE importPublicKeyInfo(const BYTE* der, DWORD length)
{
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    DWORD infoLength = 0;
    if (!CryptDecodeObjectEx(encoding, X509_PUBLIC_KEY_INFO, der, length, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info,
                             &infoLength))
        return nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info, 0, nullptr, &key))
        key = nullptr;
    LocalFree(info);
    return key;
}

bool sha256(std::string_view text, BYTE (&digest)[32])
{
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    ok = ok
        && BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                          static_cast<ULONG>(text.size()), 0)
            == 0
        && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

bool toBase64(const std::vector<BYTE>& data, std::string& out)
{
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!CryptBinaryToStringA(data.data(), static_cast<DWORD>(data.size()), flags, nullptr, &size))
        return false;
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(data.data(), static_cast<DWORD>(data.size()), flags, text.data(), &size))
        return false;
    text.resize(size);
    out.swap(text);
    return true;
}

}  // namespace

std::unique_ptr<Signer> Signer::fromPem(std::string_view pem)
{
    std::vector<BYTE> der;
    if (!pemToDer(pem, der))
        return nullptr;
    const auto length = static_cast<DWORD>(der.size());
    BCRYPT_KEY_HANDLE key = nullptr;
    bool isPrivate = true;
    if (pem.find("-----BEGIN RSA PRIVATE KEY-----") != std::string_view::npos) {
        key = importRsaPrivateKey(der.data(), length);
    } else if (pem.find("-----BEGIN PRIVATE KEY-----") != std::string_view::npos) {
        key = importPrivateKeyInfo(der.data(), length);
    } else if (pem.find("-----BEGIN PUBLIC KEY-----") != std::string_view::npos) {
        key = importPublicKeyInfo(der.data(), length);
        isPrivate = false;
    }
    if (key == nullptr)
        return nullptr;
    return std::unique_ptr<Signer>(new Signer(new Key{key, isPrivate}));
}

Signer::~Signer()
{
    BCryptDestroyKey(key->handle);
    delete key;
}

bool Signer::signWithPrivateKey(std::string_view text, std::string& base64) const
{
    BYTE digest[32];
    if (!key->isPrivate || !sha256(text, digest))
        return false;
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    ULONG size = keyBytes(key->handle);
    std::vector<BYTE> signature(size);
    if (size == 0
        || BCryptSignHash(key->handle, &padding, digest, sizeof digest, signature.data(), size, &size,
                          BCRYPT_PAD_PKCS1)
            != 0
        || size == 0)
        return false;
    signature.resize(size);
    return toBase64(signature, base64);
}

bool Signer::encryptWithPublicKey(std::string_view text, std::string& base64) const
{
    BYTE digest[32];
    if (!sha256(text, digest))
        return false;
    ULONG size = keyBytes(key->handle);
    std::vector<BYTE> out(size);
    if (size == 0
        || BCryptEncrypt(key->handle, digest, sizeof digest, nullptr, nullptr, 0, out.data(), size, &size,
                         BCRYPT_PAD_PKCS1)
            != 0
        || size == 0)
        return false;
    out.resize(size);
    return toBase64(out, base64);
}

}  // namespace platform
