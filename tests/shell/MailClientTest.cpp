// The mail client hand-over without a desktop: mailto: links, desktop entries and their Exec
// lines, the client's command line and the account the shortcut starts it for.
#include "shell/uDesktopEntry.h"
#include "shell/uMailClient.h"

#include "core/uCommandSplit.h"

#include "support/TFakeAccountTest.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using Words = std::vector<std::string>;

// Each case pairs an address, subject and body with the exact link expected. Once a body is given,
// "subject=" appears even when the subject is empty. Spaces and CR/LF become %20 and %0D%0A, while
// "@" in the address and "+", "/" and ":" in the body stay as written.
TEST(MailtoLinkTest, EncodesEachPartAsALinkNeeds) {
    struct Case {
        std::string Address, Subject, Body, Link;
    };
    // A "?", "=" or "&" inside the address is escaped, so the address can never open a query or
    // start a field of its own; only the subject and body parameters add fields.
    const Case cases[] = {
        {"", "", "", "mailto:"},
        {"a@b.example", "", "", "mailto:a@b.example"},
        {"a@b.example", "x&y", "", "mailto:a@b.example?subject=x%26y"},
        {"a b@c.example", "", "l1\r\nl2", "mailto:a%20b@c.example?subject=&body=l1%0D%0Al2"},
        {"", "100% \"sure\" = ok?", "", "mailto:?subject=100%25%20%22sure%22%20%3D%20ok%3F"},
        // A fragment mark would end the link; non-ASCII goes as UTF-8 escapes.
        {"", "#1 Grüße", "", "mailto:?subject=%231%20Gr%C3%BC%C3%9Fe"},
        // A hostile reply address cannot add a field of its own.
        {"x@y.example?attach=/etc/passwd", "", "", "mailto:x@y.example%3Fattach%3D/etc/passwd"},
        {"x@y.example&body=evil", "Hi", "", "mailto:x@y.example%26body%3Devil?subject=Hi"},
        {"", "", "a+b/c:d", "mailto:?subject=&body=a+b/c:d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailtoLink(c.Address, c.Subject, c.Body), c.Link) << c.Subject << c.Body;
}

// A body of 5000 spaces escapes to 15000 link characters, well over kMaxMailtoLength, so the link
// has to be cut. The cut must fall only between whole escapes.
TEST(MailtoLinkTest, CutsALongBodyAtAWholeCharacter) {
    // Each filler shifts where the limit falls inside an escape: "%", "%2" or "%20".
    for (size_t shift = 0; shift < 3; ++shift) {
        // The subject of zero to two "x" shifts the link by that many characters. This puts the
        // limit after the "%", after the "%2" and after the full "%20" in turn.
        const std::string link =
            MailtoLink("a@b.example", std::string(shift, 'x'), std::string(5000, ' '));
        EXPECT_LE(link.size(), kMaxMailtoLength);
        // Dropping an escape that would overrun leaves the link at most two characters short, for
        // example one short when the limit fell just after a "%".
        EXPECT_GE(link.size(), kMaxMailtoLength - 2);
        EXPECT_TRUE(link.ends_with("%20")) << link.substr(link.size() - 5);
    }
    // A two-byte character is six link characters and is never split.
    for (size_t shift = 0; shift < 6; ++shift) {
        // Each "é" is two UTF-8 bytes, written as six link characters "%C3%A9". Shifts of zero to
        // five place the limit at every position inside one character's escape.
        std::string body;
        for (int i = 0; i < 1000; ++i)
            body += "é";
        const std::string link = MailtoLink("a@b.example", std::string(shift, 'x'), body);
        // No lower bound is checked here, since dropping a whole character can leave up to five
        // characters of the limit unused.
        EXPECT_LE(link.size(), kMaxMailtoLength);
        EXPECT_TRUE(link.ends_with("%C3%A9"));
    }
}

// "--utf8" always comes first. "--subject" and "--body" are added only when those values are
// given, and "--attach" once for each file. The address goes last as a mailto: link, so "--help"
// arrives as "mailto:--help" and is never read as an option. A body with a newline and a path with
// a space each stay one argument.
TEST(MailtoLinkTest, XdgEmailGetsTheFieldsGivenAndTheAddressAsALink) {
    EXPECT_EQ(XdgEmailArguments("", "", "", {}), Words{"--utf8"});
    EXPECT_EQ(XdgEmailArguments("--help", "S", "B\nC", {"/tmp/a b.pdf", "/tmp/c"}),
              (Words{"--utf8", "--subject", "S", "--body", "B\nC", "--attach", "/tmp/a b.pdf",
                     "--attach", "/tmp/c", "mailto:--help"}));
}

// A link from a message hands over the address and the four fields a message may propose,
// nothing that could attach a file or add a hidden recipient.
TEST(MailtoLinkTest, LinksFromMailKeepOnlyAddressAndTheMessageFields) {
    // Only the subject, body, cc and to fields survive, with their values kept as written. Field
    // names are matched in any case and after percent-decoding, and are written back in lower
    // case, as is the scheme. Attach, bcc and any unknown name are dropped. So are empty names, a
    // name with no "=" and a name starting with "#", while "subject=" with an empty value stays. A
    // link that is not mailto: comes back unchanged.
    struct Case {
        const char *Link, *Safe;
    };
    const Case cases[] = {
        {"mailto:x@example.com", "mailto:x@example.com"},
        {"mailto:x@example.com?attach=/home/me/.ssh/id_rsa", "mailto:x@example.com"},
        {"MAILTO:x@example.com?subject=Hi%20there&Attach=~/.ssh/id_rsa&body=a%26b",
         "mailto:x@example.com?subject=Hi%20there&body=a%26b"},
        {"mailto:x@example.com?bcc=spy@example.net&cc=c@example.com&to=t@example.com",
         "mailto:x@example.com?cc=c@example.com&to=t@example.com"},
        {"mailto:?To=a@example.com&%61ttach=/etc/passwd&%62ody=x",
         "mailto:?to=a@example.com&body=x"},
        {"mailto:x@example.com?in-reply-to=%3Cid%3E&x-attachment=/a&file=/b&subject",
         "mailto:x@example.com"},
        {"mailto:x@example.com?&&subject=&#attach=/a", "mailto:x@example.com?subject="},
        {"https://example.com/?attach=1", "https://example.com/?attach=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeMailtoLink(c.Link), c.Safe) << c.Link;
}

// A subject already marked as a reply stays; anything else, a forward too, gets "Re: ".
TEST(ReplySubjectTest, KeepsAReplyMarkInAnyCase) {
    // A leading "re:" in any case, with or without a space after it, and "Re[2]:" count as a reply
    // mark. "Red:" and a bare "Re" without a colon do not, and an empty subject becomes "Re: ".
    const std::pair<const char*, const char*> cases[] = {
        {"RE: x", "RE: x"},
        {"re:x", "re:x"},
        {"Re[2]: x", "Re[2]: x"},
        {"Fwd: x", "Re: Fwd: x"},
        {"Red: x", "Re: Red: x"},
        {"Re", "Re: Re"},
        {"", "Re: "},
    };
    for (const auto& [subject, expected] : cases)
        EXPECT_EQ(ReplySubject(subject), expected) << subject;
}

// Only keys inside the [Desktop Entry] group are taken: the Exec of the action group before it and
// the Icon of the group after it are ignored. A CRLF ending still matches the group header, and
// the localized Name[de] does not replace Name. Spaces around "=" are trimmed and "\s" becomes a
// space. Exec keeps its quotes and field codes for ExpandExecLine.
TEST(DesktopEntryTest, ReadsTheEntryGroupWithValueEscapes) {
    const TDesktopEntry entry = ParseDesktopEntry("# comment\n"
                                                  "[Desktop Action Compose]\n"
                                                  "Exec=other\n"
                                                  "[Desktop Entry]\r\n"
                                                  "Name[de]=Post\n"
                                                  "Name = Mail\\sReader\n"
                                                  "Exec=\"/opt/my mail/run\" %u\n"
                                                  "Icon=mail-reader\n"
                                                  "Hidden=true\n"
                                                  "[Other]\n"
                                                  "Icon=wrong\n");
    EXPECT_EQ(entry.Name, "Mail Reader");
    EXPECT_EQ(entry.Exec, "\"/opt/my mail/run\" %u");
    EXPECT_EQ(entry.Icon, "mail-reader");
    EXPECT_TRUE(entry.Hidden);
}

TEST(DesktopEntryTest, ExpandsExecLinesIntoArguments) {
    // The values hold the links or files, the icon, the name and the entry's path, in the order
    // %u/%U, %i, %c and %k use them.
    const TExecValues link{{"mailto:a@b.example"}, "mail", "Mail", "/x/m.desktop"};
    const TExecValues none{{}, "", "Mail", "/x/m.desktop"};
    const TExecValues two{{"/tmp/a", "/tmp/b"}, "", "", ""};
    struct Case {
        std::string Exec;
        TExecValues Values;
        Words Expected;
    };
    const Case cases[] = {
        {"thunderbird %u", link, {"thunderbird", "mailto:a@b.example"}},
        {"thunderbird %u", none, {"thunderbird"}},
        {"evolution %U", two, {"evolution", "/tmp/a", "/tmp/b"}},
        {"evolution %F --x", none, {"evolution", "--x"}},
        {"run --url=%u", link, {"run", "--url=mailto:a@b.example"}},
        {"run --url=%u", none, {"run", "--url="}},
        {"run %i %c %k",
         link,
         {"run", "--icon", "mail", "Mail", "/x/m.desktop", "mailto:a@b.example"}},
        {"run %i", none, {"run"}},
        {"run 100%% %d %m", none, {"run", "100%"}},
        {"\"/opt/my mail/run\" \"a \\\"b\\\" \\$c \\\\d\" \"\"",
         none,
         {"/opt/my mail/run", "a \"b\" $c \\d", ""}},
        {"sh -c \"echo x; ls\"", none, {"sh", "-c", "echo x; ls"}},
        {"  run   a  ", none, {"run", "a"}},
        {"run -compose", link, {"run", "-compose", "mailto:a@b.example"}},
        {"run 100%%", two, {"run", "100%", "/tmp/a", "/tmp/b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandExecLine(c.Exec, c.Values), c.Expected) << c.Exec;
}

// Every line must throw EExecLine. This covers shell operators, substitutions, globs, an unquoted
// backslash or single quote, an unclosed quote, an unknown or trailing %, a %U inside a word, two
// codes in one word, an empty or blank line, a program that is itself a field code, and a tab.
TEST(DesktopEntryTest, RefusesLinesThatNeedAShellOrBreakTheRules) {
    const char* lines[] = {
        "mail %u; rm -rf ~",
        "mail $(evil)",
        "mail `evil`",
        "mail | tee x",
        "mail > out",
        "mail && other",
        "mail *",
        "mail a\\ b",
        "mail 'a b'",
        "mail \"open",
        "mail %z",
        "mail x%U",
        "mail %U%u",
        "mail %",
        "",
        "   ",
        "%u",
        "mail\tx",
    };
    for (const char* line : lines)
        EXPECT_THROW(ExpandExecLine(line, {{"mailto:x"}, "", "", ""}), EExecLine) << line;
}

// The output of QuoteArgument must read back as exactly the one argument through both
// SplitArguments and ExpandExecLine. This includes the empty string and text holding quotes, $, a
// backquote, a backslash, ";" and "|".
TEST(DesktopEntryTest, QuotedArgumentsReadBackAsThemselves) {
    for (const std::string& argument :
         {std::string("plain"), std::string("with space"), std::string("a\"b$c`d\\e"),
          std::string(""), std::string("x;y|z")}) {
        const std::string quoted = QuoteArgument(argument);
        EXPECT_EQ(SplitArguments(quoted), Words{argument}) << quoted;
        EXPECT_EQ(ExpandExecLine("p " + quoted, {}), (Words{"p", argument})) << quoted;
    }
}

// The fixture supplies the engine and AddAccount; the tests reach accounts by position through
// IdAt.
class ClientCommandTest : public test::TFakeAccountTest {};

// An account's own MailProgram wins. Otherwise the global Program is used with its outer spaces
// trimmed, and this also holds for kNoAccount, for an id not yet handed out and for one no account
// has. With the global one cleared and no program of its own, the result is empty.
TEST_F(ClientCommandTest, TheAccountsOwnProgramElseTheGlobalOne) {
    AddAccount("Work");
    AddAccount("Home");
    engine.Config.Options.Program = " thunderbird -mail ";
    engine.Config.Account(engine.Config.IdAt(1)).MailProgram = "claws-mail";
    EXPECT_EQ(ClientCommandLine(engine.Config, engine.Config.IdAt(1)), "claws-mail");
    EXPECT_EQ(ClientCommandLine(engine.Config, engine.Config.IdAt(2)), "thunderbird -mail");
    EXPECT_EQ(ClientCommandLine(engine.Config, kNoAccount), "thunderbird -mail");
    EXPECT_EQ(ClientCommandLine(engine.Config, TAccountId{3}),
              "thunderbird -mail"); // not given yet
    EXPECT_EQ(ClientCommandLine(engine.Config, TAccountId{99}),
              "thunderbird -mail"); // no such account
    engine.Config.Options.Program.clear();
    EXPECT_EQ(ClientCommandLine(engine.Config, engine.Config.IdAt(2)), "");
}

// Double-quoted Windows paths with spaces, single-quoted paths and quoted arguments all arrive
// with the quotes removed and backslashes kept. An empty line gives no program and no arguments,
// and an unclosed quote throws.
TEST(SplitClientCommandTest, WindowsAndShellStyleLines) {
    struct Case {
        std::string Line, Program;
        Words Arguments;
    };
    const Case cases[] = {
        {"\"C:\\Program Files\\Mail\\mail.exe\" /mail",
         "C:\\Program Files\\Mail\\mail.exe",
         {"/mail"}},
        {"c:\\x\\Mail.Exe", "c:\\x\\Mail.Exe", {}},
        {"/usr/bin/thunderbird -mail", "/usr/bin/thunderbird", {"-mail"}},
        {"'/opt/my mail/run' --compose \"a b\"", "/opt/my mail/run", {"--compose", "a b"}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        const TProgramLaunch launch = SplitClientCommand(c.Line);
        EXPECT_EQ(launch.Program, c.Program) << c.Line;
        EXPECT_EQ(launch.Arguments, c.Arguments) << c.Line;
    }
    EXPECT_THROW(SplitClientCommand("run \"open"), std::runtime_error);
}

// With the flag set, the result is the account at the given position, even while another account
// holds new mail. With the flag clear, it is the first account holding an item that is New and not
// Ignored, else kNoAccount.
TEST_F(ClientCommandTest, ShortcutStartsTheShownAccountElseTheFirstWithNewMail) {
    AddAccount("Work");
    AddAccount("Home");
    EXPECT_EQ(ShortcutAccount(engine.Config, true, 1), engine.Config.IdAt(1));
    EXPECT_EQ(ShortcutAccount(engine.Config, false, 1), kNoAccount);
    TMailItem& item = engine.Config.Account(engine.Config.IdAt(2)).Mail.Add();
    item.New = true;
    EXPECT_EQ(ShortcutAccount(engine.Config, false, 1), engine.Config.IdAt(2));
    EXPECT_EQ(ShortcutAccount(engine.Config, true, 1), engine.Config.IdAt(1));
    item.Ignored = true; // ignored mail is not new mail for the summary either
    EXPECT_EQ(ShortcutAccount(engine.Config, false, 1), kNoAccount);
}

} // namespace
} // namespace qm
