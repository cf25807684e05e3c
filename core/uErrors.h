// The two kinds of error the check cycle tells apart: network-kind failures (connection,
// time-out, closed connection, negative server answer, TLS) and everything else.
#pragma once

#include <stdexcept>
#include <string>

namespace qm {

// A failure of the conversation with a server. ServerReply keeps the server's own "-ERR"
// text (empty when the failure is ours: time-out, closed connection, TLS).
class ENetworkError : public std::runtime_error {
public:
    explicit ENetworkError(const std::string& message, std::string serverReply = {})
        : std::runtime_error(message), ServerReply(std::move(serverReply)) {}
    std::string ServerReply;
};

// A protocol object that cannot do what it was asked (for example a plug-in without a
// Connect entry point). Not of the network kind: the check cycle passes it on.
class EPluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace qm
