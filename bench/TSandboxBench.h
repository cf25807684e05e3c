// What the benchmarks that run against the mail sandbox share: their "--name value"
// arguments and an account on the sandbox's server, over TLS, with the password taken from
// QM_BENCH_PASSWORD so that it never shows in a process list.
#pragma once

#include "checking/uEngine.h"

#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <map>
#include <string>

namespace qm {

using TBenchArgs = std::map<std::string, std::string>;

// The arguments as pairs, the host localhost unless given. Empty, after printing the usage,
// when one of required is missing.
inline TBenchArgs ReadBenchArgs(int argc, char** argv, std::initializer_list<const char*> required,
                                const char* usage) {
    TBenchArgs args = {{"--host", "localhost"}};
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    for (const char* name : required)
        if (!args.count(name)) {
            std::cerr << "usage: " << usage << "   (password in QM_BENCH_PASSWORD)\n";
            return {};
        }
    return args;
}

// Points account at the sandbox's POP3 server over TLS, and at its SMTP server with AUTH when
// the arguments name an SMTP port.
inline void UseSandboxAccount(TAccountItem& account, const TBenchArgs& args) {
    account.Server = args.at("--host");
    account.Port = std::stoi(args.at("--pop3-port"));
    account.Security = 2;
    account.Login = args.at("--login");
    const char* password = std::getenv("QM_BENCH_PASSWORD");
    account.Password = password ? password : "";
    if (!args.count("--smtp-port")) return;
    account.SMTPServer = args.at("--host");
    account.SMTPPort = std::stoi(args.at("--smtp-port"));
    account.SMTPSecurity = 2;
    account.SMTPAuth = 1;
}

// The options of a check whose unknown senders are all challenged.
inline void UseChallengeOptions(TEngine& engine) {
    engine.Config.Options.TimeOut = 120;
    engine.Config.Options.SafeDelete = true;
    engine.Filter.Autorespond.AutorespondSubject = "Please confirm";
    engine.Filter.Autorespond.AutorespondMessage = "Reply with this subject: %number";
    engine.Filter.Autorespond.AutorespondID = "ID-bench-4711";
}

} // namespace qm
