// The configuration layer's state: the built-in POP3 with its transcript, and the accounts
// by identity and by number.
#include "config/uConfiguration.h"

#include "core/uPluginPOP3.h"
#include "core/uSmtp.h"
#include "core/uTranscript.h"

#include <stdexcept>
#include <string>

namespace qm {

// The POP3 plug-in gets a maker for its transport: a socket transport that lets the host process
// events while it waits, wrapped in one that asks Transcript() for the current transcript. The
// lambdas capture this and env, so they refer to this configuration and its environment.
TConfiguration::TConfiguration(TEnvironment& env)
    : Env(env), BuiltInPOP3_(std::make_unique<TPluginPOP3>(TPumpEvents(), [this, &env] {
          return MakeTranscriptTransport(MakeSocketTransport([&env] { env.Host.ProcessEvents(); }),
                                         [this] { return Transcript(); });
      })) {
    // Pushed here, so entry 0 of the protocol table is the built-in POP3, which BindProtocol falls
    // back to.
    ProtocolTable.push_back({"POP3", 110, BuiltInPOP3_.get()});
}

TConfiguration::~TConfiguration() {
    // No exception may leave a destructor, so a failing disconnect is caught and dropped.
    try {
        if (BuiltInPOP3_ && BuiltInPOP3_->Connected()) BuiltInPOP3_->Disconnect();
    } catch (const std::exception&) {
        // Nothing is left to tell: the run is ending.
    }
}

namespace {

[[noreturn]] void NoSuchAccount(TAccountId id) {
    throw std::out_of_range("no account with identity " +
                            std::to_string(static_cast<uint64_t>(id)) +
                            ": it was deleted or never existed");
}

} // namespace

// Find gives a pointer or null. On null, NoSuchAccount throws and never returns, so no return is
// needed after it.
TAccountItem& TConfiguration::Account(TAccountId id) {
    if (TAccountItem* account = Accounts.Find(id)) return *account;
    NoSuchAccount(id);
}

const TAccountItem& TConfiguration::Account(TAccountId id) const {
    if (const TAccountItem* account = Accounts.Find(id)) return *account;
    NoSuchAccount(id);
}

std::shared_ptr<TAccountItem> TConfiguration::HoldAccount(TAccountId id) const {
    // PositionOf gives an optional 0-based position; the hold is taken at that position.
    if (const auto position = Accounts.PositionOf(id)) return Accounts.Hold(*position);
    NoSuchAccount(id);
}

TAccountId TConfiguration::IdAt(int number) const {
    const TAccountId id = FindIdAt(number);
    if (id == kNoAccount) throw std::out_of_range("no account number " + std::to_string(number));
    return id;
}

// Numbers count from 1, so number 1 is Items(0). Zero, negatives and numbers past the count give
// kNoAccount rather than an exception.
TAccountId TConfiguration::FindIdAt(int number) const {
    if (number < 1 || number > AccountCount()) return kNoAccount;
    return Accounts.Items(static_cast<size_t>(number - 1)).Id;
}

int TConfiguration::NumberOf(TAccountId id) const {
    const auto position = Accounts.PositionOf(id);
    // Position 2 is shown as number 3; an id not held gives 0.
    return position ? static_cast<int>(*position) + 1 : 0;
}

std::shared_ptr<TTranscript> TConfiguration::Transcript() {
    // The command-line file takes precedence over the option. With neither set, the path is empty.
    const std::string path = !TranscriptFile.empty() ? TranscriptFile
                             : Options.Transcript    ? Env.Folders.DataFolder + "Transcript.log"
                                                     : std::string();
    // With no file and no echo there is nothing to write to, so the connection gets no transcript.
    if (path.empty() && !TranscriptEcho) return nullptr;
    // The same transcript object is shared while its path stays the same. A changed path, such as
    // the option switched on or off, makes a new one.
    if (!Transcript_ || Transcript_->Path() != path)
        Transcript_ = std::make_shared<TTranscript>(path, kMaxTranscriptBytes, TranscriptEcho);
    return Transcript_;
}

} // namespace qm
