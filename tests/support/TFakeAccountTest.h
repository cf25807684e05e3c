// A test fixture with an engine whose accounts talk to an in-memory protocol object.
#pragma once

#include "checking/uEngine.h"
#include "config/uAccountStore.h"
#include "config/uConnection.h"

#include "support/TFakeProtocol.h"
#include "support/TRecordingHost.h"
#include "support/TTempFolder.h"

#include <gtest/gtest.h>

namespace qm::test {

class TFakeAccountTest : public ::testing::Test {
protected:
    TRecordingHost host;
    TFixedClock clock;
    TTempFolder folder;
    TEngine engine{host, clock, {folder.Path(), folder.Path()}};
    TFakeProtocol fake;

    TFakeAccountTest() { engine.Config.ProtocolTable.push_back({"Fake", 110, &fake}); }

    // Adds an account bound to the fake protocol; returns its number.
    int AddAccount(const std::string& name) {
        TAccountItem& account = AddNewAccount(engine.Config);
        account.Name = name;
        account.Protocol = "Fake";
        BindProtocol(engine.Config,
                     engine.Config.Account(engine.Config.IdAt(engine.Config.AccountCount())));
        return engine.Config.AccountCount();
    }
};

} // namespace qm::test
