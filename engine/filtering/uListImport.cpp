// Reading addresses from vCard files and plain lists into the allow and block lists.
#include "filtering/uListImport.h"

#include "core/uFiles.h"
#include "core/uText.h"
#include "filtering/uLists.h"

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

// A physical line of the file and the number it starts at (from 1).
struct TLine {
    size_t Number;
    std::string Text;
};

std::vector<TLine> NumberedLines(std::string_view text) {
    std::vector<TLine> lines;
    size_t number = 0;
    ForEachLine(text, [&](std::string_view line) {
        lines.push_back({++number, std::string(line)});
    });
    return lines;
}

bool LooksLikeAddress(const std::string& entry) {
    if (entry.empty() || entry.size() > 254) return false;
    if (std::any_of(entry.begin(), entry.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b <= 0x20 || b == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' ||
                   c == '"';
        }))
        return false;
    const size_t at = entry.rfind('@');
    return at != std::string::npos && at > 0 && at + 1 < entry.size();
}

void Take(TImportedAddresses& result, size_t line, const std::string& entry) {
    if (LooksLikeAddress(entry))
        result.Addresses.push_back(entry);
    else if (result.FirstProblem.empty())
        result.FirstProblem =
            "line " + std::to_string(line) + ": '" + entry + "' is not an e-mail address";
}

// RFC 6350 section 3.4: a backslash escapes the next character ("\," "\;" "\\"; "\n" is a
// line break, never part of an address).
std::string Unescape(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

void ParseVCards(const std::vector<TLine>& physical, TImportedAddresses& result) {
    // Unfolding, RFC 6350 section 3.2: a line starting with a space or tab continues the one
    // before, without that first character.
    std::vector<TLine> lines;
    for (const TLine& line : physical) {
        if (!lines.empty() && !line.Text.empty() && (line.Text[0] == ' ' || line.Text[0] == '\t'))
            lines.back().Text += line.Text.substr(1);
        else
            lines.push_back(line);
    }
    for (const TLine& line : lines) {
        // name [";" parameters] ":" value; a parameter value may be quoted and hold ':'.
        size_t colon = std::string::npos;
        bool quoted = false;
        for (size_t i = 0; i < line.Text.size(); ++i) {
            if (line.Text[i] == '"') quoted = !quoted;
            if (line.Text[i] == ':' && !quoted) {
                colon = i;
                break;
            }
        }
        if (colon == std::string::npos) continue;
        std::string_view name = std::string_view(line.Text).substr(0, colon);
        name = name.substr(0, name.find(';'));
        const size_t dot = name.find('.'); // a group, as in "item1.EMAIL"
        if (dot != std::string_view::npos) name = name.substr(dot + 1);
        if (!SameTextAscii(name, "EMAIL")) continue;
        Take(result, line.Number, TrimBlanks(Unescape(line.Text.substr(colon + 1))));
    }
}

void ParseList(const std::vector<TLine>& lines, TImportedAddresses& result) {
    for (const TLine& line : lines) {
        std::string entry = TrimBlanks(line.Text);
        if (entry.empty() || entry[0] == '#') continue;
        // "Name <address>": the address between the last angle brackets.
        const size_t open = entry.rfind('<');
        if (open != std::string::npos && entry.back() == '>')
            entry = TrimBlanks(entry.substr(open + 1, entry.size() - open - 2));
        Take(result, line.Number, entry);
    }
}

} // namespace

TImportedAddresses ParseImportAddresses(std::string_view text) {
    const std::vector<TLine> lines = NumberedLines(text);
    TImportedAddresses result;
    const bool vcard = std::any_of(lines.begin(), lines.end(), [](const TLine& line) {
        return SameTextAscii(TrimBlanks(line.Text), "BEGIN:VCARD");
    });
    if (vcard)
        ParseVCards(lines, result);
    else
        ParseList(lines, result);
    return result;
}

TImportResult ImportListFile(TFilterData& engine, bool block, const std::string& path) {
    engine.Env.Run.RefuseWhileRunning(block ? "change the block list" : "change the allow list");
    std::string text;
    if (!ReadFile(path, text, kMaxImportBytes)) throw std::runtime_error(path + " does not exist");
    const TImportedAddresses found = ParseImportAddresses(text);
    if (found.Addresses.empty())
        throw std::invalid_argument(
            path + " holds no valid e-mail address" +
            (found.FirstProblem.empty() ? "" : " (" + found.FirstProblem + ")"));
    TLists& lists = engine.Lists;
    std::vector<std::string>& list = block ? lists.BlockList : lists.AllowList;
    const std::vector<std::string> before = list;
    TImportResult result;
    for (const std::string& address : found.Addresses) {
        if (AddAddress(list, block ? lists.BlockSorted : lists.AllowSorted, address))
            ++result.Added;
        else
            ++result.Duplicates;
    }
    if (result.Added == 0) return result;
    try {
        SaveLists(engine);
    } catch (...) {
        list = before; // what is held stays what the files hold
        throw;
    }
    return result;
}

} // namespace qm
