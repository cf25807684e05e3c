// The challenge: its settings record, template filling, the loop-safety test, the message
// it builds, and the SMTP conversation that carries it.
#include "checking/uEngine.h"
#include "core/uErrors.h"
#include "core/uSmtp.h"
#include "core/uText.h"
#include "core/uUtf8.h"
#include "filtering/uAutorespond.h"
#include "filtering/uCheckRun.h"

#include "support/TRecordingHost.h"
#include "support/TScriptedServer.h"
#include "support/TSmtpSink.h"
#include "support/TTempFolder.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

using namespace test;

class Challenge : public ::testing::Test {
protected:
    void SetUp() override {
        // The port 25 set here is never contacted: each sending test first points SMTPPort at its
        // own scripted server, sink or silent port.
        TAccountItem& account = engine.Config.Accounts.Add();
        account.Name = "Ann";
        account.Login = "ann";
        account.Server = "pop.mail.example.org";
        account.SMTPServer = "127.0.0.1";
        account.SMTPPort = 25;
        SetAutorespondDefaults(engine.Filter.Autorespond);
        engine.Filter.Autorespond.AutorespondID = "4711";
        // Five is the default time-out; tests that wait on a silent port lower it to 1 so that
        // each time-out stays short.
        engine.Config.Options.TimeOut = 5;
    }

    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    // Members are built in the order they are declared, so host, clock and folder exist before the
    // engine that takes them. Both folders are the temporary folder, which is where
    // Autorespond.dat and Transcript.log are written.
    TEngine engine{host, clock, TFolders{folder.Path(), folder.Path()}};
    // The check the challenges are sent from, started at first use.
    std::unique_ptr<TCheckRun> run;
    // Creating the run lazily means a test can first change the account and the settings, and they
    // take effect for the run. A run keeps its challenge session and failure counts across
    // SendChallenge calls, so a test that needs a fresh session resets run first.
    TCheckRun& Run() {
        if (!run)
            run = std::make_unique<TCheckRun>(engine.Filter, engine.Config.Accounts.Hold(0), false);
        return *run;
    }
};

