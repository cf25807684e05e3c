// Checks made by separate runs of the command-line program against the mail sandbox: each
// run starts from the list of the run before, so only what arrived since is new.
#include "support/TCliRunner.h"
#include "support/TCliSandboxTest.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace qm {
namespace {

class CheckAcrossRuns : public test::TCliSandboxTest {
protected:
    void SetUp() override {
        TCliSandboxTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(Run("account add --name Ann --server localhost --port " +
                          std::to_string(sandbox->Pop3Port()) + " --login ann --security 2",
                      sandbox->Password("ann"))
                      .Status,
                  0);
        ASSERT_EQ(Run("lists add allow '*@localhost'").Status, 0);
    }
    void Deliver(const std::string& subject) {
        sandbox->Deliver("ann", "From: bob@localhost\r\nTo: ann@localhost\r\nSubject: " + subject +
                                    "\r\nMessage-ID: <" + subject +
                                    "@example.com>\r\n\r\nHello.\r\n");
    }
    // The subjects a --json check marks new.
    std::vector<std::string> NewInJson(const std::string& output) {
        std::vector<std::string> subjects;
        auto document = nlohmann::json::parse(output);
        for (const auto& message : document.at("accounts").at(0).at("messages"))
            if (message.at("new").get<bool>()) subjects.push_back(message.at("subject"));
        return subjects;
    }
    // The lines of a plain check with the new flag.
    std::vector<std::string> NewInText(const std::string& output) {
        std::vector<std::string> lines;
        size_t at = 0;
        while ((at = output.find(" [N", at)) != std::string::npos) {
            size_t end = output.find('\n', at);
            lines.push_back(output.substr(at, end - at));
            at = end;
        }
        return lines;
    }
};

TEST_F(CheckAcrossRuns, OnlyWhatArrivedSinceThePreviousRunIsNew) {
    Deliver("first");
    Deliver("second");
    auto one = Run("check --json", {}, false);
    ASSERT_EQ(one.Status, 0) << one.Output;
    EXPECT_EQ(NewInJson(one.Output), (std::vector<std::string>{"first", "second"}));
    // The document is written piece by piece; its text is still the whole document's dump.
    EXPECT_EQ(one.Output, nlohmann::json::parse(one.Output).dump(2) + "\n");

    Deliver("third");
    auto two = Run("check --json", {}, false);
    ASSERT_EQ(two.Status, 0) << two.Output;
    EXPECT_EQ(NewInJson(two.Output), std::vector<std::string>{"third"});
    EXPECT_EQ(nlohmann::json::parse(two.Output)["accounts"][0]["messages"].size(), 3u);
    EXPECT_NE(two.Output.find("Quick Checked:"), std::string::npos) << two.Output;

    Deliver("fourth");
    auto three = Run("check");
    ASSERT_EQ(three.Status, 0) << three.Output;
    auto fresh = NewInText(three.Output);
    ASSERT_EQ(fresh.size(), 1u) << three.Output;
    EXPECT_NE(fresh[0].find("fourth"), std::string::npos) << three.Output;

    // Nothing arrived: nothing is new.
    auto four = Run("check");
    EXPECT_TRUE(NewInText(four.Output).empty()) << four.Output;
}

} // namespace
} // namespace qm
