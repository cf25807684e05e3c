// The built-in POP3 protocol object: the protocol interface's operations mapped onto
// POP3 commands through one client session.
#pragma once

#include "core/uMailProtocol.h"
#include "core/uTransport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class TPop3Client;
struct TPop3Reply;

class TPluginPOP3 : public TMailProtocol {
public:
    using TTransportFactory = std::function<std::unique_ptr<TTransport>()>;

    // The factory makes the transport on first use; by default a socket transport that
    // calls pump between the slices of every wait.
    explicit TPluginPOP3(TPumpEvents pump = {}, TTransportFactory transportFactory = {});
    ~TPluginPOP3() override;
    TPluginPOP3(const TPluginPOP3&) = delete;
    TPluginPOP3& operator=(const TPluginPOP3&) = delete;

    std::string Protocols() override;
    void Connect(const std::string& server, int32_t port, const std::string& protocol,
                 const std::string& login, const std::string& password, int32_t timeOutMs) override;
    void Disconnect() override;
    bool Connected() override;
    int32_t CheckMessages() override;
    // A refused TOP (and RETR in its place) throws: the header must be given.
    TRetrieved RetrieveHeader(int32_t msgNum) override;
    TRetrieved RetrieveRaw(int32_t msgNum) override;
    TRetrieved RetrieveTop(int32_t msgNum, int32_t lines) override;
    int32_t RetrieveMsgSize(int32_t msgNum) override;
    TRetrieved UIDL(int32_t msgNum) override;
    void Delete(int32_t msgNum) override;
    bool PipelinesDeletions() override;
    size_t DeleteMany(const std::vector<int32_t>& msgNums,
                      const std::function<bool()>& stopped) override;
    void SetOnWork(TProgressCallback callback) override;
    void PlanAhead(std::vector<std::string> commands) override;

    // Settings for the next Connect: 0 no TLS, 1 STARTTLS when offered, 2 STARTTLS
    // required, 3 TLS from the first byte; certPin is the SHA-256 fingerprint of a
    // certificate to accept even when it cannot be verified.
    void SetSecurity(int security, std::string certPin);
    void SetPipelining(bool enabled);
    // Bound on the size of one multi-line answer.
    void SetMaxAnswerBytes(size_t bytes);

    const std::string& Greeting() const;
    bool ServerOffersPipelining() const;
    bool ServerOffersUIDL() const;
    std::vector<std::string> Capabilities() const;
    bool IsTls() const;
    // The server certificate's SHA-256 fingerprint, empty without TLS.
    std::string PeerFingerprint() const;
    // The mailbox's size in octets from the last CheckMessages; -1 when the server did not say.
    int64_t MailboxOctets() const { return MailboxOctets_; }

private:
    // TOP n lines, or RETR n once the server has refused TOP (whole is then true).
    TPop3Reply TopOrRetr(int32_t msgNum, int32_t lines, bool& whole);
    static void CutToTop(std::string& text, int32_t lines);

    std::unique_ptr<TPop3Client> Client_;
    bool TopRefused_ = false; // the server lacks TOP: RETR for the rest of the session
    TProgressCallback OnWork_;
    int Security_ = 2;
    std::string CertPin_;
    int64_t MailboxOctets_ = -1;
};

} // namespace qm
