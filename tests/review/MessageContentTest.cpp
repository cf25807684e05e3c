// Decoding messages for the preview: header lines, reply address, body text and the parts
// list on real-world shapes of mail, and malformed mail that must not crash or hang.
#include "review/uMessageContent.h"

#include "core/uUtf8.h"

#include "support/TScopedTimeZone.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Shared header: an encoded-word sender, two recipients and a date at +0000. It has no blank line
// at its end, so each caller appends either "\r\n" to start the body or further header lines.
const std::string kHead = "From: =?UTF-8?Q?J=C3=BCrgen?= <jurgen@example.com>\r\n"
                          "To: Ann <ann@example.org>, bob@example.org\r\n"
                          "Subject: Rates\r\n"
                          "Date: Wed, 16 Dec 2026 14:05:09 +0000\r\n";

// Builds a Content-Type header, a blank line, then each part after a "--boundary" line. The
// closing "--boundary--" is left out when close is false. The result can itself be a part, which
// is how the nested case is built.
std::string Multipart(const std::string& type, const std::string& boundary,
                      const std::vector<std::string>& parts, bool close = true) {
    std::string text =
        "Content-Type: multipart/" + type + "; boundary=\"" + boundary + "\"\r\n\r\n";
    for (const std::string& part : parts)
        text += "--" + boundary + "\r\n" + part + "\r\n";
    if (close) text += "--" + boundary + "--\r\n";
    return text;
}

const std::string kPlainPart = "Content-Type: text/plain; charset=utf-8\r\n\r\nHello plain";
const std::string kHtmlPart = "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Hello</p>";
// The base64 text is 24 characters with two padding signs, so it decodes to 24/4*3-2 = 16 bytes,
// the Size the tests expect for setup.exe.
const std::string kExePart = "Content-Type: application/octet-stream; name=\"setup.exe\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "Content-Disposition: attachment; filename=\"setup.exe\"\r\n\r\n"
                             "TVqQAAMAAAAEAAAA//8AAA==";
// Eight base64 characters without padding decode to 6 bytes, the Size expected for photo.JPG.
const std::string kJpegPart = "Content-Type: image/jpeg\r\n"
                              "Content-Disposition: attachment; filename=photo.JPG\r\n"
                              "Content-Transfer-Encoding: base64\r\n\r\n/9j/4AAQ";

// A Size of -1 tells ExpectParts to skip the size check.
struct TExpectedPart {
    std::string Name;
    TPartKind Kind;
    std::string ContentType;
    int64_t Size;
};

void ExpectParts(const TMessageContent& content, const std::vector<TExpectedPart>& expected) {
    // ASSERT rather than EXPECT, so the loop below never indexes past the shorter list.
    ASSERT_EQ(content.Parts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(content.Parts[i].Name, expected[i].Name);
        EXPECT_EQ(content.Parts[i].Kind, expected[i].Kind);
        EXPECT_EQ(content.Parts[i].ContentType, expected[i].ContentType);
        if (expected[i].Size >= 0) {
            EXPECT_EQ(content.Parts[i].Size, expected[i].Size);
        }
    }
}

TEST(MessageContent, HeaderLinesAndReplyAddress) {
    // Berlin is one hour ahead of UTC in December, so 14:05:09 +0000 is expected as 15:05:09.
    test::TScopedTimeZone zone("Europe/Berlin");
    const TMessageContent plain = DecodeMessage(kHead + "Cc: =?ISO-8859-1?Q?Ren=E9?= <r@x.org>\r\n"
                                                        "X-Mailer: Mailer 1.0\r\n\r\nHi\r\n");
    EXPECT_EQ(plain.From, "Jürgen <jurgen@example.com>");
    EXPECT_EQ(plain.To, "Ann <ann@example.org>, bob@example.org");
    EXPECT_EQ(plain.Cc, "René <r@x.org>");
    EXPECT_EQ(plain.Subject, "Rates");
    EXPECT_EQ(plain.Date, "2026-12-16 15:05:09"); // in the local zone
    EXPECT_EQ(plain.XMailer, "Mailer 1.0");
    // The reply address is the bare address of From, without the display name.
    EXPECT_EQ(plain.ReplyAddress, "jurgen@example.com");

    const TMessageContent replyTo =
        DecodeMessage("From: a@x.org\r\nReply-To: List: ,list@x.org, b@x.org;\r\n\r\n");
    EXPECT_EQ(replyTo.ReplyAddress, "list@x.org");
    EXPECT_EQ(DecodeMessage("Subject: none\r\n\r\nbody").ReplyAddress, "");
}

