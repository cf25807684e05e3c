// Desktop entries (.desktop files): the keys that start a program, and the Exec line turned
// into an argument vector by the Desktop Entry rules, never through a shell.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// An Exec line that is not a plain argument list (a character a shell would act on outside
// quotes, an open quote, an unknown or misplaced field code).
class EExecLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TDesktopEntry {
    std::string Name; // the untranslated Name
    std::string Exec;
    std::string Icon;
    bool Hidden = false; // Hidden=true: the entry counts as deleted
};

// The [Desktop Entry] group of a file's text, with the value escapes (\s \n \t \r \\) undone.
TDesktopEntry ParseDesktopEntry(std::string_view text);

// What the field codes of an Exec line stand for.
struct TExecValues {
    std::vector<std::string> Urls; // %u %f: the first; %U %F: each as an argument
    std::string Icon;              // %i: "--icon" and this, when not empty
    std::string Name;              // %c
    std::string Location;          // %k: the desktop file's path
};

// The program and its arguments (first element the program). Quoted arguments keep their
// text with \" \` \$ \\ undone; %% is one %; the deprecated codes %d %D %n %N %v %m vanish.
// A line without %u %U %f or %F gets the URLs appended, so that a link is never dropped.
// Throws EExecLine for a line that would need a shell or breaks the quoting rules, and for an
// empty line.
std::vector<std::string> ExpandExecLine(std::string_view exec, const TExecValues& values);

// The argument written so that SplitArguments reads it back unchanged.
std::string QuoteArgument(const std::string& argument);

} // namespace qm
