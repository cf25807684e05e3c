// Reading a password from the terminal without echo, or from standard input.
#pragma once

#include <string>

namespace qm::cli {

// One line of standard input without its line end, read without echo when standard input
// is a terminal; the terminal's settings come back whatever happens. Throws TInterrupted
// when Ctrl-C or SIGTERM arrives while it waits, and TUsageError for a line longer than a
// password may be (kMaxPasswordBytes).
std::string ReadSecret(const char* prompt);

// One line of standard input without its line end, at most keep bytes of it kept. Waits in
// short slices, so that Ctrl-C or SIGTERM ends the wait even when it arrives just before the
// read: returns false then. endOfInput, when given, says whether the input ended the line.
bool ReadInputLine(std::string& line, size_t keep, bool* endOfInput = nullptr);

} // namespace qm::cli
