// Reading rules of INI-form files, their whole-file rewriting and the atomic file writer.
#include "core/uIniFile.h"

#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qm {
namespace {

using test::TTempFolder;

// Builds a fresh TIniFile from the given text alone and returns it by value, so each case starts
// with no sections or keys left over from another.
TIniFile Parsed(const std::string& text) {
    TIniFile ini;
    ini.Parse(text);
    return ini;
}

// Puts one value under key Key of section S with CRLF endings, so the read cases below vary only
// the value text.
TIniFile WithValue(const std::string& value) {
    return Parsed("[S]\r\nKey=" + value + "\r\n");
}

// Keeps only the permission bits (st_mode masked with 0777), so a file with mode 0600 compares as
// 0600. A failing stat is reported with the path, and the zero-filled struct then gives 0.
int FileMode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return static_cast<int>(info.st_mode & 0777);
}

// One value's text and the integer ReadInteger must hand back for it.
struct TIntegerCase {
    const char* Value;
    int32_t Expected; // the default is 77
};
// Decimal takes a sign; hex takes 0x, 0X or $ in either letter case; surrounding spaces and one
// pair of quotes are removed first. Trailing junk, an inner space, a lone prefix or sign, a
// fraction or empty text all fall back to 77. Hex fills all 32 bits, so $FFFFFFFF wraps to -1,
// while $100000000 needs 33 bits and fails. Decimal must fit int32, so 2147483648 fails but
// -2147483648 reads as INT32_MIN.
const TIntegerCase kIntegerCases[] = {
    {"12", 12},
    {"-12", -12},
    {"+7", 7},
    {"0x3C", 60},
    {"$1F", 31},
    {"$ff", 255},
    {"0X10", 16},
    {"$FFFFFFFF", -1},
    {" 42 ", 42},
    {"'15'", 15},
    {"\"-3\"", -3},
    {"abc", 77},
    {"", 77},
    {"12a", 77},
    {"1 2", 77},
    {"$", 77},
    {"0x", 77},
    {"-", 77},
    {"2147483647", 2147483647},
    {"2147483648", 77},
    {"-2147483648", INT32_MIN},
    {"$100000000", 77},
    {"1.5", 77},
};

// Each value is read from its own parse; streaming the value text names the failing case in the
// report.
TEST(IniFile, IntegersAreDecimalOrHexElseTheDefault) {
    for (const auto& c : kIntegerCases)
        EXPECT_EQ(WithValue(c.Value).ReadInteger("S", "Key", 77), c.Expected) << c.Value;
}

// A value that reads as an integer decides on its own: 0 gives false even with default true, and
// $10 is 16, so true. Text that is no integer, such as yes, true or empty, gives back the default,
// whichever it is.
TEST(IniFile, BooleansAreNonZeroIntegersElseTheDefault) {
    struct TCase {
        const char* Value;
        bool Default, Expected;
    };
    const TCase cases[] = {{"1", false, true},   {"2", false, true},     {"-1", false, true},
                           {"$10", false, true}, {"0", true, false},     {"yes", false, false},
                           {"yes", true, true},  {"true", false, false}, {"", true, true}};
    for (const auto& c : cases)
        EXPECT_EQ(WithValue(c.Value).ReadBool("S", "Key", c.Default), c.Expected)
            << c.Value << " default " << c.Default;
}

