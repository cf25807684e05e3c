// Importing addresses from vCard files and plain lists into the allow and block lists.
#include "checking/uEngine.h"
#include "filtering/uListImport.h"

#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using TAddresses = std::vector<std::string>;

// Each case gives a text and the addresses ParseImportAddresses must return, in file order: '#'
// lines and blanks are skipped and entries trimmed, a "Name <address>" line gives only the
// address, and in a vCard only EMAIL properties count, whatever their parameters, group prefix or
// letter case.
TEST(ListImportParse, ShapesOfFiles) {
    const struct {
        const char* Name;
        const char* Text;
        TAddresses Expected;
    } cases[] = {
        {"plain list with comments and blanks",
         "# friends\r\nann@example.com\r\n\r\n  bob@example.org  \n*@family.example\n",
         {"ann@example.com", "bob@example.org", "*@family.example"}},
        {"name and address", "Ann Smith <ann@example.com>\n", {"ann@example.com"}},
        {"vCard 4 with TYPE and group",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nEMAIL;TYPE=work:ann@example.com\r\n"
         "item1.EMAIL;TYPE=INTERNET,pref:ann.home@example.com\r\nEND:VCARD\r\n",
         {"ann@example.com", "ann.home@example.com"}},
        {"vCard folded line and lower-case names",
         "begin:vcard\nversion:3.0\nemail;type=\"a:b\":carol.long.name@exa\n mple.net\nend:vcard\n",
         {"carol.long.name@example.net"}},
        {"two cards, other properties ignored",
         "BEGIN:VCARD\nNOTE:mail me at x@y.z\nEMAIL:a@x.example\nEND:VCARD\n"
         "BEGIN:VCARD\nX-EMAIL:b@x.example\nEMAIL;PREF=1:c@x.example\nEND:VCARD\n",
         {"a@x.example", "c@x.example"}},
    };
    // In the folded case the line that starts with a space continues the one before, joining "exa"
    // and "mple.net", and the colon inside the quoted parameter does not end the property name.
    for (const auto& c : cases) {
        const TImportedAddresses found = ParseImportAddresses(c.Text);
        EXPECT_EQ(found.Addresses, c.Expected) << c.Name;
        EXPECT_EQ(found.FirstProblem, "") << c.Name;
    }
}

TEST(ListImportParse, BadEntriesAreNamedByTheirLine) {
    const struct {
        const char* Text;
        const char* Problem;
    } cases[] = {
        {"ann@example.com\n# note\nnot an address\nbob\n", "line 3: 'not an address'"},
        {"BEGIN:VCARD\nFN:Ann\nEMAIL:\n  ann\nEND:VCARD\n", "line 3: 'ann'"},
        {"@example.com\n", "line 1"},
        {"ann@\n", "line 1"},
    };
    for (const auto& c : cases) {
        const std::string problem = ParseImportAddresses(c.Text).FirstProblem;
        // rfind at position 0 can only match at the start, so this tests for a prefix, and the
        // last two cases check only the line.
        EXPECT_EQ(problem.rfind(c.Problem, 0), 0u) << c.Text << " -> " << problem;
    }
}

class ListImport : public ::testing::Test {
protected:
    test::TRecordingHost host;
    test::TFixedClock clock;
    test::TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};
};

TEST_F(ListImport, AddsNewAddressesOnceAndSaves) {
    engine.Filter.Lists.AllowList = {"Ann@Example.com"};
    folder.Write("in.txt",
                 "ann@example.com\nbob@example.com\nBOB@example.com\ncarol@example.com\n");
    const TImportResult result = ImportListFile(engine.Filter, false, folder.File("in.txt"));
    EXPECT_EQ(result.Added, 2u);
    EXPECT_EQ(result.Duplicates, 2u);
    EXPECT_EQ(folder.Read("WhiteList.dat"),
              "Ann@Example.com\r\nbob@example.com\r\ncarol@example.com\r\n");
}

TEST_F(ListImport, NothingValidOrABusyEngineChangesNothing) {
    engine.Filter.Lists.BlockList = {"x@spam.example"};
    folder.Write("bad.txt", "# only junk\nnot an address\n");
    try {
        ImportListFile(engine.Filter, true, folder.File("bad.txt"));
        ADD_FAILURE() << "imported nothing valid";
    } catch (const std::invalid_argument& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("bad.txt"), std::string::npos) << message;
        EXPECT_NE(message.find("line 2"), std::string::npos) << message;
    }
    EXPECT_THROW(ImportListFile(engine.Filter, true, folder.File("missing.txt")),
                 std::runtime_error);

    folder.Write("good.txt", "new@spam.example\n");
    auto run = engine.Env.Run.Enter(TActivity::Checking);
    EXPECT_THROW(ImportListFile(engine.Filter, true, folder.File("good.txt")), EBusy);
    EXPECT_EQ(engine.Filter.Lists.BlockList, TAddresses{"x@spam.example"});
    EXPECT_FALSE(folder.Exists("BlackList.dat"));
}

} // namespace
} // namespace qm
