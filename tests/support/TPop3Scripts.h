// Script pieces of a POP3 conversation that several scripted-server tests share.
#pragma once

#include "support/TScriptedServer.h"

#include <string>
#include <vector>

namespace qm::test {

// Greeting, capabilities with TOP, USER ann / PASS secret, and the capabilities again.
inline std::vector<TStep> LoginWithTop() {
    return {{Send, "+OK ready"},  {Expect, "CAPA"}, {Send, "+OK\nUSER\nTOP\n."},
            {Expect, "USER ann"}, {Send, "+OK"},    {Expect, "PASS secret"},
            {Send, "+OK"},        {Expect, "CAPA"}, {Send, "+OK\nUSER\nTOP\n."}};
}

// After the login: message 1 of 60000 bytes whose download sends 2,000 lines, then stalls
// for 3 s before its end, so that a test can stop it midway.
inline std::vector<TStep> StalledDownload() {
    std::string big = "+OK\nSubject: big\n\n";
    for (int i = 0; i < 2000; ++i)
        big += "line of text number " + std::to_string(i) + "\n";
    std::vector<TStep> steps = LoginWithTop();
    steps.insert(steps.end(), {{Expect, "LIST 1"},
                               {Send, "+OK 1 60000"},
                               {Expect, "RETR 1"},
                               {Send, big},
                               {Pause, 3000},
                               {Send, "."}});
    return steps;
}

// QUIT answered, then the connection closed.
inline const std::vector<TStep> kQuitAndClose = {
    {Expect, "QUIT"}, {Send, "+OK bye"}, {ExpectClosed}};

} // namespace qm::test
