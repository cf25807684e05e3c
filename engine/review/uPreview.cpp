// The preview's download over the account's protocol object, the reading of junk files, and
// the deletion of a previewed message.
#include "review/uPreview.h"

#include "config/uProfileState.h"

#include "checking/uCheckCycle.h"
#include "config/uConnection.h"
#include "core/uErrors.h"
#include "core/uPluginPOP3.h"
#include "core/uPop3Client.h"
#include "filtering/uJunkStore.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace qm {
namespace {

const char* const kUnableToRetrieve = "Unable to Retrieve message.";
const char* const kJunkMissing = "Cannot preview this e-mail. It may have been deleted.";
const char* const kJunkUnreadable = "Cannot preview this e-mail.";

EPreviewFailed RetrieveFailure(const std::string& why) {
    return EPreviewFailed(std::string(kUnableToRetrieve) + "\r\n\r\n" + why);
}

std::string MegaBytes(size_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

// While it lives: the account's protocol object reports progress to the preview and bounds
// one answer by the preview's limit; both are put back afterwards.
class TPreviewHooks {
public:
    TPreviewHooks(TEngine& engine, TMailProtocol& plugin, const TPreviewProgress& progress,
                  const int64_t& size, size_t maxBytes)
        : Plugin_(plugin), Pop3_(dynamic_cast<TPluginPOP3*>(&plugin)) {
        // Room for the dot-stuffing and line ends the server's size leaves out.
        if (Pop3_) Pop3_->SetMaxAnswerBytes(maxBytes + maxBytes / 16 + 4096);
        Plugin_.SetOnWork([&engine, &plugin, &progress, &size](int64_t bytes) {
            if (engine.Env.Run.StopRequested()) {
                // Abandon the transfer: the read in progress fails and becomes the Stop.
                plugin.SetOnWork(nullptr);
                plugin.Disconnect();
                return;
            }
            if (progress) progress(bytes, size);
        });
    }
    ~TPreviewHooks() {
        Plugin_.SetOnWork(nullptr);
        if (Pop3_) Pop3_->SetMaxAnswerBytes(TPop3Client::kDefaultMaxAnswerBytes);
    }
    TPreviewHooks(const TPreviewHooks&) = delete;
    TPreviewHooks& operator=(const TPreviewHooks&) = delete;

private:
    TMailProtocol& Plugin_;
    TPluginPOP3* Pop3_;
};

void DisconnectQuietly(TMailProtocol& plugin) {
    try {
        if (plugin.Connected()) plugin.Disconnect();
    } catch (const std::exception&) {
        // The preview has its text or its error already; a failing QUIT changes neither.
    }
}

} // namespace

void RefusePreview(const TEnvironment& env) {
    env.Run.RefuseWhileRunning("preview a message");
    if (env.Run.Running(TActivity::Previewing))
        throw EBusy("Cannot preview a message while another one is being downloaded. Try again "
                    "when that download has ended.");
}

TPreviewDownload FetchServerMessage(TEngine& engine, TAccountId id, int32_t msgNum,
                                    const TPreviewProgress& progress, size_t maxBytes) {
    engine.Config.Account(id); // refuses an unknown account
    RefusePreview(engine.Env);
    const auto previewing = engine.Env.Run.Enter(TActivity::Previewing);
    return FetchInPreviewRun(engine, id, msgNum, progress, maxBytes);
}

TPreviewDownload FetchInPreviewRun(TEngine& engine, TAccountId id, int32_t msgNum,
                                   const TPreviewProgress& progress, size_t maxBytes) {
    const auto holder = engine.Config.HoldAccount(id);
    TAccountItem& account = *holder;
    if (!account.Plugin) throw EPluginError("No protocol defined for account " + account.Name);
    TMailProtocol& plugin = *account.Plugin;
    // The download shares the server with the checks and deletions of other processes.
    TProfileLock::THold profile;
    try {
        profile = HoldProfile(engine.Config);
    } catch (const EProfileWaitStopped&) {
        throw EUserAborted();
    }

    TPreviewDownload download;
    int64_t size = -1;
    // The protocol object is the check cycle's too: end any conversation left open.
    DisconnectQuietly(plugin);
    // A failed connection is passed on as it is: no preview was started.
    try {
        ConnectAccount(engine.Config, account);
    } catch (const ENetworkError&) {
        if (engine.Env.Run.StopRequested()) throw EUserAborted();
        throw;
    }
    try {
        size = plugin.RetrieveMsgSize(msgNum);
        download.ServerSize = size;
        if (size > 0 && static_cast<uint64_t>(size) > maxBytes)
            throw RetrieveFailure("The message is " + MegaBytes(static_cast<size_t>(size)) +
                                  ", more than the " + MegaBytes(maxBytes) +
                                  " a preview downloads.");
        if (engine.Env.Run.StopRequested()) throw EUserAborted();
        if (progress) progress(0, size);
        // Progress and the bound are the message's alone, not the login's or the size's.
        TPreviewHooks hooks(engine, plugin, progress, size, maxBytes);
        const int32_t topLines = engine.Config.Options.TopLines;
        download.HeadersOnly = topLines >= 1;
        TRetrieved fetched = download.HeadersOnly ? plugin.RetrieveTop(msgNum, topLines)
                                                  : plugin.RetrieveRaw(msgNum);
        if (engine.Env.Run.StopRequested()) throw EUserAborted();
        // The server's own reason ("-ERR message locked") reaches the user.
        if (!fetched.Given)
            throw RetrieveFailure(fetched.Refusal.empty()
                                      ? "The server did not give the message."
                                      : "The server did not give the message: " + fetched.Refusal);
        download.RawText = std::move(fetched.Text);
    } catch (const EPreviewFailed&) {
        DisconnectQuietly(plugin);
        throw;
    } catch (const ENetworkError& error) {
        DisconnectQuietly(plugin);
        if (engine.Env.Run.StopRequested()) throw EUserAborted();
        throw RetrieveFailure(error.what());
    } catch (...) {
        DisconnectQuietly(plugin);
        throw;
    }
    DisconnectQuietly(plugin);
    return download;
}

std::string PreviewDeleteUID(const TConfiguration& config, TAccountId id, int32_t msgNum) {
    const TAccountItem* account = config.Accounts.Find(id);
    if (!config.Options.SafeDelete || !account) return {};
    for (const TMailItem& item : account->Mail) {
        if (item.MsgNum != msgNum) continue;
        if (item.UID.empty() || item.UID.starts_with("Error")) return {};
        return item.UID;
    }
    return {};
}

TPreviewDeletion DeletePreviewedMessage(TEngine& engine, TAccountId id, const std::string& uid,
                                        const std::function<void()>& deleted) {
    THost& host = engine.Env.Host;
    if (engine.Config.Options.DeleteConfirm && !host.AskYesNo("Delete Message from Server?"))
        return TPreviewDeletion::NotDeleted;
    const TAccountItem* account = engine.Config.Accounts.Find(id); // it may have gone meanwhile
    if (!account) return TPreviewDeletion::Gone;
    int32_t msgNum = -1;
    for (const TMailItem& item : std::as_const(account->Mail))
        if (item.UID == uid && item.MsgNum >= 0) {
            msgNum = item.MsgNum;
            break;
        }
    if (msgNum < 0) return TPreviewDeletion::Gone;
    if (!DeleteOneMessage(engine, id, msgNum, uid)) return TPreviewDeletion::NotDeleted;
    deleted();
    const int n = engine.Config.NumberOf(id);
    host.ShowAccountState(n, TAccountState::Checking);
    if (CheckAccount(engine, id, false).Failed())
        host.ClearVisibleList();
    else if (host.ShownAccount() == n)
        host.RefreshList(n);
    else
        host.ShowAccountState(n, TAccountState::Normal);
    return TPreviewDeletion::Deleted;
}

void StopPreview(TConfiguration& config) {
    if (!config.Env.Run.Running(TActivity::Previewing)) return;
    config.Env.Run.RequestStop();
    // The wait in progress ends now rather than at the next progress report.
    for (TAccountItem& account : config.Accounts)
        if (account.Plugin && account.Plugin->Connected()) account.Plugin->Disconnect();
}

std::string ReadJunkMessage(const TFilterData& filter, const std::string& fileName,
                            size_t maxBytes) {
    // A name from the junk index names a file of the junk folder and nothing outside it.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." ||
        fileName == "..")
        throw EPreviewFailed(kJunkMissing);
    return ReadMessageFile(JunkFolder(filter) + fileName, maxBytes);
}

std::string ReadMessageFile(const std::string& path, size_t maxBytes) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw EPreviewFailed(kJunkMissing);
    if (!std::filesystem::is_regular_file(status)) throw EPreviewFailed(kJunkUnreadable);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EPreviewFailed(kJunkUnreadable);
    std::string text;
    const auto size = std::filesystem::file_size(path, error);
    if (error) throw EPreviewFailed(kJunkUnreadable);
    if (size > maxBytes)
        throw EPreviewFailed(std::string(kJunkUnreadable) + "\r\n\r\nThe message is larger than " +
                             MegaBytes(maxBytes) + ".");
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || static_cast<uint64_t>(in.gcount()) != size)
        throw EPreviewFailed(kJunkUnreadable);
    return text;
}

} // namespace qm
