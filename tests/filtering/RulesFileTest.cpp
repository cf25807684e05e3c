// The rules file: saving and loading, hand-written values, the older form in the options
// file, importing, and damaged or hostile files.
#include "checking/uEngine.h"
#include "filtering/uRulesFile.h"

#include "core/uIniFile.h"
#include "filtering/uRules.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace qm {
namespace {

using test::TTempFolder;
using namespace std::string_literals;

// Compares every field the rules file stores, each in its own check, so a failure shows which
// field differs.
void ExpectSameRule(const TRuleItem& a, const TRuleItem& b) {
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Enabled, b.Enabled);
    EXPECT_EQ(a.New, b.New);
    EXPECT_EQ(a.Account, b.Account);
    EXPECT_EQ(a.Area, b.Area);
    EXPECT_EQ(a.Func, b.Func);
    EXPECT_EQ(a.Text, b.Text);
    EXPECT_EQ(a.Wav, b.Wav);
    EXPECT_EQ(a.Delete, b.Delete);
    EXPECT_EQ(a.Ignore, b.Ignore);
    EXPECT_EQ(a.EXE, b.EXE);
    EXPECT_EQ(a.Important, b.Important);
    EXPECT_EQ(a.Spam, b.Spam);
    EXPECT_EQ(a.Protect, b.Protect);
    EXPECT_EQ(a.Log, b.Log);
}

class RulesFileTest : public ::testing::Test {
protected:
    // The engine gets separate data and program folders; the rules and options files live in Data.
    TTempFolder Data, Program;
    test::TRecordingHost Host;
    test::TFixedClock Clock;
    TEngine Engine{Host, Clock, TFolders{Data.Path(), Program.Path()}};

    std::vector<std::string> Names(const TEngine& engine) {
        std::vector<std::string> names;
        for (const TRuleItem& rule : engine.Filter.Rules)
            names.push_back(rule.Name);
        return names;
    }
    // The rules as a fresh start-up reads them.
    TRuleItems Reloaded() {
        // A new engine over the same folders, so nothing in memory carries over.
        TEngine engine{Host, Clock, Engine.Env.Folders};
        LoadRules(engine.Filter);
        return engine.Filter.Rules;
    }
    TRuleItems LoadRulesText(const std::string& text) {
        // Loads into the fixture's own engine, replacing its rules, so each call shows the rules
        // of just this text.
        Data.Write("Rules.ini", text);
        LoadRules(Engine.Filter);
        return Engine.Filter.Rules;
    }
};

