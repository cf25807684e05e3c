// Reading and writing the rule collection as INI sections "Options" (NumRules) and "Rule"i.
#include "filtering/uRulesFile.h"

#include "core/uFiles.h"
#include "core/uIniFile.h"
#include "core/uText.h"
#include "core/uUtf8.h"
#include "filtering/uRules.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace qm {

namespace {

// A thousand rules are well under a megabyte; a larger file is refused, not read.
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;
constexpr std::string_view kRuleKeys[] = {"Name", "Enabled",   "New",  "Account", "Area",
                                          "Func", "Text",      "Wav",  "Delete",  "Ignore",
                                          "EXE",  "Important", "Spam", "Protect", "Log"};

// How the booleans of a rule are stored: 1 and 0, or "Yes" and "No" in the options file of
// older versions (which had no Spam, Protect and Log keys).
enum class TBoolForm { Integer, YesNo };

std::string_view Trim(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The rule number a section name stands for ("Rule1" ... ), or 0 for any other name.
int RuleNumber(std::string_view name) {
    if (name.size() < 5 || name.size() > 9 || !SameTextAscii(name.substr(0, 4), "Rule") ||
        name[4] == '0')
        return 0;
    int number = 0;
    for (char c : name.substr(4)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number <= kMaxRules ? number : 0;
}

bool IsRuleKey(std::string_view key) {
    return std::any_of(std::begin(kRuleKeys), std::end(kRuleKeys),
                       [&](std::string_view known) { return SameTextAscii(key, known); });
}

// The sections that hold rules, each as INI text of its own. Lines of other sections and
// unknown keys are left out, so that a damaged or hostile file with many sections or keys
// costs no more than its size to read.
struct TRuleSections {
    std::string Options;
    std::unordered_map<int, std::string> Rules;
    int HighestRule = 0;

    explicit TRuleSections(std::string_view text) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        std::string* current = nullptr;
        bool options = false;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            line = Trim(line);
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                const size_t close = line.find(']');
                const std::string_view name =
                    Trim(line.substr(1, close == std::string_view::npos ? close : close - 1));
                options = SameTextAscii(name, "Options");
                const int number = RuleNumber(name);
                current = options ? &Options : number > 0 ? &Rules[number] : nullptr;
                if (number > 0) HighestRule = std::max(HighestRule, number);
                continue;
            }
            const size_t equals = line.find('=');
            if (!current || equals == std::string_view::npos) continue;
            const std::string_view key = Trim(line.substr(0, equals));
            if (options ? !SameTextAscii(key, "NumRules") : !IsRuleKey(key)) continue;
            *current += line;
            *current += '\n';
        }
    }

    // The number of rules to read: NumRules, with damage above the limit bounded by the
    // sections actually present.
    int Count() const {
        TIniFile ini;
        ini.Parse("[Options]\n" + Options);
        const int32_t count = ini.ReadInteger("Options", "NumRules", 0);
        if (count <= 0) return 0;
        return count <= kMaxRules ? count : HighestRule;
    }

    TRuleItem Rule(int number, TBoolForm form) const {
        TIniFile ini;
        const auto found = Rules.find(number);
        ini.Parse("[Rule]\n" + (found == Rules.end() ? std::string() : found->second));
        TRuleItem rule;
        rule.Name = ini.ReadString("Rule", "Name", "NoName");
        rule.Account = ini.ReadInteger("Rule", "Account", 0);
        rule.Area = static_cast<uint8_t>(AreaFromName(ini.ReadString("Rule", "Area", "Header")));
        rule.Func = static_cast<uint8_t>(FuncFromName(ini.ReadString("Rule", "Func", "Contains")));
        rule.Text = ini.ReadString("Rule", "Text", "");
        rule.Wav = ini.ReadString("Rule", "Wav", "");
        rule.EXE = ini.ReadString("Rule", "EXE", "");
        if (form == TBoolForm::YesNo) {
            auto yes = [&](const char* key) { return ini.ReadString("Rule", key, "No") == "Yes"; };
            rule.Enabled = yes("Enabled");
            rule.New = yes("New");
            rule.Delete = yes("Delete");
            rule.Ignore = yes("Ignore");
            rule.Important = yes("Important");
            rule.Spam = false;
            rule.Protect = false;
            rule.Log = true;
        } else {
            rule.Enabled = ini.ReadBool("Rule", "Enabled", false);
            rule.New = ini.ReadBool("Rule", "New", false);
            rule.Delete = ini.ReadBool("Rule", "Delete", false);
            rule.Ignore = ini.ReadBool("Rule", "Ignore", false);
            rule.Important = ini.ReadBool("Rule", "Important", false);
            rule.Spam = ini.ReadBool("Rule", "Spam", false);
            rule.Protect = ini.ReadBool("Rule", "Protect", false);
            rule.Log = ini.ReadBool("Rule", "Log", true);
        }
        return rule;
    }
};

