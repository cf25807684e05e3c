// Password scrambling: an autokey XOR stream over a 16-bit register, then Base64.
#include "config/uPasswordEncoding.h"

#include <cstdint>
#include <openssl/evp.h>
#include <stdexcept>

namespace qm {

namespace {

// Fixed for every file and every installation: changing them makes stored passwords unreadable.
constexpr uint16_t kSeed = 0xB7E1;       // start value of the register
constexpr uint16_t kMultiplier = 0x4E35; // odd, so every register value stays reachable
constexpr uint16_t kIncrement = 0x2F59;
constexpr uint8_t kOldSubtract = 0x2D; // the older form's constants
constexpr uint8_t kOldXor = 0xA7;

uint16_t NextRegister(uint16_t r, uint8_t scrambled) {
    return static_cast<uint16_t>((r + scrambled) * kMultiplier + kIncrement);
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decoding stops at the first "=" or the first character outside the alphabet; bits left
// over that do not make a whole byte are dropped.
std::string Base64Decode(const std::string& text) {
    std::string bytes;
    uint32_t bits = 0;
    int bitCount = 0;
    for (char c : text) {
        int value = Base64Value(c);
        if (value < 0) break;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes += static_cast<char>((bits >> bitCount) & 0xFF);
        }
    }
    return bytes;
}

} // namespace

std::string PasswordProblem(const std::string& password) {
    if (password.size() <= kMaxPasswordBytes) return {};
    return "a password may have at most " + std::to_string(kMaxPasswordBytes) + " bytes";
}

std::string EncodePassword(const std::string& password) {
    if (const std::string problem = PasswordProblem(password); !problem.empty())
        throw std::invalid_argument(problem);
    std::string scrambled(password.size(), '\0');
    uint16_t r = kSeed;
    for (size_t i = 0; i < password.size(); ++i) {
        auto c = static_cast<uint8_t>(static_cast<uint8_t>(password[i]) ^ (r >> 8));
        scrambled[i] = static_cast<char>(c);
        r = NextRegister(r, c);
    }
    std::string base64(4 * ((scrambled.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                 reinterpret_cast<const unsigned char*>(scrambled.data()),
                                 static_cast<int>(scrambled.size()));
    base64.resize(static_cast<size_t>(length));
    return '<' + base64 + '>';
}

std::string DecodePassword(const std::string& stored) {
    if (stored.empty()) return {};
    if (stored.size() >= 2 && stored.front() == '<' && stored.back() == '>') {
        std::string bytes = Base64Decode(stored.substr(1, stored.size() - 2));
        uint16_t r = kSeed;
        for (char& b : bytes) {
            auto c = static_cast<uint8_t>(b);
            b = static_cast<char>(c ^ (r >> 8));
            r = NextRegister(r, c);
        }
        return bytes;
    }
    std::string clear = stored;
    for (char& b : clear)
        b = static_cast<char>(static_cast<uint8_t>(static_cast<uint8_t>(b) - kOldSubtract) ^
                              kOldXor);
    return clear;
}

} // namespace qm