// A port that listens but never answers: shows whether a client tried to connect.
class TSilentPort {
public:
    // Binding to loopback with the port left at zero lets the kernel pick a free port, which
    // getsockname then reads back. Because the socket is non-blocking, a connection attempt is
    // queued in the backlog, but nothing ever reads from it or writes to it.
    TSilentPort() {
        Fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(Fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(Fd_, 4);
        ::getsockname(Fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // sin_port is in network byte order, so ntohs turns it into the number that the clients
        // are given.
        Port_ = ntohs(address.sin_port);
    }
    ~TSilentPort() { ::close(Fd_); }
    int Port() const { return Port_; }
    // On a non-blocking socket, accept4 returns -1 at once when no connection is waiting, so this
    // never waits. Each call takes one queued connection, so a second call that returns true would
    // mean a second attempt.
    bool Connected() const {
        int client = ::accept4(Fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        ::close(client);
        return true;
    }

private:
    int Fd_ = -1;
    int Port_ = 0;
};

// The settings record

TEST(AutorespondRecord, WritesEachFieldAtItsOffset) {
    // The fields in the braces are the subject, the message, the ID and Changed, in that order.
    // The layout being checked is a length byte at 0 with the subject after it, a length byte at
    // 256 with the ID after it, a two-byte length at 512 (low byte first) with the message from
    // 514 on, and two bytes after that.
    TAutorespond settings{"Hi %name", "a\r\nb", "ID-7", false};
    const std::string record = FormatAutorespondRecord(settings);
    // The size is fixed: 1 + 255 + 1 + 255 + 2 + 4096 + 2 = 4612, whatever the texts hold.
    ASSERT_EQ(record.size(), 4612u);
    EXPECT_EQ(record[0], 8);
    EXPECT_EQ(record.substr(1, 8), "Hi %name");
    EXPECT_EQ(record[256], 4);
    EXPECT_EQ(record.substr(257, 4), "ID-7");
    // A length of 4 is stored low byte first as 4, 0. That is why record[513] is zero.
    EXPECT_EQ(record[512], 4);
    EXPECT_EQ(record[513], 0);
    EXPECT_EQ(record.substr(514, 4), "a\r\nb");
    // Everything else, the zero byte after the message included, is zero.
    EXPECT_EQ(std::count(record.begin(), record.end(), '\0'), 4612 - (1 + 8 + 1 + 4 + 2 + 4) + 1);

    TAutorespond read;
    ParseAutorespondRecord(record, read);
    EXPECT_EQ(read.AutorespondSubject, "Hi %name");
    EXPECT_EQ(read.AutorespondID, "ID-7");
    EXPECT_EQ(read.AutorespondMessage, "a\r\nb");
}

// Each "ä" takes two bytes, so 255 bytes would end in the middle of the 128th character. The
// subject is therefore cut to 254 bytes, which is 127 whole characters. The ID, which is ASCII,
// keeps its full 255, and the message is cut to 4096.
TEST(AutorespondRecord, CutsTextsToTheirLimitsBetweenCharacters) {
    std::string umlauts;
    for (int i = 0; i < 200; ++i)
        umlauts += "\xC3\xA4"; // 400 bytes
    TAutorespond settings{umlauts, std::string(5000, 'x'), std::string(300, '7'), false};
    const std::string record = FormatAutorespondRecord(settings);
    ASSERT_EQ(record.size(), 4612u);
    EXPECT_EQ(static_cast<unsigned char>(record[0]), 254); // 255 would split a character
    EXPECT_EQ(static_cast<unsigned char>(record[256]), 255);
    EXPECT_EQ(record[512], 0);
    // 4096 is 0x1000: the low byte at 512 is 0 and the high byte at 513 is 16.
    EXPECT_EQ(record[513], 16); // 4096
    EXPECT_EQ(record[514 + 4096], 0);

    TAutorespond read;
    ParseAutorespondRecord(record, read);
    EXPECT_EQ(read.AutorespondSubject, umlauts.substr(0, 254));
    EXPECT_EQ(read.AutorespondID, std::string(255, '7'));
    EXPECT_EQ(read.AutorespondMessage, std::string(4096, 'x'));
}

// A length field of 0xFFFF (65535) asks for more than the limit. The 4098 'y' bytes from 514 to
// the end cover the 4096 that are read and no more.
TEST(AutorespondRecord, ALengthBeyondTheLimitLoadsOnly4096Characters) {
    std::string record = FormatAutorespondRecord({"s", "", "i", false});
    record[512] = static_cast<char>(0xFF);
    record[513] = static_cast<char>(0xFF);
    std::fill(record.begin() + 514, record.end(), 'y');
    TAutorespond read;
    ParseAutorespondRecord(record, read);
    EXPECT_EQ(read.AutorespondMessage, std::string(4096, 'y'));
}

// A record cut anywhere loads the fields it reaches, as prefixes of what was written, and
// never leaves half a character to be misread as another code page.
TEST(AutorespondRecord, ATruncatedRecordLoadsWhatItHolds) {
    // The multi-byte characters (ü, ß, ä, € and º) place many cut points inside a character. This
    // is what the UTF-8 check in the lambda catches.
    const TAutorespond written{"Gr\xC3\xBC\xC3\x9F"
                               "e %name",
                               "Zeile \xC3\xA4\r\nZeile \xE2\x82\xAC", "n\xC2\xBA 42", false};
    const std::string record = FormatAutorespondRecord(written);
    TAutorespond defaults;
    SetAutorespondDefaults(defaults);
    // Each field read from a cut record must be either the default it started with or a leading
    // part of what was written, and it must be valid UTF-8 in both cases.
    auto check = [](const std::string& read, const std::string& original,
                    const std::string& fallback, size_t cut) {
        EXPECT_TRUE(IsValidUtf8(read)) << "cut at " << cut;
        EXPECT_TRUE(read == fallback || original.rfind(read, 0) == 0)
            << "cut at " << cut << ": " << read;
    };
    // Cuts run from 0 bytes up to the whole record, which covers every boundary between and inside
    // the length fields and the texts.
    for (size_t cut = 0; cut <= record.size(); ++cut) {
        TAutorespond read = defaults;
        ParseAutorespondRecord(std::string_view(record).substr(0, cut), read);
        check(read.AutorespondSubject, written.AutorespondSubject, defaults.AutorespondSubject,
              cut);
        check(read.AutorespondID, written.AutorespondID, defaults.AutorespondID, cut);
        check(read.AutorespondMessage, written.AutorespondMessage, defaults.AutorespondMessage,
              cut);
        // Once the cut reaches the end of the message text, every field has been reached, so all
        // three must come back whole.
        if (cut >= 514 + written.AutorespondMessage.size()) {
            EXPECT_EQ(read.AutorespondSubject, written.AutorespondSubject);
            EXPECT_EQ(read.AutorespondID, written.AutorespondID);
            EXPECT_EQ(read.AutorespondMessage, written.AutorespondMessage);
        }
    }
}

TEST(AutorespondRecord, OversizedAndBinaryFilesLoadSafely) {
    const TAutorespond written{"s", "m", "i", false};
    TAutorespond read;
    // Bytes after the 4612-byte record are ignored.
    ParseAutorespondRecord(FormatAutorespondRecord(written) + std::string(1000, '\x01'), read);
    EXPECT_EQ(read.AutorespondSubject, "s");
    EXPECT_EQ(read.AutorespondMessage, "m");

    // The fixed seed 7 makes the random bytes the same on every run. The sizes go from a single
    // byte, through cuts inside the ID and the message, to exactly one record and one much larger
    // than it.
    std::mt19937 random(7);
    for (size_t size : {1u, 300u, 600u, 4612u, 10000u}) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        TAutorespond hostile;
        ParseAutorespondRecord(bytes, hostile);
        for (const std::string* text :
             {&hostile.AutorespondSubject, &hostile.AutorespondID, &hostile.AutorespondMessage}) {
            EXPECT_TRUE(IsValidUtf8(*text)) << size;
            // No text may keep a NUL byte, even when the random length bytes point into zeros or
            // garbage.
            EXPECT_EQ(text->find('\0'), std::string::npos) << size;
        }
    }
}

TEST_F(Challenge, SettingsFileRoundTripAndDefaults) {
    // With no Autorespond.dat in the folder yet, loading sets the defaults. The ID is then a fresh
    // ten-digit number.
    LoadAutorespond(engine.Filter); // no file yet: the defaults
    const TAutorespond& settings = engine.Filter.Autorespond;
    EXPECT_EQ(settings.AutorespondSubject,
              "You have been processed by %name's Filter Email, please reply.");
    EXPECT_EQ(settings.AutorespondID.size(), 10u);
    EXPECT_EQ(settings.AutorespondID.find_first_not_of("0123456789"), std::string::npos);
    // The default message uses CR LF between lines. The checks on single lines pin down its
    // wording and its trailing-space lines.
    const std::vector<std::string> lines = SplitLines(settings.AutorespondMessage);
    ASSERT_EQ(lines.size(), 10u); // the eleventh line is the empty one after the last CR LF
    EXPECT_EQ(lines[0].back(), ' ');
    EXPECT_EQ(lines[3], " ");
    EXPECT_EQ(lines[4], "Subject of your reply, exactly: %number");
    // A correct reply has the ID as its whole subject: the text must not ask for the number
    // "in" the subject, which a "Re: " reply would satisfy.
    EXPECT_EQ(lines[2], "this message with only the number below as its subject (no \"Re:\").");
    EXPECT_EQ(settings.AutorespondMessage.find("in the subject"), std::string::npos);
    EXPECT_EQ(settings.AutorespondMessage.substr(settings.AutorespondMessage.size() - 2), "\r\n");

    // Changed is set to true here, and saving must clear it.
    engine.Filter.Autorespond = {"Subject", "Line 1\r\nLine 2", "secret", true};
    SaveAutorespond(engine.Filter);
    EXPECT_FALSE(engine.Filter.Autorespond.Changed);
    struct stat info {};
    ASSERT_EQ(::stat(folder.File("Autorespond.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 4612);
    // Only the owner may read or write the file (mode 0600), since it holds the challenge ID.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second engine over the same folders reads back what the first saved. Changed is set
    // beforehand to show that loading clears it.
    TEngine second(host, clock, TFolders{folder.Path(), folder.Path()});
    second.Filter.Autorespond.Changed = true;
    LoadAutorespond(second.Filter);
    EXPECT_EQ(second.Filter.Autorespond.AutorespondSubject, "Subject");
    EXPECT_EQ(second.Filter.Autorespond.AutorespondMessage, "Line 1\r\nLine 2");
    EXPECT_EQ(second.Filter.Autorespond.AutorespondID, "secret");
    EXPECT_FALSE(second.Filter.Autorespond.Changed);
}

// A directory where the file should be makes both opening for reading and opening for writing
// fail.
TEST_F(Challenge, FileErrorsEndTheOperation) {
    ASSERT_EQ(::mkdir(folder.File("Autorespond.dat").c_str(), 0700), 0);
    EXPECT_THROW(LoadAutorespond(engine.Filter), std::runtime_error);
    // The failed load leaves the defaults from SetUp in place rather than clearing them.
    EXPECT_EQ(engine.Filter.Autorespond.AutorespondSubject.substr(0, 26),
              "You have been processed by");
    engine.Filter.Autorespond.Changed = true;
    EXPECT_THROW(SaveAutorespond(engine.Filter), std::runtime_error);
    // After a failed save, Changed stays true, so the unsaved settings are still marked as
    // unsaved.
    EXPECT_TRUE(engine.Filter.Autorespond.Changed);
}

TEST(AutorespondID, AnEmptyOrBlankIdIsRefused) {
    // An ID made only of blanks, tabs or line ends is refused. One with surrounding blanks, such
    // as " 4711 ", is accepted because it has other characters.
    for (const char* id : {"", " ", "  \t ", "\r\n"})
        EXPECT_THROW(CheckAutorespondID(id), std::invalid_argument) << '"' << id << '"';
    for (const char* id : {"0", " 4711 ", "x"})
        EXPECT_NO_THROW(CheckAutorespondID(id)) << id;

    // An empty ID from an older file is read as it is.
    TAutorespond settings;
    // Parsing does not apply the blank-ID rule, so an empty ID stored in a record loads as empty.
    ParseAutorespondRecord(FormatAutorespondRecord({"s", "m", "", false}), settings);
    EXPECT_EQ(settings.AutorespondID, "");
}

// Filling in the templates

struct TExpandCase {
    // The account's name, used for %name.
    const char* name;
    // The template that is filled in.
    const char* text;
    // The expected text, given the ID 4711 from SetUp.
    const char* expected;
};
// The cases show that %name and %number are matched without regard to case, that near-misses such
// as %nam stay as they are, and that an empty name removes the placeholder.
const TExpandCase kExpandCases[] = {
    {"Ann", "You have been processed by %name's Filter Email, please reply.",
     "You have been processed by Ann's Filter Email, please reply."},
    {"Ann", "%NAME sends %Number, %nAmE", "Ann sends 4711, Ann"},
    {"%name", "Hi %name!", "Hi %name!"},  // inserted once, not searched again
    {"Ann %NUMBER", "%name", "Ann 4711"}, // the second pass fills in the name's %number
    {"Ann", "%nam %numbe 100%", "%nam %numbe 100%"},
    {"Ann", "%name%name%number", "AnnAnn4711"},
    {"", "[%name]", "[]"},
};

TEST_F(Challenge, ExpandFillsInNameAndNumber) {
    for (const TExpandCase& c : kExpandCases) {
        // IdAt(1) reaches the one account added in SetUp, and its name is replaced for each case.
        engine.Config.Account(engine.Config.IdAt(1)).Name = c.name;
        EXPECT_EQ(ExpandAutorespond(engine.Filter.Autorespond,
                                    engine.Config.Account(engine.Config.IdAt(1)), c.text),
                  c.expected)
            << c.name << " / " << c.text;
    }
}

// When a challenge may be sent

struct TAllowedCase {
    // The header lines of the junked message, one string per line. A line starting with a tab
    // continues the one before it.
    std::vector<std::string> headers;
    // The address the challenge would go to.
    const char* sender;
    // Whether a challenge may be sent.
    bool allowed;
};
// Messages marked as automatic (Auto-Submitted other than "no"), list mail (List-*), bulk or junk
// Precedence, and an empty Return-Path are refused. So are system senders, and any sender that is
// not one plain local@domain address or that carries line ends, control bytes, angle brackets,
// blanks, commas or extra text.
const TAllowedCase kAllowedCases[] = {
    {{"From: bob@example.com", "Subject: hi"}, "bob@example.com", true},
    {{"Auto-Submitted: no"}, "bob@example.com", true},
    {{"Precedence: first-class"}, "bob@example.com", true},
    {{"Return-Path: <bob@example.com>"}, "bob@example.com", true},
    {{}, "j\xC3\xB6rg@example.de", true},
    {{"Auto-Submitted: auto-replied"}, "bob@example.com", false},
    {{"auto-submitted: Auto-Generated (nightly)"}, "bob@example.com", false},
    {{"List-Id: <news.example.com>"}, "bob@example.com", false},
    {{"List-Post: <mailto:news@example.com>"}, "bob@example.com", false},
    {{"LIST-UNSUBSCRIBE: <mailto:leave@example.com>"}, "bob@example.com", false},
    {{"Precedence: bulk"}, "bob@example.com", false},
    {{"Precedence: JUNK"}, "bob@example.com", false},
    {{"Precedence:", "\tlist"}, "bob@example.com", false},
    {{"Return-Path: <>"}, "bob@example.com", false},
    {{"Return-Path: < >"}, "bob@example.com", false},
    {{}, "MAILER-DAEMON@example.com", false},
    {{}, "Postmaster@example.com", false},
    {{}, "bob@example.com\r\nRCPT TO:<eve@example.com>", false},
    {{}, "bob@example.com\n", false},
    {{}, "bob\x01@example.com", false},
    {{}, "bob", false},
    {{}, "", false},
    {{}, "bob@", false},
    {{}, "@example.com", false},
    {{}, "bob @example.com", false},
    {{}, "<bob@example.com>", false},
    {{}, "bob@example.com> NOTIFY=NEVER", false},
    {{}, "bob@example.com,eve@example.com", false},
    {{}, "bob@ex@ample.com", false},
};

TEST(ChallengeAllowed, RefusesAutomaticListAndMalformedSenders) {
    for (const TAllowedCase& c : kAllowedCases) {
        // Only the headers are set. The sender is passed on its own, so these cases test the
        // headers and the address apart from any real message.
        TCurrentMessage message;
        message.Headers = c.headers;
        EXPECT_EQ(ChallengeAllowed(message, c.sender), c.allowed)
            << c.sender << " " << (c.headers.empty() ? "" : c.headers[0]);
    }
}

TEST(AccountAddress, LoginAndTheServersMailDomain) {
    struct TCase {
        const char *login, *server, *address;
    };
    // A login that already holds an @ is used as it is. Otherwise the login gets the server's mail
    // domain: "pop.mail.example.org" and "example.org" both give example.org. An IP server gives
    // an address literal, with an IPv6 tag and brackets, and any brackets already around the
    // server are dropped.
    for (const TCase& c : {TCase{"ann", "pop.mail.example.org", "ann@example.org"},
                           TCase{"ann", "example.org", "ann@example.org"},
                           TCase{"ann", "localhost", "ann@localhost"},
                           TCase{"ann@other.net", "pop.example.org", "ann@other.net"},
                           // An IP address has no domain: an address literal.
                           TCase{"ann", "192.0.2.1", "ann@[192.0.2.1]"},
                           TCase{"ann", "2001:db8::1", "ann@[IPv6:2001:db8::1]"},
                           TCase{"ann", "[::1]", "ann@[IPv6:::1]"}}) {
        TAccountItem account;
        account.Login = c.login;
        account.Server = c.server;
        EXPECT_EQ(AccountAddress(account), c.address) << c.login << " " << c.server;
    }
}

// The challenge message

struct TParsed {
    // The text is parsed from memory. The parser and the stream are let go once the message is
    // built, and Message is null when nothing could be parsed.
    explicit TParsed(const std::string& text) {
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        Message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
        g_object_unref(stream);
    }
    ~TParsed() {
        if (Message) g_object_unref(Message);
    }
    std::string Header(const char* name) const {
        const char* value = g_mime_object_get_header(GMIME_OBJECT(Message), name);
        return value ? value : "";
    }
    // CR bytes are dropped, so the body can be compared with LF-only text.
    std::string Body() const {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(g_mime_message_get_body(Message)));
        std::string body;
        for (const char* p = text; p && *p; ++p)
            if (*p != '\r') body += *p;
        g_free(text);
        return body;
    }
    // Owned by this object and released in its destructor. The tests assert that it is non-null
    // before using it.
    GMimeMessage* Message;
};

// The header block ends at the first empty CR LF line. When there is none, find returns npos and
// the whole text is treated as headers.
std::vector<std::string> HeaderLines(const std::string& text) {
    return SplitLines(text.substr(0, text.find("\r\n\r\n")));
}

TEST_F(Challenge, CarriesTheFilledTextsAndTheAutoReplyMarkers) {
    // A non-ASCII name and subject must come out encoded in the headers, yet read back as the same
    // UTF-8.
    engine.Config.Account(engine.Config.IdAt(1)).Name = "Ann Gr\xC3\xBCn";
    engine.Filter.Autorespond.AutorespondSubject = "Gr\xC3\xBC\xC3\x9F"
                                                   "e von %name";
    // The lone "." line would end DATA if it were sent unstuffed. It must survive into the parsed
    // body.
    engine.Filter.Autorespond.AutorespondMessage = "Reply with %number\r\n.\r\nEnd\r\n";
    TCurrentMessage junked;
    junked.MsgId = "<m1@example.com>";
    const std::string text =
        BuildChallenge(engine.Filter.Autorespond, engine.Config.Account(engine.Config.IdAt(1)),
                       "bob@example.com", junked);

    bool bareLineFeed = false;
    // Every LF must follow a CR, including those produced from the template's line ends.
    for (size_t i = 0; i < text.size(); ++i)
        bareLineFeed |= text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    EXPECT_FALSE(bareLineFeed);
    const std::vector<std::string> headers = HeaderLines(text);
    for (const std::string& line : headers)
        for (char c : line)
            ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "raw 8-bit header: " << line;
    EXPECT_NE(std::find(headers.begin(), headers.end(), "Content-Type: text/plain; charset=utf-8"),
              headers.end());

    TParsed parsed(text);
    ASSERT_NE(parsed.Message, nullptr);
    InternetAddressList* from = g_mime_message_get_from(parsed.Message);
    ASSERT_EQ(internet_address_list_length(from), 1);
    auto* mailbox = INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(from, 0));
    EXPECT_STREQ(internet_address_mailbox_get_addr(mailbox), "ann@example.org");
    EXPECT_STREQ(internet_address_get_name(INTERNET_ADDRESS(mailbox)), "Ann Gr\xC3\xBCn");
    EXPECT_EQ(parsed.Header("To"), "bob@example.com");
    EXPECT_STREQ(g_mime_message_get_subject(parsed.Message), "Gr\xC3\xBC\xC3\x9F"
                                                             "e von Ann Gr\xC3\xBCn");
    // Auto-Submitted and Precedence: bulk are the same markers that ChallengeAllowed refuses. A
    // challenge sent back to another filter of this kind is therefore itself not challenged.
    EXPECT_EQ(parsed.Header("Auto-Submitted"), "auto-replied");
    EXPECT_EQ(parsed.Header("Precedence"), "bulk");
    // In-Reply-To and References both carry the junked message's Message-ID.
    EXPECT_EQ(parsed.Header("In-Reply-To"), "<m1@example.com>");
    EXPECT_EQ(parsed.Header("References"), "<m1@example.com>");
    EXPECT_NE(g_mime_message_get_date(parsed.Message), nullptr);
    EXPECT_NE(g_mime_message_get_message_id(parsed.Message), nullptr);
    EXPECT_EQ(parsed.Header("MIME-Version"), "1.0");
    EXPECT_EQ(parsed.Body(), "Reply with 4711\n.\nEnd\n");
}

// An account whose server is an IP address sends from an address literal, which the
// message's From and Message-ID keep as it is.
TEST_F(Challenge, AnIpAddressServerGivesAnAddressLiteral) {
    engine.Config.Account(engine.Config.IdAt(1)).Login = "ann";
    engine.Config.Account(engine.Config.IdAt(1)).Server = "192.0.2.1";
    const std::string text =
        BuildChallenge(engine.Filter.Autorespond, engine.Config.Account(engine.Config.IdAt(1)),
                       "bob@example.com", {});
    TParsed parsed(text);
    ASSERT_NE(parsed.Message, nullptr);
    InternetAddressList* from = g_mime_message_get_from(parsed.Message);
    ASSERT_EQ(internet_address_list_length(from), 1);
    auto* mailbox = INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(from, 0));
    EXPECT_STREQ(internet_address_mailbox_get_addr(mailbox), "ann@[192.0.2.1]") << text;
    EXPECT_NE(text.find("@[192.0.2.1]>"), std::string::npos) << text; // the Message-ID
}

TEST_F(Challenge, HostileTextsStayInsideTheirHeaders) {
    // CR LF is placed in the name, the subject and the Message-ID, to see whether any of them can
    // start a new header line.
    engine.Config.Account(engine.Config.IdAt(1)).Name = "Ann\r\nBcc: eve@example.com";
    engine.Filter.Autorespond.AutorespondSubject = "Hello\r\nBcc: eve@example.com";
    TCurrentMessage junked;
    junked.MsgId = "<m1@example.com>\r\nBcc: eve@example.com";
    const std::string text =
        BuildChallenge(engine.Filter.Autorespond, engine.Config.Account(engine.Config.IdAt(1)),
                       "bob@example.com", junked);
    for (const std::string& line : HeaderLines(text)) {
        EXPECT_NE(ToLowerAscii(line).rfind("bcc:", 0), 0u) << line;
        // A Message-ID that carries CR LF leads to no In-Reply-To line at all.
        EXPECT_NE(line.rfind("In-Reply-To:", 0), 0u) << line;
    }
}

// Sending: when nothing is sent, and how the SMTP conversation goes

TEST_F(Challenge, NothingIsSentWhereNoChallengeBelongs) {
    // Any connection attempt would be left waiting on the silent port, so Connected afterwards
    // shows whether a send was tried.
    TSilentPort port;
    engine.Config.Account(engine.Config.IdAt(1)).SMTPPort = port.Port();
    engine.Config.Options.TimeOut = 1;
    struct TCase {
        const char* recipient;
        const char* header;
    };
    // The cases are the account's own address written in another case, a message marked
    // auto-replied, a recipient carrying an extra SMTP command, and a system sender.
    for (const TCase& c : {TCase{"ANN@Example.org", ""}, // the account's own address
                           TCase{"bob@example.com", "Auto-Submitted: auto-replied"},
                           TCase{"bob@example.com\r\nRCPT TO:<eve@example.com>", ""},
                           TCase{"MAILER-DAEMON@example.com", ""}}) {
        // The same run is used for every case, so the message is cleared before each case's header
        // is added.
        Run().Message.Clear();
        if (*c.header) Run().Message.Headers.push_back(c.header);
        SendChallenge(Run(), c.recipient);
        EXPECT_FALSE(port.Connected()) << c.recipient << " " << c.header;
    }
    // With no SMTP server set, sending is skipped without an exception.
    engine.Config.Account(engine.Config.IdAt(1)).SMTPServer.clear();
    Run().Message.Clear();
    EXPECT_NO_THROW(SendChallenge(Run(), "bob@example.com"));
}

// A challenge that cannot be sent does not stop the filtering: it is counted and its reason
// kept for the account's status.
TEST_F(Challenge, FailuresAreCountedWithTheirReason) {
    // The server refuses at its greeting with 554 and then expects the client to close the
    // connection.
    TScriptedServer server{
        {Send, "554 no service"},
        {ExpectClosed},
    };
    engine.Config.Account(engine.Config.IdAt(1)).SMTPPort = server.Port();
    EXPECT_FALSE(SendChallenge(Run(), "bob@example.com"));
    // EndChallenges closes the run's session, which is why ChallengeSession is null after it.
    EndChallenges(Run());
    server.ExpectFinished();
    EXPECT_EQ(Run().ChallengeSession, nullptr);
    EXPECT_EQ(Run().State.ChallengesFailed, 1);
    EXPECT_NE(Run().State.ChallengeError.find("554"), std::string::npos)
        << Run().State.ChallengeError;

    // A host name with blanks is refused before any connection, and it counts as a second failure
    // on the same run.
    engine.Config.Account(engine.Config.IdAt(1)).SMTPServer = "host name with blanks";
    EXPECT_FALSE(SendChallenge(Run(), "bob@example.com"));
    EXPECT_EQ(Run().State.ChallengesFailed, 2);
}

// A server that accepts and never answers costs one time-out, not one per challenge.
TEST_F(Challenge, AfterATimeOutTheServerIsNotTriedAgainInTheCheck) {
    TSilentPort port;
    engine.Config.Account(engine.Config.IdAt(1)).SMTPPort = port.Port();
    engine.Config.Options.TimeOut = 1;
    // The first send waits out the one-second time-out. The other two are refused at once, yet
    // each of them still counts as a failure.
    for (const char* recipient : {"bob@example.com", "eve@example.com", "carl@example.com"})
        EXPECT_FALSE(SendChallenge(Run(), recipient)) << recipient;
    EndChallenges(Run());
    // Exactly one connection was queued, because the second Connected finds none.
    EXPECT_TRUE(port.Connected());
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(Run().State.ChallengesFailed, 3);
    EXPECT_NE(Run().State.ChallengeError.find("no more challenges"), std::string::npos)
        << Run().State.ChallengeError;
}

// With the transcript on, the SMTP conversation is there without the login's secret, and so
// is a challenge that could not be sent.
TEST_F(Challenge, TheTranscriptHoldsTheConversationWithoutTheSecret) {
    // The sink asks for a login with AUTH. Setting Transcript makes the run write Transcript.log
    // into the temporary folder.
    TSmtpSink sink(true);
    const std::string password = "smtp-Pw-93z";
    TAccountItem& account = engine.Config.Account(engine.Config.IdAt(1));
    account.SMTPPort = sink.Port();
    // An SMTPAuth value of 2 makes the client send AUTH with SMTPLogin and SMTPPassword, as the
    // transcript checks below show.
    account.SMTPAuth = 2;
    account.SMTPLogin = "ann";
    account.SMTPPassword = password;
    engine.Config.Options.Transcript = true;
    EXPECT_TRUE(SendChallenge(Run(), "bob@example.com"));
    EndChallenges(Run());
    EXPECT_EQ(sink.Recipients(), std::vector<std::string>{"bob@example.com"});
    // A bad host after a successful send shows that a challenge that was not sent is also written
    // to the transcript with a "!:" line.
    account.SMTPServer = "host name with blanks";
    EXPECT_FALSE(SendChallenge(Run(), "eve@example.com"));

    std::ifstream in(folder.Path() + "Transcript.log");
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    EXPECT_NE(text.find("C: AUTH "), std::string::npos) << text;
    EXPECT_NE(text.find("S: 235 "), std::string::npos) << text;
    EXPECT_NE(text.find("C: RCPT TO:<bob@example.com>"), std::string::npos) << text;
    EXPECT_NE(text.find("!: challenge to eve@example.com not sent: "), std::string::npos) << text;
    // A PLAIN login is an empty authorisation name, NUL, login, NUL, password. The explicit length
    // of 5 keeps both NUL bytes in the string.
    const std::string plain = std::string("\0ann\0", 5) + password;
    // The password must not appear in the transcript as a PLAIN token in base64, as a lone
    // password in base64 (as sent in a LOGIN exchange), or in plain text.
    for (const std::string& secret : {plain, password}) {
        gchar* encoded =
            g_base64_encode(reinterpret_cast<const guchar*>(secret.data()), secret.size());
        EXPECT_EQ(text.find(encoded), std::string::npos) << encoded << "\n" << text;
        g_free(encoded);
    }
    EXPECT_EQ(text.find(password), std::string::npos) << text;
}

// A login to an outgoing server without TLS is named on the account, whether plain text was
// asked for or the server offered no STARTTLS; with no login nothing is named.
TEST_F(Challenge, ALoginWithoutTlsIsNamedOnTheAccount) {
    struct TCase {
        int security, auth;
        bool named;
    };
    // The cases are a plain connection with a login, a STARTTLS setting (which, in the comment
    // above, covers a server offering no STARTTLS) with a login, and the same setting with no
    // login.
    for (const TCase& c : {TCase{0, 2, true}, TCase{1, 2, true}, TCase{1, 0, false}}) {
        TSmtpSink sink(true);
        TAccountItem& account = engine.Config.Account(engine.Config.IdAt(1));
        account.SMTPPort = sink.Port();
        account.SMTPSecurity = c.security;
        account.SMTPAuth = c.auth;
        account.SMTPLogin = "ann";
        account.SMTPPassword = "secret";
        // The flag starts false so that only this send can set it.
        account.SmtpPasswordInClear = false;
        // A new run per case means a new session, so no connection to the previous case's sink is
        // reused.
        run.reset();
        EXPECT_TRUE(SendChallenge(Run(), "bob@example.com")) << c.security << c.auth;
        EndChallenges(Run());
        EXPECT_EQ(account.SmtpPasswordInClear, c.named) << c.security << c.auth;
    }
}

// Only the host, the port and the HELO name are set. Security and login keep the defaults of
// TSmtpServer unless a test changes them.
TSmtpServer LocalServer(int port) {
    TSmtpServer server;
    server.Host = "127.0.0.1";
    server.Port = port;
    server.HeloName = "client.test";
    return server;
}

// EHLO refused: HELO; two messages over one connection; dot-stuffing and line ends.
TEST(SmtpSession, FallsBackToHeloAndReusesTheConnection) {
    // The message text is sent dot-stuffed (".dot" becomes "..dot"), with its bare LF and bare CR
    // each turned into a line end. The last line gets a line end before the closing ".".
    const std::vector<TStep> delivery = {
        {Expect, "MAIL FROM:<ann@example.org>"},
        {Send, "250 ok"},
        {Expect, "RCPT TO:<bob@example.com>"},
        {Send, "250 ok"},
        {Expect, "DATA"},
        {Send, "354 go ahead"},
        {Expect, "Subject: hi"},
        {Expect, ""},
        {Expect, "..dot"},
        {Expect, "bare"},
        {Expect, "cr"},
        {Expect, "last"},
        {Expect, "."},
        {Send, "250 queued"},
    };
    // EHLO is refused with 500, so the client falls back to HELO.
    std::vector<TStep> script = {{Send, "220 ready"},
                                 {Expect, "EHLO client.test"},
                                 {Send, "500 unknown command"},
                                 {Expect, "HELO client.test"},
                                 {Send, "250 hello"}};
    // The delivery part of the script appears twice after one greeting, so both messages must go
    // over the same connection.
    script.insert(script.end(), delivery.begin(), delivery.end());
    script.insert(script.end(), delivery.begin(), delivery.end());
    script.insert(script.end(), {{Expect, "QUIT"}, {Send, "221 bye"}, {Close}});
    TScriptedServer server(script);

    int pumps = 0;
    // The callback counts how often the session called it while it was sending.
    TSmtpSession session([&pumps] { ++pumps; }, 5000);
    // The text mixes CR LF, bare LF and bare CR, has a line starting with a dot, and does not end
    // with a line end.
    const std::string message = "Subject: hi\r\n\r\n.dot\nbare\rcr\r\nlast";
    session.Send(LocalServer(server.Port()), "ann@example.org", "bob@example.com", message);
    session.Send(LocalServer(server.Port()), "ann@example.org", "bob@example.com", message);
    EXPECT_EQ(session.ConnectionsOpened(), 1);
    EXPECT_GT(pumps, 0);
    session.Close();
    server.ExpectFinished();
}

TEST(SmtpSession, AnotherServerGetsItsOwnConnection) {
    const std::vector<TStep> oneMessage = {
        {Send, "220 ready"},
        {Expect, "EHLO client.test"},
        {Send, "250 hello"},
        {Expect, "MAIL FROM:<a@example.org>"},
        {Send, "250 ok"},
        {Expect, "RCPT TO:<b@example.com>"},
        {Send, "250 ok"},
        {Expect, "DATA"},
        {Send, "354 go ahead"},
        {Expect, "x"},
        {Expect, "."},
        {Send, "250 queued"},
        {Expect, "QUIT"},
        {Send, "221 bye"},
        {Close},
    };
    // Each server expects a single greeting, a single message and then QUIT.
    TScriptedServer first(oneMessage), second(oneMessage);
    TSmtpSession session(nullptr, 5000);
    session.Send(LocalServer(first.Port()), "a@example.org", "b@example.com", "x");
    session.Send(LocalServer(second.Port()), "a@example.org", "b@example.com", "x");
    // Checking this before Close shows that switching to another server sent QUIT to the first
    // one.
    first.ExpectFinished(); // closed with QUIT before the second server was used
    session.Close();
    second.ExpectFinished();
    EXPECT_EQ(session.ConnectionsOpened(), 2);
}

TEST(SmtpSession, ARefusalNamesTheServersAnswer) {
    // The refusal comes at RCPT, and the client still ends the session with QUIT.
    TScriptedServer server{
        {Send, "220 ready"},
        {Expect, "EHLO client.test"},
        {Send, "250 hello"},
        {Expect, "MAIL FROM:<a@example.org>"},
        {Send, "250 ok"},
        {Expect, "RCPT TO:<nobody@example.com>"},
        {Send, "550 5.1.1 no such user"},
        {Expect, "QUIT"},
        {Send, "221 bye"},
        {Close},
    };
    TSmtpSession session(nullptr, 5000);
    try {
        session.Send(LocalServer(server.Port()), "a@example.org", "nobody@example.com", "x");
        ADD_FAILURE() << "no error";
    } catch (const EServerRefused& error) {
        // The server's own text, not only its number.
        EXPECT_NE(std::string(error.what()).find("550 5.1.1 no such user"), std::string::npos)
            << error.what();
        // ServerReply holds the server's whole reply line, not only its code.
        EXPECT_EQ(error.ServerReply, "550 5.1.1 no such user");
    }
    server.ExpectFinished();
}

// STARTTLS required but not offered: nothing of the message, no credentials, is sent.
TEST(SmtpSession, RequiredTlsNotOfferedSendsNothing) {
    // The EHLO reply offers AUTH but not STARTTLS. After that the client must close without
    // sending MAIL or AUTH.
    TScriptedServer server{
        {Send, "220 ready"},
        {Expect, "EHLO client.test"},
        {Send, "250-hello\n250 AUTH PLAIN LOGIN"},
        {ExpectClosed},
    };
    TSmtpServer plain = LocalServer(server.Port());
    // A Security value of 2 is the case named in the comment above, where STARTTLS is required.
    // Here the STARTTLS the server must offer is missing.
    plain.Security = 2;
    plain.Login = "ann";
    plain.Password = "secret";
    TSmtpSession session(nullptr, 5000);
    EXPECT_THROW(session.Send(plain, "a@example.org", "b@example.com", "x"), ENoStartTls);
    session.Close();
    server.ExpectFinished();
}

TEST(SmtpSession, RefusesSmuggledCommandsBeforeConnecting) {
    TSilentPort port;
    struct TCase {
        const char *from, *to, *login, *host;
    };
    // Each case has one bad part: a recipient or sender with a line end, a recipient with text
    // after the address, an empty recipient, a login with a line end, or a host with a path or a
    // user part.
    for (const TCase& c : {TCase{"a@example.org", "b@example.com\r\nRSET", "", "127.0.0.1"},
                           TCase{"a@example.org\nDATA", "b@example.com", "", "127.0.0.1"},
                           TCase{"a@example.org", "b@example.com> NOTIFY=NEVER", "", "127.0.0.1"},
                           TCase{"a@example.org", "", "", "127.0.0.1"},
                           TCase{"a@example.org", "b@example.com", "ann\r\nQUIT", "127.0.0.1"},
                           TCase{"a@example.org", "b@example.com", "", "127.0.0.1/path"},
                           TCase{"a@example.org", "b@example.com", "", "user@127.0.0.1"}}) {
        TSmtpServer server = LocalServer(port.Port());
        server.Host = c.host;
        server.Login = c.login;
        // The session is created anew for each case, so no connection from an earlier case is left
        // to reuse.
        TSmtpSession session(nullptr, 1000);
        EXPECT_THROW(session.Send(server, c.from, c.to, "x"), std::runtime_error)
            << c.from << " " << c.to << " " << c.login << " " << c.host;
        // The silent port would hold any attempt, so false shows that the check came before
        // connecting.
        EXPECT_FALSE(port.Connected()) << c.from << " " << c.to << " " << c.login;
    }
}

} // namespace
} // namespace qm
