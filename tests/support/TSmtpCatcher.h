// An SMTP server for tests that accepts mail for any recipient (aiosmtpd's maildir handler)
// and counts what each recipient received.
#pragma once

#include "support/TChildProcess.h"
#include "support/TTempFolder.h"

#include <map>
#include <memory>
#include <string>

namespace qm::test {

class TSmtpCatcher {
public:
    // Starts the server on a free port of 127.0.0.1 and waits (bounded) until it listens;
    // throws std::runtime_error, with the server's output, when it does not.
    TSmtpCatcher();
    int Port() const { return Port_; }
    // The number of messages each envelope recipient received so far.
    std::map<std::string, int> CountByRecipient() const;

private:
    TTempFolder Folder_;
    int Port_ = 0;
    std::unique_ptr<TChildProcess> Server_;
};

} // namespace qm::test