TEST(MessageContent, BodyTextAndPartsOfRealWorldShapes) {
    struct TCase {
        const char* name;
        std::string message;
        std::string body;
        bool hasParts;
        std::vector<TExpectedPart> parts;
    };
    // The sizes in these cases count the undecoded bytes. For example, "caf\xE9\r\n" is 6 bytes
    // raw, although its UTF-8 text "café\r\n" is 7.
    const TCase cases[] = {
        {"plain",
         kHead + "\r\nHello\r\nWorld\r\n",
         "Hello\r\nWorld\r\n",
         false,
         {{"Body", TPartKind::Text, "text/plain", -1}}},
        {"no Content-Type, Latin-1 bytes",
         kHead + "\r\ncaf\xE9\r\n",
         "café\r\n",
         false,
         {{"Body", TPartKind::Text, "text/plain", 6}}},
        {"alternative: plain then HTML source, container left out",
         kHead + Multipart("alternative", "b1", {kPlainPart, kHtmlPart}),
         "Hello plain\r\n<p>Hello</p>",
         true,
         {{"Body", TPartKind::Text, "text/plain", -1},
          {"Message.htm", TPartKind::WebPage, "text/html", -1}}},
        {"nested multipart with attachments",
         kHead + Multipart("mixed", "outer",
                           {Multipart("alternative", "inner", {kPlainPart, kHtmlPart}), kExePart,
                            kJpegPart}),
         "Hello plain\r\n<p>Hello</p>",
         true,
         {{"Body", TPartKind::Text, "text/plain", -1},
          {"Message.htm", TPartKind::WebPage, "text/html", -1},
          {"setup.exe", TPartKind::Program, "application/octet-stream", 16},
          {"photo.JPG", TPartKind::Picture, "image/jpeg", 6}}},
        {"attachment first: its content type in the body",
         kHead + Multipart("mixed", "b", {kJpegPart, kPlainPart}),
         "\r\nAttachment: image/jpeg\r\nHello plain",
         true,
         {{"photo.JPG", TPartKind::Picture, "image/jpeg", 6},
          {"Text", TPartKind::Text, "text/plain", -1}}},
        {"RFC 2231 file name",
         kHead + Multipart("mixed", "b",
                           {kPlainPart, "Content-Type: application/pdf\r\n"
                                        "Content-Disposition: attachment;\r\n"
                                        " filename*=UTF-8''%E2%82%AC%20rates.pdf\r\n\r\n%PDF"}),
         "Hello plain",
         true,
         {{"Body", TPartKind::Text, "text/plain", -1},
          {"€ rates.pdf", TPartKind::Other, "application/pdf", -1}}},
        {"message/rfc822 part",
         kHead + Multipart("mixed", "b",
                           {kPlainPart, "Content-Type: message/rfc822\r\n\r\n"
                                        "From: x@y.org\r\nSubject: inner\r\n\r\ninner body"}),
         "Hello plain",
         true,
         {{"Body", TPartKind::Text, "text/plain", -1},
          {"Message.eml", TPartKind::Message, "message/rfc822", -1}}},
        {"one attachment alone",
         kHead + Multipart("mixed", "b", {kExePart}),
         "Attachment: [setup.exe]",
         false,
         {{"setup.exe", TPartKind::Program, "application/octet-stream", 16}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TMessageContent content = DecodeMessage(c.message);
        EXPECT_EQ(content.BodyText, c.body);
        EXPECT_EQ(content.HasParts, c.hasParts);
        ExpectParts(content, c.parts);
    }
}

TEST(MessageContent, CharsetsEndAsUtf8) {
    struct TCase {
        const char* charset;
        std::string bytes;
        std::string text;
    };
    const TCase cases[] = {
        {"iso-8859-2", "\xB1", "ą"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        {"utf-8", "caf\xE9", "café"},           // wrong charset named: Windows-1252
        {"x-no-such-charset", "\x80 5", "€ 5"}, // unknown charset: Windows-1252
        {"latin1", "\xE9", "é"},                // an alias GMime knows
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.charset);
        // Declares the charset in quotes and uses 8bit encoding, so the bytes reach the decoder
        // unchanged and only the charset decides the text.
        const std::string message = kHead + "Content-Type: text/plain; charset=\"" + c.charset +
                                    "\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + c.bytes;
        EXPECT_EQ(DecodeMessage(message).BodyText, c.text);
    }
}

TEST(MessageContent, TopLinesShowsTheUndecodedTextAfterTheHeader) {
    const std::string message =
        kHead + Multipart("alternative", "b1", {kPlainPart, kHtmlPart}, /*close=*/false);
    // With headersOnly the header fields are still decoded, but no parts are parsed, matching a
    // message fetched with TOP whose multipart may be cut off before its closing boundary.
    const TMessageContent content = DecodeMessage(message, /*headersOnly=*/true);
    EXPECT_EQ(content.Subject, "Rates");
    EXPECT_FALSE(content.HasParts);
    EXPECT_TRUE(content.Parts.empty());
    // The first blank line ends the multipart's own Content-Type header, so the expected body is
    // everything from the first "--b1" on, byte for byte.
    EXPECT_EQ(content.BodyText, message.substr(message.find("\r\n\r\n") + 4));
}

TEST(MessageContent, DecodedPartGivesEachEntrysBytes) {
    const std::string message =
        kHead + Multipart("mixed", "b",
                          {kPlainPart, kExePart,
                           "Content-Type: text/plain; charset=iso-8859-1\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9"});
    // The index follows the Parts list of DecodeMessage, so 1 is the executable, whose 16 bytes
    // match its listed Size.
    EXPECT_EQ(DecodedPart(message, 0), "Hello plain");
    const std::string exe = DecodedPart(message, 1);
    ASSERT_EQ(exe.size(), 16u);
    EXPECT_EQ(exe.substr(0, 2), "MZ");
    EXPECT_EQ(DecodedPart(message, 2), "café"); // text parts as UTF-8
    // Three parts means indices 0..2; index 3 throws instead of returning an empty string.
    EXPECT_THROW(DecodedPart(message, 3), std::out_of_range);

    // Parsed once, the message gives the same content and parts, and keeps the text its parts
    // refer to after the caller has let go of it.
    auto raw = std::make_shared<const std::string>(message);
    // The parsed message holds its own reference to the shared text, so resetting raw must not
    // free it; Raw() and Part() below still read it.
    const TParsedMessage parsed(raw);
    raw.reset();
    EXPECT_EQ(parsed.Raw(), message);
    const TMessageContent content = DecodeMessage(message);
    EXPECT_EQ(parsed.Content().BodyText, content.BodyText);
    ASSERT_EQ(parsed.Content().Parts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parsed.Content().Parts[i].Name, content.Parts[i].Name);
        EXPECT_EQ(parsed.Part(i), DecodedPart(message, i)) << i;
    }
    EXPECT_THROW(parsed.Part(3), std::out_of_range);
    // Fetched with TOP: the header and the text after it, as DecodeMessage shows them.
    const TParsedMessage top(std::make_shared<const std::string>(message), true);
    EXPECT_EQ(top.Content().BodyText, DecodeMessage(message, true).BodyText);
    EXPECT_TRUE(top.Content().Parts.empty());
}

// Malformed and hostile mail ends with a sensible display: valid UTF-8 everywhere, every
// part that can be found listed, and no hang.
TEST(MessageContent, BadInputGivesASensibleDisplay) {
    std::string manyParts;
    // Ten thousand parts with an unquoted boundary: every one must be listed, in order, so the
    // last is p9999.pdf.
    for (int i = 0; i < 10000; ++i)
        manyParts += "--m\r\nContent-Type: application/pdf; name=\"p" + std::to_string(i) +
                     ".pdf\"\r\n\r\nx\r\n";
    manyParts =
        kHead + "Content-Type: multipart/mixed; boundary=m\r\n\r\n" + manyParts + "--m--\r\n";
    // A 1 << 20 = 1,048,576 byte header line before the real fields; the decoder still has to find
    // Subject and From after it and the body after the blank line.
    std::string hugeHeader =
        "X-Padding: " + std::string(1 << 20, 'a') + "\r\n" + kHead + "\r\nbody";
    // Broken UTF-8 sequences in the addresses, the subject, the mailer, the body and a file name;
    // every decoded field must come out as valid UTF-8.
    const std::string invalidUtf8 = "From: \xFF\xFE <\xC3@x.org>\r\nTo: \xE2\x82\r\n"
                                    "Subject: \xC0\xAF bad\r\nX-Mailer: \xF8\r\n"
                                    "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                    "--b\r\nContent-Type: text/plain\r\n\r\n\xFF\xFF\r\n"
                                    "--b\r\nContent-Type: application/pdf; name=\"\xE9.pdf\"\r\n"
                                    "\r\nx\r\n--b--\r\n";
    // Base64 with stray CRs and characters outside the alphabet: the part is still listed and
    // yields some bytes.
    const std::string brokenBase64 =
        kHead +
        Multipart("mixed", "b",
                  {kPlainPart, "Content-Type: image/png; name=a.png\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\niVBO\r\r\nR*w=KG\r"});
    // No closing boundary: both parts are still found, including the attachment after the text.
    const std::string unclosed =
        kHead + Multipart("mixed", "b", {kPlainPart, kJpegPart}, /*close=*/false);

    const TMessageContent many = DecodeMessage(manyParts);
    EXPECT_EQ(many.Parts.size(), 10000u);
    EXPECT_EQ(many.Parts.back().Name, "p9999.pdf");

    const TMessageContent huge = DecodeMessage(hugeHeader);
    EXPECT_EQ(huge.Subject, "Rates");
    EXPECT_EQ(huge.BodyText, "body");
    EXPECT_EQ(huge.From, "Jürgen <jurgen@example.com>");

    const TMessageContent invalid = DecodeMessage(invalidUtf8);
    for (const std::string* field : {&invalid.From, &invalid.To, &invalid.Subject, &invalid.XMailer,
                                     &invalid.BodyText, &invalid.Parts[1].Name})
        EXPECT_TRUE(IsValidUtf8(*field)) << *field;
    // The lone byte in the file name comes out as é.
    EXPECT_EQ(invalid.Parts[1].Name, "é.pdf");

    const TMessageContent broken = DecodeMessage(brokenBase64);
    ASSERT_EQ(broken.Parts.size(), 2u);
    EXPECT_GT(broken.Parts[1].Size, 0);

    const TMessageContent open = DecodeMessage(unclosed);
    ASSERT_EQ(open.Parts.size(), 2u);
    EXPECT_EQ(open.Parts[1].Name, "photo.JPG");

    // An empty message, a bare blank line, and text with no header at all must each decode without
    // throwing.
    for (const std::string& empty : {std::string(), std::string("\r\n"), std::string("garbage")})
        EXPECT_NO_THROW(DecodeMessage(empty));
}

} // namespace
} // namespace qm
