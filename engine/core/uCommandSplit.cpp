// Splitting a stored command line without a shell.
#include "core/uCommandSplit.h"

#include "core/uText.h"

#include <stdexcept>
#include <string_view>

namespace qm {

TCommandLine SplitCommandLine(const std::string& line) {
    // The upper-cased copy has the same length, so pos indexes the original line. For "C:\P\m.exe"
    // -x the text up to and including "exe" loses its quotes and gives C:\P\m.exe.
    const size_t pos = ToUpperAscii(line).find(".EXE");
    if (pos == std::string::npos) return {line, {}};
    TCommandLine result;
    for (char c : line.substr(0, pos + 4))
        if (c != '"') result.Program += c;
    // The character at pos+4 (a closing quote or the blank after the name) is skipped; in the
    // example, " -x" is trimmed to "-x". When nothing follows, Parameters stays empty.
    if (pos + 5 < line.size())
        result.Parameters = TrimBlanks(std::string_view(line).substr(pos + 5));
    return result;
}

std::vector<std::string> SplitArguments(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        // inWord, not word.empty(), decides whether a word ends here, so "" or '' yields an empty
        // argument.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
        } else if (c == '\'') {
            // Single quotes take everything up to the next single quote literally, backslashes
            // included.
            const size_t close = line.find('\'', i + 1);
            if (close == std::string::npos)
                throw std::runtime_error("Unterminated single quote in command line: " + line);
            word.append(line, i + 1, close - i - 1);
            inWord = true;
            i = close + 1;
        } else if (c == '"') {
            inWord = true;
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (line[i] == '\\' && i + 1 < n &&
                    std::string_view("\\\"$`\n").find(line[i + 1]) != std::string_view::npos) {
                    if (line[i + 1] != '\n') word += line[i + 1];
                    i += 2;
                    continue;
                }
                word += line[i++];
            }
            if (!closed)
                throw std::runtime_error("Unterminated double quote in command line: " + line);
        } else if (c == '\\') {
            inWord = true;
            if (i + 1 < n) {
                // Outside quotes a backslash takes any next character literally, except that
                // backslash-newline is dropped as a line continuation.
                if (line[i + 1] != '\n') word += line[i + 1];
                i += 2;
            } else {
                word += c; // a trailing backslash stands for itself
                ++i;
            }
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

} // namespace qm
