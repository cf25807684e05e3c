// The window lock's password hash: scrypt (RFC 7914) through OpenSSL.
#include "config/uLockPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace qm {
namespace {

// The stored hash begins with this marker; IsLockPasswordHash tests only this prefix.
constexpr const char* kMarker = "$scrypt$";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Bounds for what a file may ask for: a hostile value must not take minutes or gigabytes.
constexpr int kMaxLogN = 20;
constexpr int kMaxR = 16;
constexpr int kMaxP = 4;

// Base64 takes 4 characters per 3 bytes, rounded up, plus one for the terminator EVP_EncodeBlock
// writes. 16 bytes need 24 + 1. Resizing to the returned length drops the terminator.
std::string Base64(const std::vector<unsigned char>& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// Text that is empty, not a multiple of 4, or longer than the encoding of expected bytes is
// refused before decoding. The limit is 24 characters for the 16-byte salt and 44 for the 32-byte
// hash.
bool FromBase64(const std::string& text, size_t expected, std::vector<unsigned char>& bytes) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * ((expected + 2) / 3))
        return false;
    // Every 4 characters decode to at most 3 bytes.
    bytes.assign(text.size() / 4 * 3, 0);
    const int length =
        EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (length < 0) return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    // Counts the trailing '=' signs. A 24-character salt ending "==" decodes to 18 bytes, and 18 -
    // 2 = 16.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    bytes.resize(static_cast<size_t>(length) - padding);
    // Only the exact expected length is accepted.
    return bytes.size() == expected;
}

bool Scrypt(const std::string& password, const std::vector<unsigned char>& salt, int logN, int r,
            int p, std::vector<unsigned char>& hash) {
    hash.assign(kHashBytes, 0);
    const uint64_t n = uint64_t{1} << logN;
    // scrypt needs about 128·N·r·p bytes, and 1 MiB is added as margin. At the default 2^15, 8, 1
    // that is 32 MiB + 1 MiB. EVP_PBE_scrypt fails if its need exceeds this limit.
    const uint64_t memory =
        128 * n * static_cast<uint64_t>(r) * static_cast<uint64_t>(p) + (uint64_t{1} << 20);
    return EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), n,
                          static_cast<uint64_t>(r), static_cast<uint64_t>(p), memory, hash.data(),
                          hash.size()) == 1;
}

} // namespace

bool IsLockPasswordHash(const std::string& held) {
    return held.rfind(kMarker, 0) == 0;
}

std::string HashLockPassword(const std::string& password, const TLockPasswordCost& cost) {
    // An empty password gets no salt and stays empty.
    if (password.empty()) return {};
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no random numbers for the password's salt");
    std::vector<unsigned char> hash;
    if (!Scrypt(password, salt, cost.LogN, cost.R, cost.P, hash))
        throw std::runtime_error("the password cannot be hashed");
    // With the default cost the result is "$scrypt$ln=15,r=8,p=1$" followed by 24 characters of
    // salt, "$", and 44 characters of hash.
    return std::string(kMarker) + "ln=" + std::to_string(cost.LogN) +
           ",r=" + std::to_string(cost.R) + ",p=" + std::to_string(cost.P) + "$" + Base64(salt) +
           "$" + Base64(hash);
}

bool LockPasswordMatches(const std::string& held, const std::string& entered) {
    // A value without the marker is a password held in clear, compared exactly.
    if (!IsLockPasswordHash(held)) return held == entered;
    // "$scrypt$ln=L,r=R,p=P$SALT$HASH"
    int logN = 0, r = 0, p = 0;
    int consumed = 0;
    const std::string rest = held.substr(std::string(kMarker).size());
    // %n stores how many characters were consumed, including the '$', and is reached only if
    // everything before it matched. "ln=15,r=8,p=1$" consumes 14. The widths cap the digits read.
    if (std::sscanf(rest.c_str(), "ln=%2d,r=%2d,p=%1d$%n", &logN, &r, &p, &consumed) != 3 ||
        consumed == 0)
        return false;
    // The bounds are checked before any work, so a stored value cannot ask for huge time or
    // memory; logN at most 20 also keeps the shift small.
    if (logN < 1 || logN > kMaxLogN || r < 1 || r > kMaxR || p < 1 || p > kMaxP) return false;
    const std::string fields = rest.substr(static_cast<size_t>(consumed));
    const size_t split = fields.find('$');
    if (split == std::string::npos) return false;
    std::vector<unsigned char> salt, expected, hash;
    if (!FromBase64(fields.substr(0, split), kSaltBytes, salt) ||
        !FromBase64(fields.substr(split + 1), kHashBytes, expected))
        return false;
    // The entered text is hashed with the stored salt and cost, and the result is compared with
    // the stored hash.
    if (!Scrypt(entered, salt, logN, r, p, hash)) return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ. Both buffers are 32 bytes:
    // Scrypt fills hash to kHashBytes, and FromBase64 demanded that length.
    return CRYPTO_memcmp(hash.data(), expected.data(), hash.size()) == 0;
}

} // namespace qm
