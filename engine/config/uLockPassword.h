// The window lock's password as the options file keeps it: a salted scrypt hash, so that
// the file does not give the password away. Values written before the hash (the reversible
// password encoding) are still understood, and are hashed at the next save.
#pragma once

#include <string>

namespace qm {

// Whether held (the options record's Password) is a hash rather than a password in clear.
bool IsLockPasswordHash(const std::string& held);

// scrypt's cost: N = 2^LogN, block size R, parallelism P. The program hashes at the default
// (32 MiB); tests hash at a lower cost so that none waits on it.
struct TLockPasswordCost {
    int LogN = 15;
    int R = 8;
    int P = 1;
};

// The stored form of password: "$scrypt$ln=15,r=8,p=1$SALT$HASH" (the cost's figures) with
// a fresh random salt (base64). An empty password stays empty: with the lock on, an empty
// entry opens the window. Throws std::runtime_error when no random salt or hash can be had.
std::string HashLockPassword(const std::string& password, const TLockPasswordCost& cost = {});

// Whether entered opens the lock held by the options record: compared with the hash, or
// exactly (letter case included) with a password held in clear. A hash that cannot be read,
// or whose cost settings lie outside sane bounds, opens nothing.
bool LockPasswordMatches(const std::string& held, const std::string& entered);

} // namespace qm