// The key and the value are trimmed. Then one pair of enclosing quotes is removed, but only when
// the first and last characters are the same quote: "mixed' keeps both, a lone quote stays, and
// ""twice"" loses just the outer pair. The value is everything after the first =, so a=b survives
// whole.
TEST(IniFile, StringsAreTrimmedAndLoseOnePairOfEnclosingQuotes) {
    struct TCase {
        const char* Line;
        const char* Expected;
    };
    const TCase cases[] = {
        {"Key=  spaced out  ", "spaced out"},
        {"Key  =  x", "x"},
        {"Key=\"quoted \"", "quoted "},
        {"Key='single'", "single"},
        {"Key=\"\"", ""},
        {"Key=\"mixed'", "\"mixed'"},
        {"Key=\"", "\""},
        {"Key=\"\"twice\"\"", "\"twice\""},
        {"Key=a=b", "a=b"},
        {"Key=", ""},
        {"Key=\"a\" b \"c\"", "a\" b \"c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parsed(std::string("[S]\n") + c.Line).ReadString("S", "Key", "default"),
                  c.Expected)
            << c.Line;
    // A key that its section lacks gives the default.
    EXPECT_EQ(Parsed("[S]\nOther=1").ReadString("S", "Key", "default"), "default");
}

// The cap is 2047 bytes. 3000 x's come back as 2047. With 2046 x's and then a two-byte character,
// a cut at 2047 would split that character, so the whole character goes and 2046 bytes remain.
// Exactly 2047 bytes pass untouched.
TEST(IniFile, ValuesAreCutTo2047BytesButNeverInsideACharacter) {
    EXPECT_EQ(WithValue(std::string(3000, 'x')).ReadString("S", "Key", ""), std::string(2047, 'x'));
    const std::string accented = std::string(2046, 'x') + "\xC3\xA9"; // é crosses the limit
    EXPECT_EQ(WithValue(accented).ReadString("S", "Key", ""), std::string(2046, 'x'));
    EXPECT_EQ(WithValue(std::string(2047, 'y')).ReadString("S", "Key", "").size(), 2047u);
}

// ReadTime returns a fraction of a day. 20:00 gives 20/24, about 0.8333, and 8:30:15 gives
// 30615/86400. An hour of 25, a word, a bare hour or empty text give the default 0.5.
TEST(IniFile, TimesOfDayWithOrWithoutSecondsElseTheDefault) {
    struct TCase {
        const char* Value;
        double Expected; // the default is 0.5
    };
    const TCase cases[] = {{"20:00", 20.0 / 24},
                           {"08:00", 8.0 / 24},
                           {"8:30:15", (8 * 3600 + 30 * 60 + 15) / 86400.0},
                           {"0:00:00", 0.0},
                           {"25:00", 0.5},
                           {"noon", 0.5},
                           {"12", 0.5},
                           {"", 0.5}};
    // The tolerance is needed because fractions such as 20/24 have no exact binary form.
    for (const auto& c : cases)
        EXPECT_NEAR(WithValue(c.Value).ReadTime("S", "Key", 0.5), c.Expected, 1e-9) << c.Value;
}

// Text before the first section belongs to no section. A line starting with ; is a comment, and a
// line without = is ignored. Section and key names match in any case. Of TIMEOUT=60 and TimeOut=90
// the first wins. The later [OPTIONS] adds its keys to [options] rather than replacing it.
TEST(IniFile, NamesIgnoreCaseAndTheFirstOfRepeatedKeysCounts) {
    const TIniFile ini = Parsed("Orphan=1\n; Key=comment\n[options]\nTIMEOUT=60\nTimeOut=90\n"
                                "[Other]\nx=1\n[OPTIONS]\nInterval=5\nno equals sign\n");
    EXPECT_EQ(ini.ReadInteger("Options", "timeout", 0), 60);
    EXPECT_EQ(ini.ReadInteger("Options", "Interval", 0), 5); // a repeated section merges
    EXPECT_FALSE(ini.ValueExists("Options", "Orphan"));
    EXPECT_FALSE(ini.ValueExists("Options", "; Key"));
    EXPECT_TRUE(ini.SectionExists("oThEr"));
    EXPECT_FALSE(ini.SectionExists("Missing"));
}

// The CRLF copy is built character by character, so the two inputs differ only in their line
// endings. Comparing Text() of both checks the whole parsed content, not just one value.
TEST(IniFile, LfAndCrLfReadTheSame) {
    const std::string lf = "[A]\nName=x y\nPort=995\n[B]\nv='q'\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Parsed(lf).Text(), Parsed(crlf).Text());
    EXPECT_EQ(Parsed(crlf).ReadString("A", "Name", ""), "x y");
}

// Text() regenerates the file from the parsed sections. Every line ends in CRLF and spaces around
// = go. Comments, blank lines and text before the first section vanish. A new key goes at the end
// of its section, which keeps the spelling it was first seen with (Options). A new section goes at
// the end of the file, and WriteBool false stores 0.
TEST(IniFile, RewritingDropsCommentsBlankLinesAndTextBeforeTheFirstSection) {
    TIniFile ini = Parsed("stray text\n\n[Options]\n; a comment\nInterval = 5\n\n  Sound=  a.wav\n"
                          "[Account1]\nName=Home\n");
    ini.WriteInteger("options", "TimeOut", 60);
    ini.WriteBool("Account1", "Enabled", false);
    ini.WriteString("New", "Key", "v");
    EXPECT_EQ(ini.Text(), "[Options]\r\nInterval=5\r\nSound=a.wav\r\nTimeOut=60\r\n"
                          "[Account1]\r\nName=Home\r\nEnabled=0\r\n[New]\r\nKey=v\r\n");
    // The section is found without regard to case and goes with all its keys.
    ini.EraseSection("ACCOUNT1");
    EXPECT_EQ(ini.Text(), "[Options]\r\nInterval=5\r\nSound=a.wav\r\nTimeOut=60\r\n"
                          "[New]\r\nKey=v\r\n");
}

// Each value is written and the regenerated text is parsed afresh. So the written form must
// survive what reading trims or strips: edge spaces, enclosing quotes, a lone tab.
TEST(IniFile, WrittenValuesReadBackAsWritten) {
    const std::string values[] = {
        "plain", "  leading and trailing  ", "\"quoted\"", "'single'", "\"a\" b \"c\"", "a=b;c", "",
        "\t"};
    TIniFile ini;
    for (const std::string& value : values) {
        ini.WriteString("S", "Key", value);
        EXPECT_EQ(Parsed(ini.Text()).ReadString("S", "Key", "default"), value) << value;
    }
    // A line break cannot live in a line: it must not start a new key or section.
    ini.WriteString("S", "Key", "one\r\n[Injected]\nx=1");
    // Each of the three break characters became a space: "one\r\n" gives two spaces and the later
    // \n a third, so everything stays one value.
    const TIniFile reread = Parsed(ini.Text());
    EXPECT_FALSE(reread.SectionExists("Injected"));
    EXPECT_EQ(reread.ReadString("S", "Key", ""), "one  [Injected] x=1");
    // A time written as a day fraction parses back to the same fraction within 1e-9.
    ini.WriteTime("S", "Time", 20.0 / 24);
    EXPECT_NEAR(Parsed(ini.Text()).ReadTime("S", "Time", 0), 20.0 / 24, 1e-9);
}

// A missing file is no failure: Load returns true and the text stays empty.
TEST(IniFile, LoadReportsFilesThatAreNotText) {
    TTempFolder folder;
    TIniFile ini;
    EXPECT_TRUE(ini.Load(folder.File("missing.ini")));
    EXPECT_EQ(ini.Text(), "");

    // A NUL byte marks the file as not text. Load returns false and Error() names the path. The
    // file's Interval is not readable either, so ReadInteger gives its default 2.
    folder.Write("binary.ini", std::string("[Options]\r\nInterval=5\r\n") + '\0' + "\x01");
    EXPECT_FALSE(ini.Load(folder.File("binary.ini")));
    EXPECT_NE(ini.Error().find(folder.File("binary.ini")), std::string::npos) << ini.Error();
    EXPECT_EQ(ini.ReadInteger("Options", "Interval", 2), 2);

    EXPECT_FALSE(ini.Load(folder.Path())); // a folder
    EXPECT_FALSE(ini.Error().empty());
}

// A line that is not valid UTF-8 is read as Windows-1252, so each single high byte becomes a
// multi-byte UTF-8 sequence. A file that starts with the UTF-8 byte order mark is read as UTF-8,
// and the mark does not become part of the first section name.
TEST(IniFile, Windows1252TextIsReadAsUtf8) {
    TTempFolder folder;
    TIniFile ini;
    folder.Write("old.ini", "[Account1]\r\nName=Caf\xE9 \x80\r\n");
    ASSERT_TRUE(ini.Load(folder.File("old.ini")));
    EXPECT_EQ(ini.ReadString("Account1", "Name", ""), "Caf\xC3\xA9 \xE2\x82\xAC");

    folder.Write("new.ini", "\xEF\xBB\xBF[Account1]\r\nName=Caf\xC3\xA9\r\n");
    ASSERT_TRUE(ini.Load(folder.File("new.ini")));
    EXPECT_EQ(ini.ReadString("Account1", "Name", ""), "Caf\xC3\xA9");
}

// One Latin-1 line does not change how the UTF-8 lines read, and saving keeps them as they were.
TEST(IniFile, OneLatin1LineLeavesTheUtf8LinesAlone) {
    // Decoding works line by line: the valid UTF-8 Login line stays as it is and only the Name
    // line is converted. Save then writes every line as UTF-8 with CRLF.
    TTempFolder folder;
    folder.Write("mixed.ini", "[Account1]\r\nLogin=jos\xC3\xA9\r\nName=Caf\xE9\r\n");
    TIniFile ini;
    ASSERT_TRUE(ini.Load(folder.File("mixed.ini")));
    EXPECT_EQ(ini.ReadString("Account1", "Login", ""), "jos\xC3\xA9");
    EXPECT_EQ(ini.ReadString("Account1", "Name", ""), "Caf\xC3\xA9");
    ini.Save(folder.File("mixed.ini"));
    EXPECT_EQ(folder.Read("mixed.ini"), "[Account1]\r\nLogin=jos\xC3\xA9\r\nName=Caf\xC3\xA9\r\n");
}

// The old file is 0644, yet after Save it is 0600. So Save puts a new file in place and does not
// rewrite the old one with its mode. A path inside a folder that does not exist makes Save throw
// std::runtime_error.
TEST(IniFile, SaveReplacesTheFileOwnerOnly) {
    TTempFolder folder;
    const std::string path = folder.File("Quillmarsh.ini");
    folder.Write("Quillmarsh.ini", "[Options]\nInterval=5\n");
    chmod(path.c_str(), 0644);
    TIniFile ini;
    ASSERT_TRUE(ini.Load(path));
    ini.WriteInteger("Options", "Interval", 7);
    ini.Save(path);
    EXPECT_EQ(folder.Read("Quillmarsh.ini"), "[Options]\r\nInterval=7\r\n");
    EXPECT_EQ(FileMode(path), 0600);

    EXPECT_THROW(ini.Save(folder.File("no/such/folder/x.ini")), std::runtime_error);
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// A damaged or hostile file with very many sections and keys still reads: lookups do not
// walk every section (which made such a file hang start-up for minutes).
TEST(IniFileSize, VeryManySectionsAndKeysRead) {
    std::string text;
    // This makes 200000 sections with one key each, and then one section with 200000 keys.
    for (int i = 0; i < 200000; ++i)
        text += "[S" + std::to_string(i) + "]\nk=v\n";
    text += "[Big]\n";
    for (int i = 0; i < 200000; ++i)
        text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    TIniFile ini;
    ini.Parse(text);
    // Case is ignored at this size too: s199999 finds [S199999] and K finds k.
    EXPECT_EQ(ini.ReadString("s199999", "K", ""), "v");
    EXPECT_EQ(ini.ReadInteger("big", "K199999", 0), 199999);
    // Writing an existing key and erasing one section among many must leave the lookups right.
    // Afterwards k5 reads 7, S3 is gone and its neighbour S4 is still found.
    ini.WriteInteger("Big", "k5", 7);
    ini.EraseSection("S3");
    EXPECT_EQ(ini.ReadInteger("big", "k5", 0), 7);
    EXPECT_FALSE(ini.SectionExists("s3"));
    EXPECT_TRUE(ini.SectionExists("s4"));
}

} // namespace
} // namespace qm
