// The account that tests against a scripted POP3 server use.
#pragma once

#include "config/uAccountStore.h"
#include "config/uConnection.h"

namespace qm::test {

// Adds the engine's first account on a scripted server at port: plain POP3, logging in
// as ann with the password "secret".
inline TAccountItem& AddScriptedAccount(TConfiguration& engine, int port) {
    TAccountItem& account = AddNewAccount(engine);
    account.Name = "Work";
    account.Server = "127.0.0.1";
    account.Port = port;
    account.Login = "ann";
    account.Password = "secret";
    account.Security = 0;
    BindProtocol(engine, engine.Account(engine.IdAt(1)));
    return account;
}

} // namespace qm::test
