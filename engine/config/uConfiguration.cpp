// The configuration layer's state: the built-in POP3 with its transcript, and account
// numbers.
#include "config/uConfiguration.h"

#include "core/uPluginPOP3.h"
#include "core/uSmtp.h"
#include "core/uTranscript.h"

namespace qm {

TConfiguration::TConfiguration(THost& host, TClock& clock, TFolders folders)
    : TEnvironment(host, clock, std::move(folders)),
      BuiltInPOP3_(std::make_unique<TPluginPOP3>(TPumpEvents(), [this, &host] {
          return MakeTranscriptTransport(MakeSocketTransport([&host] { host.ProcessEvents(); }),
                                         [this] { return Transcript(); });
      })) {
    ProtocolTable.push_back({"POP3", 110, BuiltInPOP3_.get()});
}

TConfiguration::~TConfiguration() {
    try {
        if (BuiltInPOP3_ && BuiltInPOP3_->Connected()) BuiltInPOP3_->Disconnect();
    } catch (const std::exception&) {
        // Nothing is left to tell: the run is ending.
    }
}

int TConfiguration::NumberOf(const TAccountItem& account) const {
    const auto position = Accounts.PositionOf(account.Id);
    return position ? static_cast<int>(*position) + 1 : 0;
}

std::shared_ptr<TTranscript> TConfiguration::Transcript() {
    const std::string path = !TranscriptFile.empty() ? TranscriptFile
                             : Options.Transcript    ? Folders.DataFolder + "Transcript.log"
                                                     : std::string();
    if (path.empty() && !TranscriptEcho) return nullptr;
    if (!Transcript_ || Transcript_->Path() != path)
        Transcript_ = std::make_shared<TTranscript>(path, kMaxTranscriptBytes, TranscriptEcho);
    return Transcript_;
}

} // namespace qm
