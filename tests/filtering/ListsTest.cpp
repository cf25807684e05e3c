// The allow and block lists: matching, files, sorted mode, the "Add sender to" commands and
// the shared block-list feed.
#include "checking/uBlockListFeed.h"
#include "filtering/uLists.h"
#include "filtering/uRules.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qm {
namespace {

class Lists : public ::testing::Test {
protected:
    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};
};

TEST(ListMatching, EntriesArePatternsOverTheWholeAddress) {
    struct {
        std::vector<std::string> list;
        const char* address;
        bool contained;
    } cases[] = {
        {{"spam.example"}, "x@spam.example", false},
        {{"*spam.example"}, "x@spam.example", true},
        {{"*spam.example"}, "X@SPAM.EXAMPLE", true},
        {{"bob@example.com "}, "bob@example.com", false},
        {{""}, "", true},
        {{""}, "bob@example.com", false},
        {{"a@b.c", "b?b@example.com"}, "bob@example.com", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListContains(c.list, c.address), c.contained) << c.address;
}

// The matcher made for many addresses gives the same answer, and the same first entry, as
// trying every entry in order.
TEST(ListMatching, TheMatcherFindsTheSameFirstEntryAsTheOrderedScan) {
    // The lists hold a repeated entry, an empty entry and a non-ASCII one, and the addresses add
    // case variants of these and a trailing space; the expected answer is whatever the plain scan
    // gives, so only agreement is checked.
    const std::vector<std::string> exact = {"bob@example.com", "ANN@Example.com", "",
                                            "bob@example.com", "caf\xC3\xA9@example.com"};
    const std::vector<std::string> wildcards = {"*@example.com", "b?b@*", "*", "*.org"};
    const std::vector<std::string> mixed = {
        "x@spam.example",  "*@example.com", "ann@example.com",  "b?b@example.com",
        "bob@example.com", "*.org",         "carol@example.org"};
    const char* addresses[] = {"bob@example.com",         "BOB@EXAMPLE.COM",
                               "ann@example.com",         "",
                               "carol@example.org",       "caf\xC3\xA9@example.com",
                               "CAF\xC3\xA9@EXAMPLE.COM", "caf\xC3\x89@example.com",
                               "bib@example.net",         "x@spam.example",
                               "nobody@else.net",         "bob@example.com "};
    for (const auto* list : {&exact, &wildcards, &mixed}) {
        const TListMatcher matcher(*list);
        for (const char* address : addresses) {
            std::optional<size_t> first;
            // The reference result: the index of the first entry WildcardMatch accepts, or no
            // value when none does.
            for (size_t i = 0; i < list->size() && !first; ++i)
                if (WildcardMatch(address, (*list)[i])) first = i;
            EXPECT_EQ(matcher.FirstMatch(address), first) << address;
            EXPECT_EQ(matcher.Contains(address), ListContains(*list, address)) << address;
        }
    }

    // Built again when the list grows, as the allow list does during a check.
    std::vector<std::string> growing = {"a@example.com"};
    TListMatcher matcher;
    matcher.Refresh(growing);
    EXPECT_FALSE(matcher.Contains("b@example.com"));
    growing.push_back("B@example.com");
    matcher.Refresh(growing);
    EXPECT_EQ(matcher.FirstMatch("b@example.com"), 1u);
}

// LoadLists accepts CRLF and LF endings and a last line with no ending; SaveLists writes CRLF, and
// an empty list leaves no file. ReloadLists then reads the files again and drops the unsaved
// entry.
TEST_F(Lists, FilesRoundTripAndAnEmptyListDeletesItsFile) {
    folder.Write("WhiteList.dat", "a@example.com\r\nb@example.com\n*@friends.example");
    LoadLists(engine.Filter);
    EXPECT_EQ(engine.Filter.Lists.AllowList,
              (std::vector<std::string>{"a@example.com", "b@example.com", "*@friends.example"}));
    EXPECT_TRUE(engine.Filter.Lists.BlockList.empty());

    engine.Filter.Lists.BlockList = {"x@spam.example"};
    engine.Filter.Lists.AllowList.clear();
    SaveLists(engine.Filter);
    EXPECT_FALSE(folder.Exists("WhiteList.dat"));
    EXPECT_EQ(folder.Read("BlackList.dat"), "x@spam.example\r\n");

    engine.Filter.Lists.BlockList.push_back("unsaved@example.com");
    ReloadLists(engine.Filter);
    EXPECT_EQ(engine.Filter.Lists.BlockList, std::vector<std::string>{"x@spam.example"});
}

TEST_F(Lists, AListFileThatCannotBeDeletedOrWrittenIsAnError) {
    // Fails for root as well: a folder with something in it where the list file goes (a
    // plain remove would take an empty one away), and a data folder under a regular file.
    std::filesystem::create_directories(folder.File("WhiteList.dat/inside"));
    // ListsChanged is set before the failing save so the test can see that a failure leaves it
    // set, the lists still counting as unsaved.
    engine.Filter.Lists.ListsChanged = true;
    try {
        SaveLists(engine.Filter);
        ADD_FAILURE() << "the allow list was reported saved";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("WhiteList.dat"), std::string::npos);
    }
    EXPECT_TRUE(engine.Filter.Lists.ListsChanged);

    folder.Write("file", "");
    // An engine whose data folder lies beneath a regular file: removing the empty lists' files and
    // writing a list both fail.
    TEngine under(host, clock, {folder.File("file/"), folder.File("file/")});
    EXPECT_THROW(SaveLists(under.Filter), std::runtime_error); // the empty lists cannot be removed
    under.Filter.Lists.AllowList = {"a@example.com"};
    EXPECT_THROW(SaveLists(under.Filter), std::runtime_error);
}

