// The running mail sandbox (tools/mail-sandbox) as end-to-end tests see it: its ports,
// certificate and users, and direct access to the users' maildirs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qm::test {

class TSandbox {
public:
    // Whether $QM_SANDBOX names a folder holding a started sandbox.
    static bool Available();
    // Reads $QM_SANDBOX/sandbox.env; throws std::runtime_error saying what is missing.
    TSandbox();
    // Reads FOLDER/sandbox.env.
    explicit TSandbox(const std::string& folder);

    const std::string& Host() const { return Host_; }
    int Pop3Port() const { return Pop3Port_; }
    int Pop3sPort() const { return Pop3sPort_; }
    int SmtpPort() const { return SmtpPort_; }
    // The server certificate, to be trusted by the client (SSL_CERT_FILE).
    const std::string& CertFile() const { return CertFile_; }
    const std::vector<std::string>& Users() const { return Users_; }
    // Throw std::out_of_range for a user the sandbox does not have.
    std::string Password(const std::string& user) const;
    std::string Maildir(const std::string& user) const;

    // Puts one raw message into the user's new/ folder, CR LF turned into LF as maildirs
    // hold it; messages are numbered by the server in delivery order. Returns the file's
    // name.
    std::string Deliver(const std::string& user, const std::string& rawMessage);
    // Removes every message of the user (the server's UID list stays, so UIDs keep growing).
    void Clear(const std::string& user) const;
    // The raw text of every message the user has, read or not, in delivery order.
    std::vector<std::string> Messages(const std::string& user) const;
    std::size_t MessageCount(const std::string& user) const;
    // Any value of sandbox.env; empty when absent.
    std::string Value(const std::string& key) const;

private:
    std::map<std::string, std::string> Values_;
    std::string Host_, CertFile_;
    int Pop3Port_ = 0, Pop3sPort_ = 0, SmtpPort_ = 0;
    std::vector<std::string> Users_;
    unsigned MailUid_ = 65534, MailGid_ = 65534;
    unsigned Sequence_ = 0;
};

} // namespace qm::test
