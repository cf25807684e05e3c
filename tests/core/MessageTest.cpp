// Address text and the current message's header and body text.
#include "core/uMessage.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qm {
namespace {

// A name such as Ann Lee or O'Neil-Smith {ops} stays bare before <address>. A comma, a period or a
// non-ASCII byte puts the name in double quotes, and inside them each quote and backslash gets a
// backslash. An empty name gives the bare address.
TEST(AddressText, QuotesNamesThatNeedIt) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "ann@example.org", "ann@example.org"},
        {"Ann Lee", "ann@x.org", "Ann Lee <ann@x.org>"},
        {"O'Neil-Smith {ops}", "o@x.org", "O'Neil-Smith {ops} <o@x.org>"},
        {"Doe, John", "j@x.org", "\"Doe, John\" <j@x.org>"},
        {"J. Doe", "j@x.org", "\"J. Doe\" <j@x.org>"},
        {"J\xc3\xb6rg", "j@x.org", "\"J\xc3\xb6rg\" <j@x.org>"},
        {"say \"hi\" \\o/", "s@x.org", "\"say \\\"hi\\\" \\\\o/\" <s@x.org>"},
    };
    for (const auto& [name, address, text] : cases)
        EXPECT_EQ((TAddress{name, address}.Text()), text) << name;
}

// CRLF goes between lines, never after the last. A continuation line keeps its leading space, an
// empty body line makes two CRLFs in a row, and no headers give empty text.
TEST(CurrentMessage, LinesJoinWithCrLf) {
    TCurrentMessage message;
    message.Headers = {"Subject: a", " folded", "From: b@x"};
    message.Body = {"one", "", "three"};
    EXPECT_EQ(message.HeaderText(), "Subject: a\r\n folded\r\nFrom: b@x");
    EXPECT_EQ(message.BodyText(), "one\r\n\r\nthree");
    EXPECT_EQ(TCurrentMessage().HeaderText(), "");
}

} // namespace
} // namespace qm
