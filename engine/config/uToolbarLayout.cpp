// Reading and writing the toolbar layout file.
#include "config/uToolbarLayout.h"

#include "core/uFiles.h"
#include "core/uIniFile.h"

#include <algorithm>

namespace qm {
namespace {

std::string Section(int i) {
    return "Toolbar" + std::to_string(i);
}

// Splits at commas and keeps only the pieces that pass IsLayoutName; it stops once
// kMaxToolbarCommands names are kept. Because start may equal text.size(), the piece after the
// last comma is examined too: "a,,b" gives "a", "", "b", and the empty piece is dropped, leaving
// {"a","b"}. An empty text yields one empty piece and so an empty list.
std::vector<std::string> SplitCommands(const std::string& text) {
    std::vector<std::string> commands;
    size_t start = 0;
    while (start <= text.size() && commands.size() < kMaxToolbarCommands) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string name = text.substr(start, comma - start);
        if (IsLayoutName(name)) commands.push_back(std::move(name));
        start = comma + 1;
    }
    return commands;
}

} // namespace

std::string ToolbarLayoutFile(const TFolders& folders) {
    return folders.DataFolder + "Quillmarsh.customize";
}

bool IsLayoutName(const std::string& text) {
    if (text.empty() || text.size() > kMaxCommandNameLength) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Comparing as unsigned char lets bytes 0x80 and above (UTF-8 text) pass; only bytes below
        // a blank and DEL count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return c == ',' || byte < ' ' || byte == 0x7F;
    });
}

std::vector<TToolbarLayout> ReadToolbarLayouts(const std::string& path) {
    std::string content;
    if (!ReadFile(path, content, kMaxToolbarLayoutBytes)) return {};
    TIniFile ini;
    ini.Parse(content);
    // A negative or huge Count is clamped, so at most kMaxToolbars sections are ever read.
    const int count = std::clamp(ini.ReadInteger("Toolbars", "Count", 0), 0, kMaxToolbars);
    std::vector<TToolbarLayout> layouts;
    // Sections are read by position; a skipped section leaves the numbering of the later ones
    // unchanged.
    for (int i = 1; i <= count; ++i) {
        TToolbarLayout layout;
        layout.Name = ini.ReadString(Section(i), "Name", "");
        if (!IsLayoutName(layout.Name)) continue;
        const bool named =
            std::any_of(layouts.begin(), layouts.end(),
                        [&](const TToolbarLayout& l) { return l.Name == layout.Name; });
        if (named) continue; // the first layout of a toolbar counts
        layout.Visible = ini.ReadBool(Section(i), "Visible", true);
        layout.Commands = SplitCommands(ini.ReadString(Section(i), "Commands", ""));
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

void WriteToolbarLayouts(const std::string& path, const std::vector<TToolbarLayout>& layouts) {
    TIniFile ini;
    ini.WriteInteger("Toolbars", "Count", 0); // the index first, filled in below
    int count = 0;
    for (const TToolbarLayout& layout : layouts) {
        // count is both the number of toolbars written and the next section number, so sections
        // stay numbered 1..count without gaps even when invalid layouts are skipped. Layouts
        // beyond kMaxToolbars are dropped.
        if (count == kMaxToolbars || !IsLayoutName(layout.Name)) continue;
        ++count;
        std::string commands;
        for (const std::string& command : layout.Commands) {
            // Dropping invalid names means no command can hold a comma that would split it into
            // two names when the file is read.
            if (!IsLayoutName(command)) continue;
            if (!commands.empty()) commands += ',';
            commands += command;
        }
        ini.WriteString(Section(count), "Name", layout.Name);
        ini.WriteBool(Section(count), "Visible", layout.Visible);
        ini.WriteString(Section(count), "Commands", commands);
    }
    ini.WriteInteger("Toolbars", "Count", count);
    ini.Save(path);
}

} // namespace qm
