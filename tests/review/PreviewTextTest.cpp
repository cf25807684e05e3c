// The texts the preview window makes: the proposed file name, the text file, reply quoting.
#include "review/uPreviewText.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(PreviewTextTest, ProposedNameIsTheSubjectAfterItsLastColonMadeSafe) {
    const std::pair<const char*, const char*> cases[] = {
        {"Re: Invoice 3/4 <copy>", "Invoice 3 4  copy"},
        {"Fwd: Re: a.b\\c*\"d\"", "a b c  d"},
        {"No colon here", "No colon here"},
        {"Ends with:", ""},
        {"", ""},
        {" ./. ", ""},
        {"Re: invoice\u202Efdp.sh", "invoice<U+202E>fdp sh"},
    };
    for (const auto& [subject, expected] : cases)
        EXPECT_EQ(ProposedSaveName(subject), expected) << subject;
}

TEST(PreviewTextTest, TextFileHasTheHeaderBlockThenTheBody) {
    EXPECT_EQ(PreviewTextFile("Ann <ann@example.com>", "bob@example.com", "Hi", "line 1\nline 2"),
              "From: Ann <ann@example.com>\nTo: bob@example.com\nSubject: Hi\n" +
                  std::string(70, '-') + "\n\nline 1\nline 2");
}

TEST(PreviewTextTest, QuotingBeginsEveryLineWhateverItsEnd) {
    const std::pair<const char*, const char*> cases[] = {
        {"one", "\n> one"},
        {"one\r\ntwo\nthree\rfour", "\n> one\n> two\n> three\n> four"},
        {"ends\r\n", "\n> ends\n> "},
        {"", "\n> "},
        {"a\n\nb", "\n> a\n> \n> b"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(QuoteReply(text), expected) << text;
}
