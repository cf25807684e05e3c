// The stored form of passwords in the options file: scrambled, Base64 and put in angle
// brackets, so that no password is ever written in clear. Reversible by design, because
// the program must send the passwords to the servers.
#pragma once

#include <cstddef>
#include <string>

namespace qm {

// The longest password the options file stores, in bytes: the scrambler's one-byte counter
// cannot store a longer one faithfully.
constexpr size_t kMaxPasswordBytes = 255;

// Why password cannot be stored (longer than kMaxPasswordBytes), for the user; empty when it
// can. Every front end refuses a password with this text.
std::string PasswordProblem(const std::string& password);

// "<" + Base64 of the scrambled bytes + ">"; "<>" for the empty password. Throws
// std::invalid_argument for a password longer than kMaxPasswordBytes; callers refuse such
// input first.
std::string EncodePassword(const std::string& password);

// Reverses EncodePassword; a value without the angle brackets is the older stored form,
// which is still read but never written.
std::string DecodePassword(const std::string& stored);

} // namespace qm
