// Script pieces of a POP3 conversation that several scripted-server tests share.
#pragma once

#include "support/TScriptedServer.h"

#include <vector>

namespace qm::test {

// Greeting, capabilities with TOP, USER ann / PASS secret, and the capabilities again.
inline std::vector<TStep> LoginWithTop() {
    return {{Send, "+OK ready"},  {Expect, "CAPA"}, {Send, "+OK\nUSER\nTOP\n."},
            {Expect, "USER ann"}, {Send, "+OK"},    {Expect, "PASS secret"},
            {Send, "+OK"},        {Expect, "CAPA"}, {Send, "+OK\nUSER\nTOP\n."}};
}

// QUIT answered, then the connection closed.
inline const std::vector<TStep> kQuitAndClose = {
    {Expect, "QUIT"}, {Send, "+OK bye"}, {ExpectClosed}};

} // namespace qm::test
