// The stored form of passwords in the options file: scrambled, Base64 and put in angle
// brackets, so that no password is ever written in clear. Reversible by design, because
// the program must send the passwords to the servers.
#pragma once

#include <string>

namespace qm {

// "<" + Base64 of the scrambled bytes + ">"; "<>" for the empty password. Throws
// std::invalid_argument for a password of 256 bytes or more, which the scrambler's one-byte
// counter cannot store faithfully; callers refuse such input first.
std::string EncodePassword(const std::string& password);

// Reverses EncodePassword; a value without the angle brackets is the older stored form,
// which is still read but never written.
std::string DecodePassword(const std::string& stored);

} // namespace qm
