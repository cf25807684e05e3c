// The mail sandbox fixture itself: a delivered message lands in the maildir, and the POP3
// server answers on its port.
#include "support/TSandbox.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace qm::test {
namespace {

// Reads the first line a server sends on 127.0.0.1:port; empty when none comes.
std::string Greeting(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string line;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        char c;
        while (line.size() < 512 && ::read(fd, &c, 1) == 1 && c != '\n')
            line += c;
    }
    ::close(fd);
    return line;
}

TEST(MailSandbox, DeliversIntoTheMaildirAndServesPop3) {
    if (!TSandbox::Available()) GTEST_SKIP() << "no mail sandbox (QM_SANDBOX)";
    TSandbox sandbox;
    EXPECT_EQ(sandbox.Host(), "localhost");
    sandbox.Clear("ann");

    sandbox.Deliver("ann", "From: bob@localhost\r\nSubject: first\r\n\r\nHello.\r\n");
    sandbox.Deliver("ann", "From: carol@localhost\nSubject: second\n\nHi.\n");
    auto messages = sandbox.Messages("ann");
    ASSERT_EQ(sandbox.MessageCount("ann"), 2u);
    ASSERT_EQ(messages.size(), 2u);
    // In delivery order, stored with LF line ends as maildirs hold them.
    EXPECT_EQ(messages[0], "From: bob@localhost\nSubject: first\n\nHello.\n");
    EXPECT_EQ(messages[1], "From: carol@localhost\nSubject: second\n\nHi.\n");
    EXPECT_EQ(sandbox.MessageCount("bob"), 0u);

    EXPECT_EQ(Greeting(sandbox.Pop3Port()).substr(0, 3), "+OK");

    sandbox.Clear("ann");
    EXPECT_EQ(sandbox.MessageCount("ann"), 0u);
    EXPECT_THROW(sandbox.Password("nobody"), std::out_of_range);
}

} // namespace
} // namespace qm::test