// The rule sections of a file; a missing file has none. Bytes that no text file holds are
// dropped and each line that is not UTF-8 is read as Windows-1252.
TRuleSections RuleSectionsOf(std::string content) {
    std::erase(content, '\0');
    return TRuleSections(EnsureUtf8Lines(content));
}

TRuleSections ReadRuleSections(const std::string& path, bool* exists = nullptr) {
    std::string content;
    const bool found = ReadFile(path, content, kMaxFileSize);
    if (exists) *exists = found;
    return RuleSectionsOf(std::move(content));
}

// The rules of the sections; the booleans as form stores them.
TRuleItems RulesOf(const TRuleSections& sections, TBoolForm form) {
    TRuleItems rules;
    for (int i = 1, count = sections.Count(); i <= count; ++i)
        rules.Add() = sections.Rule(i, form);
    return rules;
}

void WriteRule(TIniFile& ini, const std::string& section, const TRuleItem& rule) {
    ini.WriteString(section, "Name", rule.Name);
    ini.WriteBool(section, "Enabled", rule.Enabled);
    ini.WriteBool(section, "New", rule.New);
    ini.WriteInteger(section, "Account", rule.Account);
    ini.WriteString(section, "Area", AreaName(rule.Area));
    ini.WriteString(section, "Func", FuncName(rule.Func));
    ini.WriteString(section, "Text", rule.Text);
    ini.WriteString(section, "Wav", rule.Wav);
    ini.WriteBool(section, "Delete", rule.Delete);
    ini.WriteBool(section, "Ignore", rule.Ignore);
    ini.WriteString(section, "EXE", rule.EXE);
    ini.WriteBool(section, "Important", rule.Important);
    ini.WriteBool(section, "Spam", rule.Spam);
    ini.WriteBool(section, "Protect", rule.Protect);
    ini.WriteBool(section, "Log", rule.Log);
}

// Removes the rules of the older form from the options file, leaving its other sections.
// A file that cannot be read as settings is left alone.
void RemoveOlderForm(const TFilterData& engine) {
    const std::string path = engine.Env.Folders.OptionsFile();
    TIniFile ini;
    if (!FileExists(path) || !ini.Load(path)) return;
    const int32_t count = std::min(ini.ReadInteger("Options", "NumRules", 0), kMaxRules);
    bool changed = ini.ValueExists("Options", "NumRules");
    for (int i = 1; i <= count; ++i) {
        const std::string section = "Rule" + std::to_string(i);
        changed = changed || ini.SectionExists(section);
        ini.EraseSection(section);
    }
    if (!changed) return;
    ini.DeleteKey("Options", "NumRules");
    ini.Save(path);
}

} // namespace

std::string RulesFilePath(const TFilterData& engine) {
    return engine.Env.Folders.RulesFile();
}

bool RulesInOlderForm(const TFilterData& engine) {
    return !FileExists(RulesFilePath(engine));
}

void LoadRules(TFilterData& engine) {
    const bool olderForm = RulesInOlderForm(engine);
    const TRuleSections sections =
        ReadRuleSections(olderForm ? engine.Env.Folders.OptionsFile() : RulesFilePath(engine));
    engine.Rules = RulesOf(sections, olderForm ? TBoolForm::YesNo : TBoolForm::Integer);
}

TRuleItems ParseRules(std::string_view bytes, bool olderForm) {
    return RulesOf(RuleSectionsOf(std::string(bytes)),
                   olderForm ? TBoolForm::YesNo : TBoolForm::Integer);
}

void SaveRules(TFilterData& engine) {
    const std::string path = RulesFilePath(engine);
    const bool firstSave = !FileExists(path);
    TIniFile ini;
    ini.Load(path); // a file that cannot be read as settings is replaced
    ini.WriteInteger("Options", "NumRules", static_cast<int32_t>(engine.Rules.Count()));
    for (size_t i = 0; i < engine.Rules.Count(); ++i)
        WriteRule(ini, "Rule" + std::to_string(i + 1), engine.Rules.Items(i));
    ini.Save(path);
    // Only once the rules file holds the rules are they taken out of the options file, so
    // that a failed save never leaves them in neither file.
    if (firstSave) RemoveOlderForm(engine);
}

void ImportRules(TFilterData& engine, const std::string& path) {
    engine.Env.Run.RefuseWhileRunning("import rules");
    bool exists = false;
    TRuleSections sections("");
    try {
        sections = ReadRuleSections(path, &exists);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("The rules could not be imported: ") + e.what());
    }
    if (!exists)
        throw std::runtime_error("The rules could not be imported: " + path + " does not exist");
    const int room = kMaxRules - static_cast<int>(engine.Rules.Count());
    for (int i = 1, count = std::min(sections.Count(), room); i <= count; ++i)
        engine.Rules.Add() = sections.Rule(i, TBoolForm::Integer);
}

} // namespace qm
