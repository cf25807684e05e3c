// Splitting a stored command line (a program action, the mail client) into the program to
// run and its arguments, without a shell.
#pragma once

#include <string>
#include <vector>

namespace qm {

struct TCommandLine {
    std::string Program;
    std::string Parameters;
};
// Windows-style split at the first ".EXE" (any case): the program up to and including it,
// quotes removed; the parameters from the second character after it, trimmed. Without
// ".EXE" the whole line is the program.
TCommandLine SplitCommandLine(const std::string& line);
// Shell-style words: blanks separate; '...' is literal; "..." allows \" \\ \$ \` escapes;
// a backslash outside quotes escapes the next character. No expansion of any kind.
// Throws std::runtime_error on an unterminated quote.
std::vector<std::string> SplitArguments(const std::string& line);

} // namespace qm
