// The composition root, the protocol table and the two helpers every server conversation
// uses: binding an account to its protocol object and connecting it.
#include "core/uGlobal.h"

#include "core/uDateTime.h"
#include "core/uErrors.h"
#include "core/uHelpers.h"
#include "core/uPluginPOP3.h"
#include "core/uSmtp.h"
#include "core/uTranscript.h"

#include <algorithm>
#include <random>

namespace qm {

double TSystemClock::Now() const {
    // The local time, as a day count.
    return NowLocalDays();
}

TEngine::TEngine(THost& host, TClock& clock, TFolders folders)
    : Host(host), Clock(clock), Folders(std::move(folders)),
      BuiltInPOP3_(std::make_unique<TPluginPOP3>(TPumpEvents(), [this, &host] {
          // The factory builds a fresh transport for each connection. A socket keeps the host's
          // events flowing while it waits, and it is wrapped by a transport that asks Transcript()
          // at that moment.
          return MakeTranscriptTransport(MakeSocketTransport([&host] { host.ProcessEvents(); }),
                                         [this] { return Transcript(); });
      })) {
    // BindProtocol falls back to entry 0, so the built-in POP3 has to be pushed first.
    ProtocolTable.push_back({"POP3", 110, BuiltInPOP3_.get()});
}

std::shared_ptr<TTranscript> TEngine::Transcript() {
    // A transcript file chosen by the command-line program wins over the option. With neither set,
    // nothing is written.
    const std::string path = !TranscriptFile.empty() ? TranscriptFile
                             : Options.Transcript    ? Folders.DataFolder + "Transcript.log"
                                                     : std::string();
    if (path.empty()) return nullptr;
    // The same transcript object is reused while its path stays the same, and it is replaced when
    // the path changes.
    if (!Transcript_ || Transcript_->Path() != path)
        Transcript_ = std::make_shared<TTranscript>(path);
    return Transcript_;
}

TEngine::~TEngine() {
    try {
        // A destructor must not throw, so a failing disconnect is swallowed.
        if (BuiltInPOP3_ && BuiltInPOP3_->Connected()) BuiltInPOP3_->Disconnect();
    } catch (const std::exception&) {
        // Nothing is left to tell: the run is ending.
    }
}

void BindProtocol(TEngine& engine, int n) {
    TAccountItem& account = engine.Account(n);
    TPluginProtocol* plugin = engine.ProtocolTable.front().Plugin;
    for (const TProtocol& entry : engine.ProtocolTable) {
        // The comparison is exact, letter case included. When no entry matches, the account keeps
        // entry 0.
        if (entry.Name == account.Protocol) {
            plugin = entry.Plugin;
            break;
        }
    }
    account.Plugin = plugin;
    // Progress is shown only by the message preview; the check cycle needs no callback.
    plugin->SetOnWork(nullptr);
}

void ConnectAccount(TEngine& engine, int n) {
    TAccountItem& account = engine.Account(n);
    // Only the built-in POP3 takes the security and pipelining settings; other plug-ins get only
    // the Connect arguments.
    if (auto* pop3 = dynamic_cast<TPluginPOP3*>(account.Plugin)) {
        pop3->SetSecurity(account.Security, account.CertPin);
        pop3->SetPipelining(engine.Options.Pipelining != 0);
    }
    // TimeOut is in seconds and Connect takes milliseconds: 120 gives 120000.
    account.Plugin->Connect(account.Server, account.Port, account.Protocol, account.Login,
                            account.Password, engine.Options.TimeOut * 1000);
    ThrowIfPluginFailed(*account.Plugin, TPluginStep::Login);
}

std::string FetchUID(TEngine& engine, int n, int32_t msgNum) {
    TAccountItem& account = engine.Account(n);
    if (account.UIDLSupported) {
        try {
            TProtocolText text(*account.Plugin);
            // A refused UIDL marks the account, so later messages skip the request and go straight
            // to the placeholder.
            if (account.Plugin->UIDL(text.Ref(), msgNum)) {
                std::string all = text.Str();
                if (!all.empty()) {
                    std::string firstLine = SplitBefore(all, "\r\n");
                    // The identifier comes from the first line of the reply, split at a space. An
                    // empty reply falls through to the placeholder.
                    return SplitAfter(firstLine, " ");
                }
            } else {
                account.UIDLSupported = false;
            }
        } catch (const ENetworkError&) {
            // A failed request leaves UIDLSupported as it was; the placeholder follows.
        }
    }
    // The generator is seeded once and shared by all calls.
    static std::mt19937 random{std::random_device{}()};
    return "Error" + std::to_string(std::uniform_int_distribution<int>(0, 9999)(random));
}

bool IsUidPlaceholder(const std::string& uid) {
    // Accepts "Error" followed by one to four digits, the range FetchUID produces: "Error42"
    // matches, but "Error" and "Error12345" do not.
    if (uid.size() < 6 || uid.size() > 9 || uid.compare(0, 5, "Error") != 0) return false;
    return std::all_of(uid.begin() + 5, uid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace qm
