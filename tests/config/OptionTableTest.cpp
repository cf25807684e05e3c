// The options changeable by name: defaults, the keys they are stored under, and refusals.
#include "checking/uEngine.h"
#include "config/uOptionTable.h"
#include "config/uOptions.h"
#include "core/uIniFile.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Each test gets a fresh fixture: empty data and program folders, a recording host and a fixed
// clock. Members are built in the order they are declared, so Engine comes last and can take the
// folders, host and clock already made.
class OptionTableTest : public ::testing::Test {
protected:
    test::TTempFolder Data, Program;
    test::TRecordingHost Host;
    test::TFixedClock Clock;
    TEngine Engine{Host, Clock, TFolders{Data.Path(), Program.Path()}};
};

// For every entry of the table, the text of each option after loading an empty file must equal the
// text of DefaultOptions, so the table and the loader agree on defaults.
TEST_F(OptionTableTest, DefaultsAreWhatAnEmptyFileGives) {
    // A default sound exists only when its file does, so the file is written first; otherwise
    // Sound would be empty on both sides and the comparison would prove nothing about it.
    Program.Write(kDefaultSoundFile, "RIFF");
    Data.Write("Quillmarsh.ini", "");
    // TimeOut is moved off its default before loading, to show that an empty file still replaces
    // what memory held.
    Engine.Config.Options.TimeOut = 5;
    LoadOptions(Engine.Config);
    const TOptions defaults = DefaultOptions(Engine.Env.Folders);
    EXPECT_FALSE(defaults.Sound.empty());
    for (const TOptionInfo& option : OptionTable())
        EXPECT_EQ(OptionText(defaults, option), OptionText(Engine.Config.Options, option))
            << option.Key;
}

// A value set through the table is written under the option's own key and section, and a
// reload gives it back.
TEST_F(OptionTableTest, SetValuesAreStoredUnderTheirKeys) {
    // Each type gets a value that differs from its default, so a write that is lost or lands under
    // another key shows up after the reload.
    for (const TOptionInfo& option : OptionTable()) {
        std::string value;
        switch (option.Type()) {
        case TOptionType::Integer:
            // The upper bound High is itself accepted, so an integer range includes its top value.
            value = std::to_string(option.High);
            break;
        case TOptionType::Boolean:
            // Flipping the current value guarantees a change from the default, whichever way that
            // default lies.
            value = OptionText(Engine.Config.Options, option) == "1" ? "0" : "1";
            break;
        case TOptionType::Time:
            value = "13:45:00";
            break;
        case TOptionType::Text:
            // With the key inside the text, each text option gets a distinct value, so one saved
            // under another option's key would not match.
            value = std::string("value of ") + option.Key;
            break;
        }
        SetOptionText(Engine.Config.Options, option, value);
        EXPECT_EQ(OptionText(Engine.Config.Options, option), value) << option.Key;
    }
    SaveOptions(Engine.Config);
    TIniFile ini;
    ASSERT_TRUE(ini.Load(Engine.Env.Folders.OptionsFile()));
    const TOptions saved = Engine.Config.Options;
    // The options are reset before loading, so the values checked below come from the file and not
    // from memory.
    Engine.Config.Options = TOptions();
    LoadOptions(Engine.Config);
    for (const TOptionInfo& option : OptionTable()) {
        // The fallback "missing" can never equal a stored value, so a key absent from its own
        // section fails here.
        EXPECT_EQ(ini.ReadString(option.Section, option.Key, "missing"), OptionText(saved, option))
            << option.Key;
        EXPECT_EQ(OptionText(Engine.Config.Options, option), OptionText(saved, option))
            << option.Key;
    }
}

// Each case is out of range or malformed for its option, for example TimeOut 0, SMTPConnections
// 11, a boolean of 2, an hour of 25 or a line break in a text value. SetOptionText must throw
// std::invalid_argument with the key in its message, and must leave the old value as it was.
TEST_F(OptionTableTest, BadValuesAreRefusedAndChangeNothing) {
    const struct {
        const char* Key;
        const char* Value;
    } cases[] = {
        {"Interval", "1000"},
        {"Interval", "-1"},
        {"TimeOut", "0"},
        {"TimeOut", "abc"},
        {"SMTPConnections", "11"},
        {"CheckingIcon", "4"},
        {"Left", "15"},
        {"QuickCheck", "maybe"},
        {"QuickCheck", "2"},
        {"DontCheckStart", "25:00"},
        {"DontCheckEnd", "8"},
        {"Program", "a\nb"},
    };
    for (const auto& c : cases) {
        const TOptionInfo* option = FindOption(c.Key);
        ASSERT_NE(option, nullptr) << c.Key;
        // The text is taken before the attempt, so a value left half-changed by a refused set is
        // caught below.
        const std::string before = OptionText(Engine.Config.Options, *option);
        try {
            SetOptionText(Engine.Config.Options, *option, c.Value);
            // Reaching this line means the bad value was accepted without a throw.
            ADD_FAILURE() << c.Key << " took " << c.Value;
        } catch (const std::invalid_argument& error) {
            // The key must appear in the message, so whoever reads it can tell which option was
            // refused.
            EXPECT_NE(std::string(error.what()).find(c.Key), std::string::npos) << error.what();
        }
        EXPECT_EQ(OptionText(Engine.Config.Options, *option), before) << c.Key;
    }
}

// FindOption ignores case but does not guess: a near miss such as "Timeouts" returns null.
// NearestOptionKey is the separate call that suggests the closest key, and it ignores case as
// well. Password and NumAccounts cannot be found because the table does not hold them.
TEST_F(OptionTableTest, KeysAreFoundWithoutRegardToCaseAndMistypedOnesGetTheNearest) {
    ASSERT_NE(FindOption("timeout"), nullptr);
    EXPECT_STREQ(FindOption("TIMEOUT")->Key, "TimeOut");
    EXPECT_EQ(FindOption("Password"), nullptr); // the lock's, changed through the lock only
    EXPECT_EQ(FindOption("NumAccounts"), nullptr);
    EXPECT_EQ(FindOption("Timeouts"), nullptr);
    EXPECT_EQ(NearestOptionKey("Timeouts"), "TimeOut");
    EXPECT_EQ(NearestOptionKey("intervall"), "Interval");
    EXPECT_EQ(NearestOptionKey("smtpconection"), "SMTPConnections");
}

} // namespace
} // namespace qm
