// Desktop entries: reading the [Desktop Entry] group and expanding an Exec line by the
// freedesktop.org desktop entry rules for the Exec key.
#include "shell/uDesktopEntry.h"

#include "core/uText.h"

namespace qm {
namespace {

// Characters that must be quoted in an Exec line; unquoted, they would mean something to a
// shell, so a line that has them unquoted is refused rather than guessed at.
constexpr std::string_view kReserved = "\t\n\"'\\><~|&;$*?#()`";

std::string UnescapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default: // escapes of other keys' kinds (\; in lists) are kept for the reader
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

TDesktopEntry ParseDesktopEntry(std::string_view text) {
    TDesktopEntry entry;
    bool inGroup = false;
    for (const std::string& raw : SplitLines(text)) {
        const std::string_view line = Trimmed(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = Trimmed(line.substr(0, equals));
        const std::string value = UnescapeValue(Trimmed(line.substr(equals + 1)));
        // The first occurrence of a key counts; localized keys (Name[de]) are other keys.
        if (key == "Name" && entry.Name.empty())
            entry.Name = value;
        else if (key == "Exec" && entry.Exec.empty())
            entry.Exec = value;
        else if (key == "Icon" && entry.Icon.empty())
            entry.Icon = value;
        else if (key == "Hidden")
            entry.Hidden = value == "true";
    }
    return entry;
}

std::vector<std::string> ExpandExecLine(std::string_view exec, const TExecValues& values) {
    std::vector<std::string> result;
    std::string word;
    bool inWord = false;   // something (even "") started the word
    bool onlyCode = false; // the word so far is one field code that gave nothing
    bool listCode = false; // the word is a %U/%F/%i, which must stand alone
    bool usedCode = false; // a field code other than %% is in the word
    bool urlCode = false;  // the line has a %u %U %f or %F
    std::vector<std::string> listValues;
    const auto bad = [&](const std::string& why) {
        return EExecLine("The program's command line " + std::string(exec) + " " + why + ".");
    };
    auto finish = [&] {
        // The program itself is never taken from what is being opened.
        if (result.empty() && usedCode) throw bad("takes its program from a field code");
        if (listCode) {
            result.insert(result.end(), listValues.begin(), listValues.end());
        } else if (inWord && !(onlyCode && word.empty())) {
            result.push_back(word);
        }
        word.clear();
        listValues.clear();
        inWord = onlyCode = listCode = usedCode = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ') {
            finish();
            continue;
        }
        if (listCode) throw bad("joins a list field code to other text");
        if (c == '"') {
            inWord = true;
            onlyCode = false;
            bool closed = false;
            for (++i; i < exec.size(); ++i) {
                if (exec[i] == '"') {
                    closed = true;
                    break;
                }
                if (exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                    ++i;
                word += exec[i];
            }
            if (!closed) throw bad("has an unclosed quotation mark");
            continue;
        }
        if (c == '%') {
            if (i + 1 == exec.size()) throw bad("ends in a lone %");
            const char code = exec[++i];
            const bool alone = !inWord && (i + 1 == exec.size() || exec[i + 1] == ' ');
            if (code != '%') usedCode = true;
            if (std::string_view("uUfF").find(code) != std::string_view::npos) urlCode = true;
            switch (code) {
            case '%':
                word += '%';
                onlyCode = false;
                break;
            case 'u':
            case 'f':
            case 'c':
            case 'k': {
                const std::string value = code == 'c'           ? values.Name
                                          : code == 'k'         ? values.Location
                                          : values.Urls.empty() ? std::string()
                                                                : values.Urls.front();
                if (!inWord) onlyCode = true;
                if (!value.empty()) onlyCode = false;
                word += value;
                break;
            }
            case 'U':
            case 'F':
            case 'i':
                if (!alone) throw bad("joins a list field code to other text");
                listCode = true;
                if (code == 'i') {
                    if (!values.Icon.empty()) listValues = {"--icon", values.Icon};
                } else {
                    listValues = values.Urls;
                }
                break;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                if (!inWord) onlyCode = true;
                break;
            default:
                throw bad(std::string("has an unknown field code %") + code);
            }
            inWord = true;
            continue;
        }
        if (kReserved.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
            throw bad("needs a shell to run (unquoted " + std::string(1, c) + ")");
        word += c;
        inWord = true;
        onlyCode = false;
    }
    finish();
    if (result.empty() || result.front().empty()) throw bad("names no program");
    // A program that names no place for them still gets what is opened, as xdg-open does.
    if (!urlCode) result.insert(result.end(), values.Urls.begin(), values.Urls.end());
    return result;
}

std::string QuoteArgument(const std::string& argument) {
    bool plain = !argument.empty();
    for (const char c : argument)
        if (c == ' ' || kReserved.find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 0x20)
            plain = false;
    if (plain) return argument;
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace qm
