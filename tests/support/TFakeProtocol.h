// An in-memory protocol object with a mailbox, for testing the check cycle without a
// server: it records every operation and can be told to fail.
#pragma once

#include "core/uErrors.h"
#include "core/uMailProtocol.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qm::test {

class TFakeProtocol : public TMailProtocol {
public:
    struct TMessage {
        std::string Uid;
        std::string Text; // header lines, blank line, body; CR LF line ends
    };
    std::vector<TMessage> Mailbox;
    std::vector<std::string> Calls; // "CONNECT", "LIST 1", "TOP 1 0", "RETR 1", ...
    bool IsConnected = false;
    bool RefuseUIDL = false;
    bool FailRetr = false;     // RETR answered negatively
    std::string RetrRefusal;   // the server's reason when it does so
    std::string DeleteRefusal; // non-empty: DELE answered negatively with this reason
    bool ReportSize = true;
    std::string ConnectError; // non-empty: Connect throws ENetworkError
    std::string UIDLListing;  // non-empty: returned instead of the real listing
    // Non-empty: the server does not confirm this session's deletions; Disconnect throws
    // ENetworkError with this text and the messages stay.
    std::string QuitError;
    std::function<void(const std::string& call)> OnCall; // e.g. press Stop mid-check

    std::string Protocols() override { return "Fake:110"; }

    void Connect(const std::string&, int32_t, const std::string&, const std::string&,
                 const std::string&, int32_t) override {
        Record("CONNECT");
        if (!ConnectError.empty()) throw ENetworkError(ConnectError);
        IsConnected = true;
    }
    // As in POP3, messages marked by DELE leave the mailbox only when the session ends.
    void Disconnect() override {
        Calls.push_back("QUIT");
        if (IsConnected && !MarkedForDeletion.empty() && !QuitError.empty()) {
            MarkedForDeletion.clear();
            IsConnected = false;
            throw ENetworkError("the server did not confirm the deletions: " + QuitError,
                                QuitError);
        }
        if (IsConnected && !MarkedForDeletion.empty()) {
            for (auto it = MarkedForDeletion.rbegin(); it != MarkedForDeletion.rend(); ++it)
                Mailbox.erase(Mailbox.begin() + (*it - 1));
        }
        MarkedForDeletion.clear();
        IsConnected = false;
    }
    bool Connected() override { return IsConnected; }
    int32_t CheckMessages() override {
        Record("STAT");
        return static_cast<int32_t>(Mailbox.size());
    }
    TRetrieved RetrieveHeader(int32_t msgNum) override {
        Record("TOP " + std::to_string(msgNum) + " 0");
        const std::string& all = Message(msgNum).Text;
        return {true, all.substr(0, all.find("\r\n\r\n") + 2), {}};
    }
    TRetrieved RetrieveRaw(int32_t msgNum) override {
        Record("RETR " + std::to_string(msgNum));
        if (FailRetr) return {false, {}, RetrRefusal};
        return {true, Message(msgNum).Text, {}};
    }
    TRetrieved RetrieveTop(int32_t msgNum, int32_t lines) override {
        Record("TOP " + std::to_string(msgNum) + " " + std::to_string(lines));
        const std::string& all = Message(msgNum).Text;
        size_t end = all.find("\r\n\r\n");
        end = end == std::string::npos ? all.size() : end + 4;
        for (int32_t i = 0; i < lines && end < all.size(); ++i) {
            size_t next = all.find("\r\n", end);
            end = next == std::string::npos ? all.size() : next + 2;
        }
        return {true, all.substr(0, end), {}};
    }
    int32_t RetrieveMsgSize(int32_t msgNum) override {
        Record("LIST " + std::to_string(msgNum));
        return ReportSize ? static_cast<int32_t>(Message(msgNum).Text.size()) : -1;
    }
    TRetrieved UIDL(int32_t msgNum) override {
        Record(msgNum == -1 ? "UIDL" : "UIDL " + std::to_string(msgNum));
        if (RefuseUIDL) return {};
        if (msgNum == -1) {
            std::string listing = UIDLListing;
            if (listing.empty())
                for (size_t i = 0; i < Mailbox.size(); ++i)
                    listing += std::to_string(i + 1) + " " + Mailbox[i].Uid + "\r\n";
            return {true, listing, {}};
        }
        return {true, std::to_string(msgNum) + " " + Message(msgNum).Uid + "\r\n", {}};
    }
    void SetOnWork(TProgressCallback) override {}
    void PlanAhead(std::vector<std::string> commands) override {
        if (!commands.empty()) Planned.insert(Planned.end(), commands.begin(), commands.end());
    }
    std::vector<std::string> Planned; // every command announced ahead

    void Delete(int32_t msgNum) override {
        Record("DELE " + std::to_string(msgNum));
        Message(msgNum);
        if (!DeleteRefusal.empty())
            throw EServerRefused("the server refused DELE: " + DeleteRefusal, DeleteRefusal);
        MarkedForDeletion.insert(msgNum);
    }
    std::set<int32_t> MarkedForDeletion; // numbers given to DELE in this session

    // A small message from sender with the subject, Message-ID <id@example.com>.
    static std::string MakeMessage(const std::string& sender, const std::string& subject,
                                   const std::string& id, const std::string& extra = {}) {
        return "From: " + sender + "\r\nTo: ann@example.com\r\nSubject: " + subject +
               "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + id +
               "@example.com>\r\n" + extra + "\r\nBody line 1\r\nBody line 2\r\n";
    }

private:
    void Record(const std::string& call) {
        Calls.push_back(call);
        if (OnCall) OnCall(call);
        if (call != "CONNECT" && !IsConnected) throw ENetworkError("Connection closed");
    }
    const TMessage& Message(int32_t msgNum) const {
        if (msgNum < 1 || static_cast<size_t>(msgNum) > Mailbox.size())
            throw ENetworkError("-ERR no such message");
        if (MarkedForDeletion.count(msgNum)) throw ENetworkError("-ERR message deleted");
        return Mailbox[static_cast<size_t>(msgNum - 1)];
    }
};

} // namespace qm::test
