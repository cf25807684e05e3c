// A test of the command-line program against the mail sandbox: a profile of its own in a
// temporary folder, and the program run on it as a user runs it.
#pragma once

#include "support/TCliRunner.h"
#include "support/TSandboxTest.h"
#include "support/TTempFolder.h"

#include <filesystem>
#include <string>

namespace qm::test {

class TCliSandboxTest : public TSandboxTest {
protected:
    // Derived fixtures call this first and return when IsSkipped().
    void SetUp() override {
        TSandboxTest::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directory(Data());
    }
    // The profile: the data folder named on every command line.
    std::string Data() const { return folder.Path() + "data"; }
    // Runs "quillmarsh-cli DATA arguments"; standard error joins the output unless withErrors
    // is false.
    TCliResult Run(const std::string& arguments, const std::string& input = {},
                   bool withErrors = true) {
        return RunCli(folder.Path() + "share", Data() + " " + arguments, input, withErrors);
    }

    TTempFolder folder;
};

} // namespace qm::test
