// Rule programs: split first, substitute inside arguments, never through a shell.
#include "filtering/uProgramAction.h"

#include "core/uCommandSplit.h"
#include "core/uText.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

// Replaces every occurrence of placeholder (ASCII letters compared without case).
std::string ReplaceNoCase(const std::string& text, const std::string& placeholder,
                          const std::string& value) {
    // The search runs on upper-cased copies, but the pieces are cut from the original text; this
    // relies on ToUpperAscii keeping every byte position. For example, "a%from%b" with "%FROM%"
    // and "x" gives "axb".
    std::string upperText = ToUpperAscii(text);
    std::string upperPlaceholder = ToUpperAscii(placeholder);
    std::string result;
    size_t from = 0;
    for (size_t at; (at = upperText.find(upperPlaceholder, from)) != std::string::npos;
         from = at + placeholder.size())
        result += text.substr(from, at - from) + value;
    return result + text.substr(from);
}

// Every double quote is removed from a message field before it goes into an argument, so "\"Ann\"
// <a@b>" becomes "Ann <a@b>".
std::string WithoutQuotes(std::string text) {
    std::erase(text, '"');
    return text;
}

// Whether program names an executable file, directly or through PATH.
bool IsExecutableProgram(const std::string& program) {
    // A path counts only if it is a regular file that this process may execute.
    auto executable = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    };
    // A name containing a slash is tested as given and is not looked up in PATH.
    if (program.find('/') != std::string::npos) return executable(program);
    const char* path = std::getenv("PATH");
    // When PATH is unset, only /usr/bin and /bin are searched.
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The "<=" lets the folder after the last colon be checked too; empty entries such as the one
    // in "a::b" are skipped.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && executable(folder + "/" + program)) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

TProgramCall BuildProgramCall(const std::string& exeTemplate, const TAccountItem& account,
                              int accountNumber, const TMailItem& item) {
    // Split first, so that message text can never add an argument or reach a shell.
    TProgramCall call;
    std::vector<std::string> words;
    // A template that mentions ".EXE" anywhere, in any case, is split by SplitCommandLine into
    // program and parameters; otherwise the first word is the program.
    if (ToUpperAscii(exeTemplate).find(".EXE") != std::string::npos) {
        TCommandLine line = SplitCommandLine(exeTemplate);
        call.Program = line.Program;
        words = SplitArguments(line.Parameters);
    } else {
        words = SplitArguments(exeTemplate);
        // An empty template returns a call with no program, which RunProgramAction then skips.
        if (words.empty()) return call;
        call.Program = words.front();
        words.erase(words.begin());
    }
    const std::pair<const char*, std::string> values[] = {
        {"%ACCOUNT%", account.Name},
        {"%ACCOUNTNUM%", std::to_string(accountNumber)},
        {"%FROM%", WithoutQuotes(item.From)},
        {"%TO%", WithoutQuotes(item.To)},
        {"%SUBJECT%", WithoutQuotes(item.Subject)},
        {"%DATE%", WithoutQuotes(item.Date)},
        {"%SIZE%", std::to_string(item.Size)},
        {"%MSGID%", WithoutQuotes(item.MsgID)},
        {"%UID%", WithoutQuotes(item.UID)},
        {"%MSGNUM%", std::to_string(item.MsgNum)},
    };
    for (std::string& word : words) {
        // The placeholders are applied in table order, each to the result of the one before it
        // within the same word.
        for (const auto& [placeholder, value] : values)
            word = ReplaceNoCase(word, placeholder, value);
        // Each word stays exactly one argument, whatever the substituted values contain, such as a
        // subject with spaces.
        call.Arguments.push_back(word);
    }
    return call;
}

void RunProgramAction(THost& host, const TAccountItem& account, int accountNumber,
                      const TMailItem& item, const std::string& exe) {
    try {
        TProgramCall call = BuildProgramCall(exe, account, accountNumber, item);
        if (call.Program.empty()) return;
        // A name that is not an executable file is passed to host.OpenDocument instead.
        if (IsExecutableProgram(call.Program))
            host.RunProgram(call.Program, call.Arguments, "");
        else
            host.OpenDocument(call.Program);
    } catch (const std::exception&) {
        // A program that cannot be started is ignored.
    }
}

} // namespace qm