// Three rules, one with every field set, one all defaults and one in between, must read back equal
// to what was saved.
TEST_F(RulesFileTest, SavedRulesLoadAgainUnchanged) {
    TRuleItem& full = Engine.Filter.Rules.Add();
    // The values follow the field order ExpectSameRule checks; Text has spaces at both ends and
    // quotes inside, Name holds a non-ASCII character and Wav a space.
    full = {"Boss 😀",
            true,
            true,
            -1,
            TRuleArea::Body,
            TRuleFunc::NotContains,
            " =spaced \"quoted\"= ",
            "/snd/a b.wav",
            true,
            true,
            "notify.exe %SUBJECT%",
            true,
            true,
            true,
            false};
    Engine.Filter.Rules.Add() = TRuleItem(); // every field at its default
    TRuleItem& third = Engine.Filter.Rules.Add();
    third.Name = "Third";
    third.Account = 3;
    third.Area = TRuleArea::FromAddress;
    third.Func = TRuleFunc::Wildcard;
    third.Text = "*@example.com";
    SaveRules(Engine.Filter);

    const TRuleItems loaded = Reloaded();
    ASSERT_EQ(loaded.Count(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ExpectSameRule(loaded.Items(i), Engine.Filter.Rules.Items(i));
    EXPECT_FALSE(RulesInOlderForm(Engine.Filter));
    EXPECT_FALSE(Data.Exists("Quillmarsh.ini")); // no options file is made up

    // The rules file is written readable and writable by its owner only.
    struct stat info {};
    ASSERT_EQ(stat(RulesFilePath(Engine.Filter).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The layout other tools and older versions read: every key, in this order.
    const std::string text = Data.Read("Rules.ini");
    // Text is saved inside an extra pair of quotes so its outer spaces survive; Area and Func are
    // written as names, and flags as 1 or 0.
    EXPECT_EQ(text.substr(0, text.find("[Rule2]")),
              "[Options]\r\nNumRules=3\r\n[Rule1]\r\nName=Boss 😀\r\nEnabled=1\r\nNew=1\r\n"
              "Account=-1\r\nArea=Body\r\nFunc=NOT Contains\r\n"
              "Text=\" =spaced \"quoted\"= \"\r\nWav=/snd/a b.wav\r\nDelete=1\r\nIgnore=1\r\n"
              "EXE=notify.exe %SUBJECT%\r\nImportant=1\r\nSpam=1\r\nProtect=1\r\nLog=0\r\n");
}

TEST_F(RulesFileTest, HandWrittenValues) {
    // Section and key names match without regard to case, as "[options]", "numrules" and "[RULE2]"
    // show; the count of 6 alone decides how many rules there are.
    const TRuleItems rules = LoadRulesText("; written by hand\n"
                                           "[options]\nnumrules=6\n"
                                           "[Rule1]\nEnabled=yes\nArea=from (ADDRESS)\n"
                                           "Func=NOT CONTAINS\nAccount=two\n"
                                           "[RULE2]\nenabled=1\nArea=Sender\nFunc=matches\n"
                                           "Log=no\nSpam=$10\n"
                                           "[Rule3]\nEnabled=5\nAccount=2\nLog=0\n"
                                           "[Rule5]\nName=Five\n"
                                           "[Rule06]\nName=Not six\n");
    ASSERT_EQ(rules.Count(), 6u);
    EXPECT_FALSE(rules.Items(0).Enabled); // not an integer: the default
    EXPECT_EQ(rules.Items(0).Area, TRuleArea::FromAddress);
    EXPECT_EQ(rules.Items(0).Func, TRuleFunc::NotContains);
    EXPECT_EQ(rules.Items(0).Account, 0);
    // Area "Sender" is read as Header and Func "matches" as Contains; Log=no still gives true
    // while Log=0 gives false, and Enabled=5 counts as true.
    EXPECT_TRUE(rules.Items(1).Enabled);
    EXPECT_EQ(rules.Items(1).Area, TRuleArea::Header);
    EXPECT_EQ(rules.Items(1).Func, TRuleFunc::Contains);
    EXPECT_TRUE(rules.Items(1).Log);
    EXPECT_TRUE(rules.Items(1).Spam);
    EXPECT_TRUE(rules.Items(2).Enabled);
    EXPECT_EQ(rules.Items(2).Account, 2);
    EXPECT_FALSE(rules.Items(2).Log);
    EXPECT_EQ(rules.Items(4).Name, "Five");
    // Missing sections ("Rule4", and "Rule06" is not "Rule6") give a rule of defaults.
    for (size_t i : {3u, 5u})
        ExpectSameRule(rules.Items(i), TRuleItem());
}

TEST_F(RulesFileTest, SectionsBeyondTheCountStayButAreNotRead) {
    // After the third rule is deleted, the second save writes NumRules=2 but leaves the [Rule3]
    // section in the file; loading reads only the first two sections.
    for (const char* name : {"One", "Two", "Three"})
        Engine.Filter.Rules.Add().Name = name;
    SaveRules(Engine.Filter);
    Engine.Filter.Rules.Delete(2);
    SaveRules(Engine.Filter);

    TIniFile ini;
    // TIniFile reads the raw file, showing the section that LoadRules skips.
    ASSERT_TRUE(ini.Load(RulesFilePath(Engine.Filter)));
    EXPECT_EQ(ini.ReadInteger("Options", "NumRules", 0), 2);
    EXPECT_EQ(ini.ReadString("Rule3", "Name", ""), "Three");
    TEngine engine{Host, Clock, Engine.Env.Folders};
    LoadRules(engine.Filter);
    EXPECT_EQ(Names(engine), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(RulesFileTest, OlderFormMovesOutOfTheOptionsFileOnFirstSave) {
    // The older form keeps the rules in the options file beside other settings such as Interval
    // and an account section, with its flags written as words.
    Data.Write("Quillmarsh.ini", "[Options]\r\nInterval=5\r\nNumRules=4\r\n"
                                 "[Rule1]\r\nName=A\r\nEnabled=Yes\r\nNew=Yes\r\nDelete=Yes\r\n"
                                 "Ignore=Yes\r\nImportant=Yes\r\nArea=Subject\r\nText=x\r\n"
                                 "[Account1]\r\nName=Mail\r\n"
                                 "[Rule2]\r\nName=B\r\nEnabled=yes\r\nDelete=1\r\n"
                                 "[Rule3]\r\nName=C\r\nEnabled=No\r\nAccount=1\r\n"
                                 "[Rule4]\r\nName=D\r\nEnabled=Yes\r\nSpam=1\r\nLog=0\r\n");
    ASSERT_TRUE(RulesInOlderForm(Engine.Filter));
    LoadRules(Engine.Filter);
    ASSERT_EQ(Names(Engine), (std::vector<std::string>{"A", "B", "C", "D"}));
    const TRuleItem& a = Engine.Filter.Rules.Items(0);
    EXPECT_TRUE(a.Enabled && a.New && a.Delete && a.Ignore && a.Important);
    EXPECT_EQ(a.Area, TRuleArea::Subject);
    EXPECT_FALSE(Engine.Filter.Rules.Items(1).Enabled); // only "Yes" exactly is true
    // Delete=1 is false in the older form for the same reason.
    EXPECT_FALSE(Engine.Filter.Rules.Items(1).Delete);
    EXPECT_EQ(Engine.Filter.Rules.Items(2).Account, 1);
    for (const TRuleItem& rule : Engine.Filter.Rules) { // keys the older form never had
        EXPECT_FALSE(rule.Spam);
        EXPECT_FALSE(rule.Protect);
        EXPECT_TRUE(rule.Log);
    }

    // The first save moves the rules to the rules file with every key, the newer ones at their
    // defaults, and strips NumRules and the Rule sections from the options file while keeping
    // Interval and the account.
    SaveRules(Engine.Filter);
    EXPECT_FALSE(RulesInOlderForm(Engine.Filter));
    TIniFile rulesFile, options;
    ASSERT_TRUE(rulesFile.Load(RulesFilePath(Engine.Filter)));
    ASSERT_TRUE(options.Load(Engine.Env.Folders.OptionsFile()));
    EXPECT_EQ(rulesFile.ReadInteger("Options", "NumRules", 0), 4);
    EXPECT_EQ(rulesFile.ReadString("Rule4", "Spam", ""), "0");
    EXPECT_EQ(rulesFile.ReadString("Rule4", "Protect", ""), "0");
    EXPECT_EQ(rulesFile.ReadString("Rule4", "Log", ""), "1");
    EXPECT_FALSE(options.ValueExists("Options", "NumRules"));
    for (const char* section : {"Rule1", "Rule2", "Rule3", "Rule4"})
        EXPECT_FALSE(options.SectionExists(section)) << section;
    EXPECT_EQ(options.ReadInteger("Options", "Interval", 0), 5);
    EXPECT_EQ(options.ReadString("Account1", "Name", ""), "Mail");

    // Reading the moved rules back gives what was in memory.
    const TRuleItems loaded = Reloaded();
    ASSERT_EQ(loaded.Count(), 4u);
    for (size_t i = 0; i < 4; ++i)
        ExpectSameRule(loaded.Items(i), Engine.Filter.Rules.Items(i));
}

TEST_F(RulesFileTest, ImportAppendsTheRulesOfAnotherFile) {
    for (const char* name : {"One", "Two", "Three"})
        Engine.Filter.Rules.Add().Name = name;
    Data.Write("shared.ini", "[Options]\nNumRules=2\n"
                             "[Rule1]\nName=Four\nEnabled=Yes\nProtect=1\nFunc=Equals\n"
                             "[Rule2]\nName=Five\nEnabled=1\nLog=0\n");
    // Imported rules go after the existing ones and are read in the newer form.
    ImportRules(Engine.Filter, Data.File("shared.ini"));
    ASSERT_EQ(Names(Engine), (std::vector<std::string>{"One", "Two", "Three", "Four", "Five"}));
    const TRuleItem& four = Engine.Filter.Rules.Items(3);
    EXPECT_FALSE(four.Enabled); // "Yes" is not an integer
    EXPECT_TRUE(four.Protect);
    EXPECT_EQ(four.Func, TRuleFunc::Equals);
    EXPECT_TRUE(Engine.Filter.Rules.Items(4).Enabled);
    EXPECT_FALSE(Engine.Filter.Rules.Items(4).Log);

    SaveRules(Engine.Filter);
    TIniFile ini;
    ASSERT_TRUE(ini.Load(RulesFilePath(Engine.Filter)));
    EXPECT_EQ(ini.ReadString("Rule4", "Name", ""), "Four");
    EXPECT_EQ(ini.ReadString("Rule5", "Name", ""), "Five");
    EXPECT_EQ(ini.ReadString("Rule4", "Protect", ""), "1");

    // An empty file, a rule with no [Options] count, and an [Options] section without NumRules
    // each add nothing.
    for (const char* text : {"", "[Rule1]\nName=X\n", "[Options]\nInterval=2\n[Rule1]\nName=X\n"}) {
        Data.Write("empty.ini", text);
        ImportRules(Engine.Filter, Data.File("empty.ini"));
        EXPECT_EQ(Engine.Filter.Rules.Count(), 5u) << text;
    }
}

TEST_F(RulesFileTest, UnreadableFilesAreErrorsThatChangeNothing) {
    Engine.Filter.Rules.Add().Name = "Kept";
    // A missing file and a folder passed as the file both throw runtime_error.
    EXPECT_THROW(ImportRules(Engine.Filter, Data.File("missing.ini")), std::runtime_error);
    EXPECT_THROW(ImportRules(Engine.Filter, Data.Path()), std::runtime_error); // a folder
    // A folder where Rules.ini belongs makes loading fail, and the rule in memory stays.
    ASSERT_EQ(mkdir(RulesFilePath(Engine.Filter).c_str(), 0700), 0);
    EXPECT_THROW(LoadRules(Engine.Filter), std::runtime_error);
    EXPECT_EQ(Names(Engine), std::vector<std::string>{"Kept"});
}

TEST_F(RulesFileTest, DamagedFilesLoadWhatCanBeRead) {
    // Each damaged text must load without throwing: NUL bytes are dropped, so "A\0B" gives "AB"; a
    // value cut off at the end is kept as it is; a rule whose section is missing or cut off gets
    // the name NoName; a negative or overflowing count gives no rules, and so does a file that
    // starts with binary bytes.
    const struct {
        std::string Text;
        std::vector<std::string> Expected;
    } cases[] = {
        {"[Options]\0\r\nNumRules=1\r\n[Rule1]\r\nName=A\0B\r\n"s, {"AB"}},
        {"[Options]\r\nNumRules=2\r\n[Rule1]\r\nName=Fir", {"Fir", "NoName"}},
        {"[Options]\r\nNumRules=2\r\n[Rule1", {"NoName", "NoName"}},
        {"[Options]\r\nNumRules=-5\r\n[Rule1]\r\nName=A\r\n", {}},
        {"[Options]\r\nNumRules=99999999999\r\n[Rule1]\r\nName=A\r\n", {}},
        // A count beyond any real rule set reads the sections that are there.
        {"[Options]\r\nNumRules=2147483647\r\n[Rule1]\r\nName=A\r\n[Rule3]\r\nName=C\r\n",
         {"A", "NoName", "C"}},
        {"[Options]\r\nNumRules=1\r\n[Rule1]\r\nName=Caf\xE9\r\n", {"Café"}},
        {"\xFF\xFE[\0O\0p\0"s, {}},
    };
    for (const auto& c : cases) {
        EXPECT_NO_THROW(LoadRulesText(c.Text)) << c.Text;
        EXPECT_EQ(Names(Engine), c.Expected) << c.Text;
    }

    // A fixed seed makes the noise the same on every run; it draws from the characters of section
    // and key names, NUL included, so it forms many broken sections and keys, and the header's
    // count of 3 still gives three rules.
    std::mt19937 random(7);
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = "[]=\r\nRule1NumOptions\xC3\0"[random() % 22];
    LoadRulesText("[Options]\nNumRules=3\n" + noise);
    EXPECT_EQ(Engine.Filter.Rules.Count(), 3u);
}

// A file with very many sections or keys (a hostile import) still reads in linear time.
TEST_F(RulesFileTest, ManySectionsAndKeysReadQuickly) {
    // 150000 sections sit between Rule1 and Rule2, and Rule2's Name comes after 150000 other keys,
    // so both names have to be found past a great many entries.
    std::string text = "[Options]\nNumRules=2\n[Rule1]\nName=First\n";
    for (int i = 0; i < 150000; ++i)
        text += "[S" + std::to_string(i) + "]\nk" + std::to_string(i) + "=v\n";
    text += "[Rule2]\n";
    for (int i = 0; i < 150000; ++i)
        text += "Key" + std::to_string(i) + "=v\n";
    text += "Name=Second\n";
    Data.Write("big.ini", text);
    ImportRules(Engine.Filter, Data.File("big.ini"));
    EXPECT_EQ(Names(Engine), (std::vector<std::string>{"First", "Second"}));
}

} // namespace
} // namespace qm
