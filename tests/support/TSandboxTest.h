// A test against the mail sandbox's real servers: skipped when there is none; the sandbox's
// certificate is trusted and the users' mailboxes start and end empty.
#pragma once

#include "support/TSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qm::test {

class TSandboxTest : public ::testing::Test {
protected:
    // Derived fixtures call this first and return when IsSkipped().
    void SetUp() override {
        if (!TSandbox::Available()) GTEST_SKIP() << "no mail sandbox (QM_SANDBOX)";
        sandbox = std::make_unique<TSandbox>();
        setenv("SSL_CERT_FILE", sandbox->CertFile().c_str(), 1);
        for (const char* user : kUsers)
            sandbox->Clear(user);
    }
    void TearDown() override {
        if (sandbox)
            for (const char* user : kUsers)
                sandbox->Clear(user);
    }

    static constexpr const char* kUsers[] = {"ann", "bob", "carol"};
    std::unique_ptr<TSandbox> sandbox;
};

} // namespace qm::test
