// The parsed form of the message being retrieved: the header parser fills it, the
// filtering and the challenge read it.
#pragma once

#include <string>
#include <vector>

namespace qm {

struct TAddress {
    std::string Name;         // display name, decoded
    std::string Address;      // the address alone
    std::string Text() const; // bare address, or name (quoted when needed) and <address>
};

struct TCurrentMessage {
    std::vector<std::string> Headers; // one line per header line, continuation lines apart
    std::vector<std::string> Body;
    std::string ContentType;
    std::string Subject;
    std::string RawSubject;
    TAddress From;
    std::string RawFrom;
    std::string MsgId; // raw Message-Id value
    std::vector<TAddress> Recipients;
    std::vector<TAddress> CCList;
    std::vector<TAddress> ReplyTo;
    double Date = 0; // local day count; 0 when missing or unreadable
    std::string RawDate;
    int Priority = 2;

    void Clear() { *this = TCurrentMessage(); }
    std::string HeaderText() const; // the header lines joined with CR LF
    std::string BodyText() const;
};

} // namespace qm
