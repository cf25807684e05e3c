// Header parsing: encoded words, address lists, dates with time zones, priority, hostile
// input, folding, and splitting fetched text into header and body.
#include "checking/uHeaderParser.h"

#include "core/uDateTime.h"
#include "core/uUtf8.h"

#include "support/TScopedTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>

namespace qm {
namespace {

using test::TScopedTimeZone;

// Each string is one header line as read, with continuation lines starting with a blank;
// ParseHeaders fills the message's fields from them.
TCurrentMessage Parse(std::vector<std::string> headers) {
    TCurrentMessage message;
    message.Headers = std::move(headers);
    ParseHeaders(message);
    return message;
}

// Turns each address into its Text() form, so whole lists can be compared.
std::vector<std::string> Texts(const std::vector<TAddress>& addresses) {
    std::vector<std::string> texts;
    for (const TAddress& address : addresses)
        texts.push_back(address.Text());
    return texts;
}

TEST(HeaderParser, SubjectEncodedWords) {
    // Non-UTF-8 bytes such as the Latin-1 é are read as Latin-1, and an unterminated encoded word
    // stays literal. Adjacent encoded words are joined before decoding, so a character split
    // across two words, even tab-separated ones, comes out whole. A null expectation only checks
    // for valid UTF-8 and that the plain word ok survives the unknown charset.
    const std::pair<const char*, const char*> cases[] = {
        {"=?UTF-8?Q?caf=C3=A9_au_lait?=", "caf\xc3\xa9 au lait"},
        {"=?utf-8?B?Y2Fmw6k=?=", "caf\xc3\xa9"},
        {"=?ISO-8859-1?Q?na=EFve?= reader", "na\xc3\xafve reader"},
        {"=?iso-8859-1?b?Y2Fm6Q==?=", "caf\xc3\xa9"},
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"}, // blanks between encoded words vanish
        {"Plain subject", "Plain subject"},
        {"caf\xe9 in Latin-1 bytes", "caf\xc3\xa9 in Latin-1 bytes"},
        {"=?utf-8?q?unterminated", "=?utf-8?q?unterminated"},
        {"=?no-such-charset?q?abc?= ok", nullptr},
        // Long texts as mailers write them: one word far over 75 characters, and one text
        // split into words that are each padded, the split cutting a character in two.
        {"=?UTF-8?B?SWhyZSBCZXN0ZWxsdW5nIE5yLiAzMDItNDU2NyB3dXJkZSB2ZXJzYW5kdCDigJMgU2Now7ZuZSBH"
         "csO8w59l?=",
         "Ihre Bestellung Nr. 302-4567 wurde versandt \xe2\x80\x93 Sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
         "e"},
        {"=?UTF-8?B?R3LDvA==?= =?UTF-8?B?w59lIGF1cyBCZXJsaW4=?=", "Gr\xc3\xbc\xc3\x9f"
                                                                  "e aus Berlin"},
        {"=?utf-8?b?R3LDvMM=?=\t=?UTF-8?B?n2UgYXVzIEJlcmxpbg==?=", "Gr\xc3\xbc\xc3\x9f"
                                                                   "e aus Berlin"},
        {"Fwd: =?UTF-8?B?R3LDvA==?= =?ISO-8859-1?B?3w==?= x", "Fwd: Gr\xc3\xbc\xc3\x9f x"},
    };
    for (const auto& [raw, decoded] : cases) {
        TCurrentMessage message = Parse({std::string("Subject: ") + raw});
        // The raw subject stays undecoded, only turned into valid UTF-8.
        EXPECT_EQ(message.RawSubject, EnsureUtf8(raw));
        EXPECT_TRUE(IsValidUtf8(message.Subject)) << raw;
        if (decoded)
            EXPECT_EQ(message.Subject, decoded) << raw;
        else
            EXPECT_NE(message.Subject.find("ok"), std::string::npos) << message.Subject;
    }
}

TEST(HeaderParser, SenderAndRecipients) {
    // The folded continuation line belongs to To. The group name Team and its semicolon vanish,
    // leaving the members as plain addresses, and the empty undisclosed-recipients group gives an
    // empty CC list.
    TCurrentMessage message = Parse({
        "From: \"Doe, John\" <john@example.org>",
        "To: ann@example.org, Team: Bob <bob@example.org>, carl@example.org;,",
        " =?utf-8?q?J=C3=B6rg?= <joerg@example.org>",
        "Cc: undisclosed-recipients:;",
        "Reply-To: lists@example.org, other@example.org",
        "Content-Type: multipart/mixed; boundary=\"b\"",
        "Message-ID:  <abc@example.org> ",
    });
    EXPECT_EQ(message.From.Name, "Doe, John");
    EXPECT_EQ(message.From.Address, "john@example.org");
    EXPECT_EQ(message.RawFrom, "\"Doe, John\" <john@example.org>");
    // A name decoded from an encoded word comes back quoted in Text(), while the plain name Bob
    // does not.
    EXPECT_EQ(
        Texts(message.Recipients),
        (std::vector<std::string>{"ann@example.org", "Bob <bob@example.org>", "carl@example.org",
                                  "\"J\xc3\xb6rg\" <joerg@example.org>"}));
    EXPECT_TRUE(message.CCList.empty());
    ASSERT_EQ(message.ReplyTo.size(), 2u);
    EXPECT_EQ(message.ReplyTo[0].Address, "lists@example.org");
    EXPECT_EQ(message.ContentType, "multipart/mixed; boundary=\"b\"");
    // Blanks around the Message-ID are trimmed.
    EXPECT_EQ(message.MsgId, "<abc@example.org>");

    // Each tuple holds a From value, then the name and address expected; a bare word such as
    // MAILER-DAEMON is taken as the address.
    const std::tuple<const char*, const char*, const char*> senders[] = {
        {"ann@example.org", "", "ann@example.org"},
        {"<ann@example.org>", "", "ann@example.org"},
        {"Ann Lee <ann@example.org>", "Ann Lee", "ann@example.org"},
        {"=?iso-8859-1?q?Ren=E9?= <r@example.org>", "Ren\xc3\xa9", "r@example.org"},
        {"Ren\xe9 <r@example.org>", "Ren\xc3\xa9", "r@example.org"},
        {"MAILER-DAEMON", "", "MAILER-DAEMON"},
        {"=?UTF-8?B?SsO2cmcgR3LDvA==?= =?UTF-8?B?w59sZXI=?= <j@example.org>",
         "J\xc3\xb6rg Gr\xc3\xbc\xc3\x9fler", "j@example.org"},
    };
    for (const auto& [raw, name, address] : senders) {
        TCurrentMessage sender = Parse({std::string("From: ") + raw});
        EXPECT_EQ(sender.From.Name, name) << raw;
        EXPECT_EQ(sender.From.Address, address) << raw;
    }
}

// Encoded words that hold a comma, brackets or a colon stay one display name, and an address
// in angle brackets wins over a fragment without a domain; well-formed lists do not change.
TEST(HeaderParser, EncodedWordsWithSpecialsKeepTheAddress) {
    using TTexts = std::vector<std::string>;
    // The unquoted Latin-1 case loses its first fragment: the comma splits it off, and because it
    // has no domain only Hans with the bracketed address remains. A parenthesised comment is
    // dropped, and an encoded word inside an address stays literal.
    const std::pair<const char*, TTexts> cases[] = {
        {"=?iso-8859-1?Q?M=FCller,_Hans?= <hans@example.org>",
         {"\"M\xc3\xbcller, Hans\" <hans@example.org>"}},
        {"=?UTF-8?Q?[Company]_Support?= <support@example.org>",
         {"\"[Company] Support\" <support@example.org>"}},
        {"=?utf-8?q?Team:_Sales?= <sales@example.org>", {"\"Team: Sales\" <sales@example.org>"}},
        {"=?utf-8?q?a;b?= <ab@example.org>, c@example.org",
         {"\"a;b\" <ab@example.org>", "c@example.org"}},
        {"=?utf-8?q?Doe,?= =?utf-8?q?_J?= <j@example.org>", {"\"Doe, J\" <j@example.org>"}},
        {"=?utf-8?q?<evil@example.org>?= <real@example.org>",
         {"\"<evil@example.org>\" <real@example.org>"}},
        {"M\xfc"
         "ller, Hans <hans@example.org>",
         {"Hans <hans@example.org>"}},
        // Unchanged: plain, quoted, grouped and several addresses.
        {"hans@example.org", {"hans@example.org"}},
        {"\"M\xfc"
         "ller, Hans\" <hans@example.org>",
         {"\"M\xc3\xbcller, Hans\" <hans@example.org>"}},
        {"\"=?utf-8?q?quoted,_word?=\" <q@example.org>", {"\"quoted, word\" <q@example.org>"}},
        {"Team: a@example.org, =?utf-8?q?B=C3=A9a?= <b@example.org>;",
         {"a@example.org", "\"B\xc3\xa9"
                           "a\" <b@example.org>"}},
        {"a@example.org, Bob <bob@example.org> (=?utf-8?q?x,y?=), c@example.org",
         {"a@example.org", "Bob <bob@example.org>", "c@example.org"}},
        {"MAILER-DAEMON", {"MAILER-DAEMON"}},
        {"=?utf-8?q?x?=@example.org", {"=?utf-8?q?x?=@example.org"}},
    };
    for (const auto& [raw, texts] : cases) {
        // Every case is tried in all four address fields; From holds one address, so only the
        // first expected text applies to it.
        for (const char* field : {"From: ", "To: ", "Cc: ", "Reply-To: "}) {
            const TCurrentMessage message = Parse({field + std::string(raw)});
            const std::string name(field);
            const std::vector<TAddress>& list = name == "To: "   ? message.Recipients
                                                : name == "Cc: " ? message.CCList
                                                                 : message.ReplyTo;
            if (name == "From: ")
                EXPECT_EQ(message.From.Text(), texts.front()) << raw;
            else
                EXPECT_EQ(Texts(list), texts) << field << raw;
        }
    }
}

TEST(HeaderParser, DatesBecomeLocalTime) {
    struct TCase {
        const char* zone;
        const char* date;
        const char* local;
    };
    // An offset moves the time to UTC and then to the local zone. For example, 14:00 +0200 is
    // 12:00 UTC, shown as 13:00 in Berlin in December, while noon UTC in July shows as 14:00. Zone
    // names ignore case, Z counts as UTC, seconds and the blank before the offset may be left out,
    // and the year 126 reads as 2026.
    const TCase cases[] = {
        {"UTC", "Wed, 16 Dec 2026 14:00:00 +0200", "2026-12-16 12:00:00"},
        {"UTC", "Wed, 16 Dec 2026 07:00:00 -0500", "2026-12-16 12:00:00"},
        {"UTC", "16 Dec 2026 12:00:00 GMT", "2026-12-16 12:00:00"},
        {"Europe/Berlin", "Wed, 16 Dec 2026 14:00:00 +0200", "2026-12-16 13:00:00"},
        {"Europe/Berlin", "Wed, 16 Dec 2026 07:00:00 -0500", "2026-12-16 13:00:00"},
        {"Europe/Berlin", "Wed, 16 Dec 2026 12:00:00 GMT", "2026-12-16 13:00:00"},
        {"Europe/Berlin", "Wed, 1 Jul 2026 12:00:00 +0000", "2026-07-01 14:00:00"},
        {"Europe/Berlin", "Thu, 31 Dec 2026 23:30:00 -0100", "2027-01-01 01:30:00"},
        {"Europe/Berlin", "01 Jan 2001 00:01+0000", "2001-01-01 01:01:00"},
        {"Europe/Berlin", "Wed, 16 Dec 2026 12:00+0100", "2026-12-16 12:00:00"},
        {"Europe/Berlin", "Wed, 16 Dec 2026 23:30:00-0800", "2026-12-17 08:30:00"},
        {"America/New_York", "Wed, 16 Dec 2026 12:00:00 est", "2026-12-16 12:00:00"},
        {"America/New_York", "Wed, 16 Dec 2026 12:00:00 Z", "2026-12-16 07:00:00"},
        {"UTC", "Wed, 16 Dec 126 12:00:00 +0000", "2026-12-16 12:00:00"},
    };
    for (const auto& c : cases) {
        TScopedTimeZone zone(c.zone);
        TCurrentMessage message = Parse({"Subject: x", std::string("Date: ") + c.date});
        EXPECT_EQ(FormatDateTime(message.Date), c.local) << c.zone << " " << c.date;
        // RawDate keeps the field's text as given.
        EXPECT_EQ(message.RawDate, c.date);
    }

    TScopedTimeZone zone("Europe/Berlin");
    // In Berlin 11:00 UTC is noon, so the day count ends in .5.
    EXPECT_EQ(FormatDayCount(Parse({"Date: Wed, 16 Dec 2026 11:00:00 +0000"}).Date), "46372.5");
    const TCurrentMessage missing = Parse({"Subject: no date"});
    // A missing Date gives 0 and an empty raw date.
    EXPECT_EQ(missing.Date, 0);
    EXPECT_EQ(missing.RawDate, "");
    // 00:01 UTC is 01:01 in Berlin, which is 61 minutes, and 61 / 1440 = 0.0423611111 of a day.
    EXPECT_EQ(FormatDayCount(Parse({"Date: 01 Jan 2001 00:01+0000"}).Date), "36892.0423611111");
    // No day and month, fractional seconds, a day or hour out of range, or an encoded word: each
    // gives Date 0 but keeps its raw text.
    for (const char* bad :
         {"12:00:00.123 +0000", "12:00:00 est", "yesterday at noon",
          "Wed, 32 Dec 2026 12:00:00 +0000", "Wed, 16 Dec 2026 25:00:00 +0000", "=?utf-8?q?x?="}) {
        const TCurrentMessage unreadable = Parse({std::string("Date: ") + bad});
        EXPECT_EQ(unreadable.Date, 0) << bad;
        EXPECT_EQ(unreadable.RawDate, bad);
    }
}

TEST(HeaderParser, PriorityRule) {
    struct TCase {
        const char* priority;
        const char* xPriority;
        int filed;
    };
    // A non-blank Priority field wins: urgent gives 1, non-urgent and non-priority give 3, and
    // normal gives 2. Otherwise X-Priority n gives n - 1 kept within 0 to 4, so 5 and 9 give 4 and
    // -7 gives 0. A value of 0, an empty value, a word or an overlong number give 2.
    const TCase cases[] = {
        {"", "1 (Highest)", 0},
        {"urgent", "", 1},
        {"Non-Urgent", "", 3},
        {"", "0", 2},
        {"", "", 2},
        {"", "5", 4},
        {"non-priority", "", 3},
        {"normal", "1", 2},
        {"  ", "2 (High)", 1},
        {"", "3", 2},
        {"", "high", 2},
        {"", "9", 4},
        {"", "-7", 0},
        {"", "99999999999999999999", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePriority(c.priority, c.xPriority), c.filed)
            << "'" << c.priority << "' '" << c.xPriority << "'";

    EXPECT_EQ(Parse({"X-Priority: 1 (Highest)"}).Priority, 0);
    // Priority also beats X-Priority in a parsed header; an empty Priority field falls through to
    // X-Priority.
    EXPECT_EQ(Parse({"Priority: urgent", "X-Priority: 5"}).Priority, 1);
    EXPECT_EQ(Parse({"Priority:", "X-Priority: 5 (Lowest)"}).Priority, 4);
    EXPECT_EQ(Parse({"Subject: none"}).Priority, 2);
}

TEST(HeaderParser, FieldLinesAreReadLeniently) {
    // Field names match without regard to case, and a blank before the colon is accepted. A
    // continuation line is skipped when it follows nothing or follows a line without a colon.
    TCurrentMessage message = Parse({
        "  orphan continuation line",
        "From sender@example.org Wed Dec 16 12:00:00 2026", // no field: skipped
        "SUBJECT: first",
        "subject: second", // the first occurrence counts
        "from: <a@example.org>",
        "A line without a colon",
        " continues nothing",
        "message-id : <obsolete@spacing>",
        "X-Priority: 2",
    });
    EXPECT_EQ(message.Subject, "first");
    EXPECT_EQ(message.From.Address, "a@example.org");
    EXPECT_EQ(message.MsgId, "<obsolete@spacing>");
    EXPECT_EQ(message.Priority, 1);

    // A second parse replaces what the first one set.
    message.Headers = {"Subject: other"};
    ParseHeaders(message);
    EXPECT_EQ(message.Subject, "other");
    // Fields the second header lacks are reset: the address is empty and Priority is back to 2.
    EXPECT_EQ(message.From.Address, "");
    EXPECT_EQ(message.Priority, 2);
}

// Folding a field at any blank gives the same result as the field on one line.
TEST(HeaderParser, FoldingAtAnyBlankChangesNothing) {
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"Subject", "=?utf-8?q?caf=C3=A9?= =?iso-8859-1?q?na=EFve?= plain words =?utf-8?b?w6k=?="},
        {"To", "Ann Lee <ann@example.org>, \"Doe, John\" <j@example.org>, Team: b@example.org;"},
        {"Date", "Wed, 16 Dec 2026 14:00:00 +0200"},
    };
    TScopedTimeZone zone("UTC");
    // Each blank in the value is a cut point. The part after the cut, blank included, becomes a
    // continuation line, and X-Other follows so the fold ends at a real next field.
    for (const auto& [name, value] : fields) {
        const TCurrentMessage whole = Parse({name + ": " + value});
        for (size_t cut = 0; cut < value.size(); ++cut) {
            if (value[cut] != ' ') continue;
            const TCurrentMessage folded =
                Parse({name + ": " + value.substr(0, cut), value.substr(cut), "X-Other: y"});
            EXPECT_EQ(folded.Subject, whole.Subject) << "cut at " << cut;
            EXPECT_EQ(Texts(folded.Recipients), Texts(whole.Recipients)) << "cut at " << cut;
            EXPECT_EQ(folded.Date, whole.Date) << "cut at " << cut;
        }
    }
}

// Random bytes never crash the parser, and every text it sets is valid UTF-8.
TEST(HeaderParser, HostileInputYieldsValidText) {
    const std::string pieces[] = {"From: ", "To: ", "Subject: ", "Date: ", "Cc: ", " ", "\t",
                                  "=?",     "?q?",  "?b?",       "?=",     "<",    ">", "\"",
                                  ",",      ";",    ":",         "@",      "\\",   "(", ")"};
    // The fixed seed makes every run parse the same inputs.
    std::mt19937 random(12345);
    // 300 rounds of up to 7 lines, each line of up to 11 parts; about a third of the parts are
    // syntax pieces and the rest single random bytes.
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> lines;
        const int lineCount = static_cast<int>(random() % 8);
        for (int i = 0; i < lineCount; ++i) {
            std::string line;
            const int parts = static_cast<int>(random() % 12);
            for (int k = 0; k < parts; ++k) {
                if (random() % 3 == 0)
                    line += pieces[random() % std::size(pieces)];
                else
                    line += static_cast<char>(random() % 256);
            }
            lines.push_back(line);
        }
        TCurrentMessage message = Parse(lines);
        std::vector<std::string> texts = {
            message.ContentType, message.Subject, message.RawSubject, message.RawFrom,
            message.MsgId,       message.RawDate, message.From.Name,  message.From.Address};
        for (const auto* list : {&message.Recipients, &message.CCList, &message.ReplyTo})
            for (const TAddress& address : *list) {
                texts.push_back(address.Name);
                texts.push_back(address.Address);
            }
        for (const std::string& text : texts)
            ASSERT_TRUE(IsValidUtf8(text)) << "round " << round;
        // Priority stays within 0 to 4 whatever the input.
        ASSERT_GE(message.Priority, 0);
        ASSERT_LE(message.Priority, 4);
    }