// AddAddress returns false for an address already present in another case and appends in unsorted
// mode. In sorted mode it inserts in order: "B2@x" goes before "b@x" because '2' comes before '@'.
// RemoveAddress returns how many entries it took out, here the one "b@x".
TEST_F(Lists, AddingKeepsOneEntryPerAddressAndSortedModeKeepsOrder) {
    std::vector<std::string> list{"b@x", "A@x"};
    EXPECT_FALSE(AddAddress(list, false, "a@X"));
    EXPECT_TRUE(AddAddress(list, false, "c@x"));
    EXPECT_EQ(list, (std::vector<std::string>{"b@x", "A@x", "c@x"}));

    SortList(list);
    EXPECT_TRUE(AddAddress(list, true, "B2@x"));
    EXPECT_EQ(list, (std::vector<std::string>{"A@x", "B2@x", "b@x", "c@x"}));
    EXPECT_EQ(RemoveAddress(list, "b@X"), 1u);
}

TEST_F(Lists, AddSendersToTheAllowListAndTheBlockList) {
    engine.Filter.Lists.AllowList = {"z@example.com", "a@example.com"};
    auto added =
        AddSendersToList(engine.Filter, false, {"b@example.com", "B@example.com", "a@example.com"});
    EXPECT_EQ(added, (std::vector<std::string>{"a@example.com", "b@example.com"}));
    EXPECT_EQ(engine.Filter.Lists.AllowList,
              (std::vector<std::string>{"a@example.com", "b@example.com", "z@example.com"}));
    ASSERT_EQ(host.Informations.size(), 1u);
    EXPECT_EQ(host.Informations[0],
              "Added to the White List:\r\na@example.com\r\nb@example.com\r\n");
    EXPECT_EQ(folder.Read("WhiteList.dat"), "a@example.com\r\nb@example.com\r\nz@example.com\r\n");

    // The block list asks first; No changes nothing.
    EXPECT_TRUE(AddSendersToList(engine.Filter, true, {"x@spam.example"}).empty());
    EXPECT_TRUE(engine.Filter.Lists.BlockList.empty());
    // A queued true answers the question with Yes; the address is then added, but NewlyBlocked
    // stays empty.
    host.Answers.push_back(true);
    AddSendersToList(engine.Filter, true, {"x@spam.example"});
    EXPECT_EQ(engine.Filter.Lists.BlockList, std::vector<std::string>{"x@spam.example"});
    EXPECT_TRUE(engine.Filter.Lists.NewlyBlocked.empty());
    EXPECT_EQ(host.Questions.back(),
              "This will add the following e-mails to the Black List:\r\nx@spam.example\r\n\r\n"
              "Are you sure?");

    // An empty selection reports an error instead of changing a list.
    AddSendersToList(engine.Filter, false, {});
    EXPECT_EQ(host.Errors.back().second, "No message selected.");
}

// FeedLineAddress takes the text after an <email> tag, in any case and after leading spaces, up to
// the closing tag or the line's end; wildcards, spaces, an empty value and other tags give the
// empty string.
TEST(FeedLines, OnlyPlainAddressesAreTaken) {
    struct {
        const char* line;
        const char* address;
    } cases[] = {
        {"<email>bad@spam.example</email>", "bad@spam.example"},
        {"  <EMAIL>Bad@Spam.example</EMAIL>", "Bad@Spam.example"},
        {"<email>no-closing@spam.example", "no-closing@spam.example"},
        {"<email>*</email>", ""},
        {"<email>*@gmail.com</email>", ""},
        {"<email>a b@spam.example</email>", ""},
        {"<name>bad@spam.example</name>", ""},
        {"<email></email>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedLineAddress(c.line), c.address) << c.line;
}

TEST_F(Lists, FeedMergeAddsNewAddressesWithoutPostingThem) {
    engine.Filter.Lists.BlockList = {"Known@Spam.example"};
    engine.Config.Options.AutoUpdate = true;
    MergeSharedBlockList(engine.Filter, {"<list>", "<email>known@spam.example</email>",
                                         "<email>new@spam.example</email>", "<email>*</email>"});
    EXPECT_EQ(engine.Filter.Lists.BlockList,
              (std::vector<std::string>{"Known@Spam.example", "new@spam.example"}));
    EXPECT_TRUE(engine.Filter.Lists.NewlyBlocked.empty());
    EXPECT_EQ(folder.Read("BlackList.dat"), "Known@Spam.example\r\nnew@spam.example\r\n");
}

// AutoUpdate is on, yet with no feed address the run writes neither Update.xml nor BlackList.dat.
TEST_F(Lists, FeedWithoutAnAddressFetchesNothing) {
    engine.Config.Options.AutoUpdate = true;
    RunBlockListFeed(engine.Filter);
    EXPECT_FALSE(folder.Exists("BlackList.dat"));
    EXPECT_FALSE(folder.Exists("Update.xml"));
}

} // namespace
} // namespace qm
