// An INI-form file held in memory: read with the program's value rules (defaults for
// missing or malformed values), changed key by key, and written back whole and atomically.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm {

// Integer text: optional sign, then decimal digits, or hexadecimal after "$" or "0x".
// False for anything else, including values that do not fit 32 bits (hexadecimal up to
// FFFFFFFF is taken as the 32-bit pattern, so $FFFFFFFF is -1).
bool ParseIniInteger(std::string_view text, int32_t& value);

class TIniFile {
public:
    // Reads the file. A missing file gives an empty file and true. False, with Error() set and
    // the content left empty, when the file exists but cannot be read or is not text.
    bool Load(const std::string& path);
    // Takes the content from text instead of a file (LF or CR LF line ends).
    void Parse(std::string_view text);
    const std::string& Error() const { return Error_; }

    // Readers: section and key names compare without regard to letter case; a missing key or
    // a malformed value gives the default.
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // A time of day as a fraction of a day.
    double ReadTime(std::string_view section, std::string_view key, double defaultValue) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteTime(std::string_view section, std::string_view key, double dayFraction);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // The whole file as written: "[Section]" and "key=value" lines with CR LF line ends.
    std::string Text() const;
    // Writes Text() to path atomically, readable by the owner only. Throws
    // std::runtime_error when the file cannot be written.
    void Save(const std::string& path) const;

private:
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Values; // key, raw value
        std::unordered_map<std::string, size_t> KeyIndex;        // upper-case key -> value
    };
    const TSection* Find(std::string_view section) const;
    TSection& FindOrAdd(std::string_view section);
    const std::string* RawValue(std::string_view section, std::string_view key) const;

    void IndexSections();
    std::vector<TSection> Sections_;
    // Upper-case section name -> position: a file with very many sections or keys still
    // reads in linear time.
    std::unordered_map<std::string, size_t> SectionIndex_;
    std::string Error_;
};

} // namespace qm