    // A very long field is read whole.
    const std::string longSubject(200000, 'x');
    // The parser itself does not cut long texts, so a 200,000-byte subject comes back whole.
    EXPECT_EQ(Parse({"Subject: " + longSubject}).Subject, longSubject);
}

TEST(SplitMessageText, HeaderAndBody) {
    using TLines = std::vector<std::string>;
    struct TCase {
        const char* text;
        bool getBody;
        TLines headers;
        TLines body;
    };
    // Lines end in CRLF or LF and lose their line ends, and a continuation line stays its own
    // line. The first empty line ends the header, though a leading empty line is skipped. Without
    // getBody, empty lines are dropped and every later line counts as a header. No empty line, or
    // nothing after it, means an empty body, and empty text gives nothing at all.
    const TCase cases[] = {
        {"A: 1\r\n b\r\nC: 2\r\n\r\nline 1\r\n\r\nline 3\r\n",
         true,
         {"A: 1", " b", "C: 2"},
         {"line 1", "", "line 3"}},
        {"A: 1\nC: 2\n\nbody\n", true, {"A: 1", "C: 2"}, {"body"}},
        {"A: 1\r\nC: 2\r\n\r\n", true, {"A: 1", "C: 2"}, {}},
        {"A: 1\r\nC: 2\r\n", true, {"A: 1", "C: 2"}, {}},
        {"A: 1\r\n\r\nC: 2\r\n\r\n\r\nD: 3", false, {"A: 1", "C: 2", "D: 3"}, {}},
        {"\r\nA: 1\r\n\r\nbody", true, {"A: 1"}, {"body"}},
        {"", true, {}, {}},
    };
    for (const auto& c : cases) {
        auto [headers, body] = SplitMessageText(c.text, c.getBody);
        EXPECT_EQ(headers, c.headers) << c.text;
        EXPECT_EQ(body, c.body) << c.text;
    }
}

} // namespace
} // namespace qm
