// Message retrieval: the fetch choice, header parsing, the held item and its flags.
#include "checking/uRetrieval.h"

#include "checking/uCheckCycle.h"
#include "checking/uHeaderParser.h"
#include "config/uConnection.h"
#include "core/uDateTime.h"
#include "core/uErrors.h"
#include "core/uText.h"
#include "core/uUtf8.h"
#include "filtering/uFilter.h"

#include <cmath>

namespace qm {
namespace {

// Header asks for the header only, Top for the header and the first GetBodyLines body lines, Raw
// for the whole message.
enum class TFetch { Header, Raw, Top };

// Which fetch the options ask for, given the message size in kilobytes.
TFetch ChooseFetch(const TOptions& options, int32_t sizeKB) {
    // Example: GetBody on, GetBodySize 50. A 40 KB message is fetched whole; a 60 KB one gets Top
    // when GetBodyLines is above 0, else Header, since GetBodySize is not 0. With GetBodySize 0
    // and no line count every message is fetched whole.
    if (!options.GetBody) return TFetch::Header;
    if (options.GetBodySize > 0 && options.GetBodySize >= sizeKB) return TFetch::Raw;
    if (options.GetBodyLines > 0) return TFetch::Top;
    if (options.GetBodySize == 0) return TFetch::Raw;
    return TFetch::Header;
}

// Whether the account's viewed list holds the identifier, ASCII letters in either case.
bool ViewedBefore(TCheckRun& run, const std::string& msgID) {
    const std::vector<std::string>& ids = run.Account.ViewedMsgIDs;
    TCheckState& state = run.State;
    // The upper-cased set is rebuilt only when the vector's buffer address or size differs from
    // the one it was built from; otherwise each message reuses it.
    if (state.ViewedKeysFrom != std::pair{ids.data(), ids.size()}) {
        state.ViewedKeys.clear();
        for (const std::string& id : ids)
            state.ViewedKeys.insert(ToUpperAscii(id));
        state.ViewedKeysFrom = {ids.data(), ids.size()};
    }
    return state.ViewedKeys.contains(ToUpperAscii(msgID));
}

void TellFilterPlugins(const TCheckRun& run, const TMailItem& item) {
    const TCurrentMessage& message = run.Message;
    std::string header, body;
    // The header and body texts are built at most once per message, and only when some enabled
    // plug-in takes MessageBody.
    bool texts = false;
    for (const auto& plugin : run.Engine.Config.PluginList) {
        auto* notify = dynamic_cast<TPluginNotify*>(plugin.get());
        if (!notify || !notify->Enabled) continue;
        if (notify->MessageCheck)
            notify->MessageCheck(item.From.c_str(), item.To.c_str(), item.Subject.c_str(),
                                 message.Date, item.Viewed, item.New, item.Important, item.Spam);
        if (notify->MessageBody) {
            if (!texts) {
                header = message.HeaderText();
                body = message.BodyText();
                texts = true;
            }
            notify->MessageBody(header.c_str(), body.c_str());
        }
    }
}

} // namespace

std::vector<std::string> PlannedRetrievalCommands(const TOptions& options,
                                                  const TAccountItem& account,
                                                  const std::vector<int32_t>& msgNums) {
    std::vector<std::string> commands;
    // Here the fetch depends on each message's size, which is not known before LIST answers, so no
    // plan is given.
    if (options.GetBody && options.GetBodySize > 0) return commands;
    // Identifiers are fetched wherever the server gives them: the record of junked messages
    // and the next quick check rely on them, whatever Safe Delete says.
    bool withUID = account.UIDLSupported;
    commands.reserve(msgNums.size() * 3);
    for (int32_t msgNum : msgNums) {
        std::string number = std::to_string(msgNum);
        commands.push_back("LIST " + number);
        // A size of 0 gives the same choice as any size here: with GetBodySize at 0 or below, the
        // size test in ChooseFetch never holds.
        switch (ChooseFetch(options, 0)) {
        case TFetch::Header:
            commands.push_back("TOP " + number + " 0");
            break;
        case TFetch::Top:
            commands.push_back("TOP " + number + " " + std::to_string(options.GetBodyLines));
            break;
        case TFetch::Raw:
            commands.push_back("RETR " + number);
            break;
        }
        if (withUID) commands.push_back("UIDL " + number);
    }
    return commands;
}

TRetrieved FetchMessageText(const TOptions& options, TMailProtocol& plugin, int32_t msgNum,
                            int32_t& sizeKB) {
    const int32_t size = plugin.RetrieveMsgSize(msgNum);
    // Rounded up with a minimum of 1: 0 bytes gives 1 KB, 1024 bytes gives 2 KB, 2047 bytes gives
    // 2 KB.
    sizeKB = size / 1024 + 1;
    switch (ChooseFetch(options, sizeKB)) {
    case TFetch::Header:
        return plugin.RetrieveHeader(msgNum);
    case TFetch::Raw:
        return plugin.RetrieveRaw(msgNum);
    case TFetch::Top:
        break;
    }
    return plugin.RetrieveTop(msgNum, options.GetBodyLines);
}

std::string ReadMessage(const TOptions& options, TMailProtocol& plugin, int32_t msgNum,
                        TCurrentMessage& message, int32_t& sizeKB) {
    TRetrieved fetched = FetchMessageText(options, plugin, msgNum, sizeKB);
    // With IgnoreRetrieveErrors a refused fetch goes on, and its text, possibly empty, is split
    // and parsed as any other.
    if (!fetched.Given && !options.IgnoreRetrieveErrors)
        return "Unable to Retrieve Message" +
               (fetched.Refusal.empty() ? std::string() : ": " + fetched.Refusal);
    auto [headers, body] = SplitMessageText(fetched.Text, options.GetBody);
    fetched = TRetrieved(); // freed before the parsing
    message.Headers = std::move(headers);
    message.Body = std::move(body);
    try {
        ParseHeaders(message);
    } catch (const std::exception& error) {
        // Under IgnoreRetrieveErrors the sender name and subject fall back to the raw header
        // values, so the list still shows something.
        if (!options.IgnoreRetrieveErrors) return error.what();
        message.From.Name = message.RawFrom;
        message.Subject = message.RawSubject;
    }
    return {};
}

bool RetrieveMessage(TCheckRun& run, int32_t msgNum) {
    TFilterData& engine = run.Engine;
    TAccountItem& account = run.Account;
    const TOptions& options = engine.Config.Options;
    TCurrentMessage& message = run.Message;
    // Cleared first, so nothing from the previous message reaches this one, even when the
    // retrieval stops early.
    message.Clear();

    if (engine.Env.Run.StopRequested()) {
        account.Status = "User Aborted." + engine.Config.StatusSeparator + StatusTime(engine.Env);
        account.HasError = true;
        engine.Env.Host.RefreshAccountTab(run.Number());
        return false;
    }

    int32_t sizeKB = 0;
    if (std::string error = ReadMessage(options, *account.Plugin, msgNum, message, sizeKB);
        !error.empty()) {
        ReportAccountError(run, "Retrieve Error:", error, false);
        return false;
    }

    // The day count of the date is prefixed to the Message-ID; this combined form is what the
    // viewed list and the last identifiers hold.
    std::string msgID = FormatDayCount(message.Date) + message.MsgId;

    TMailItem& item = account.Mail.Add();
    item.MsgNum = msgNum;
    // The texts shown are cut to a display size; the filtering reads the message whole.
    item.From = CutWithEllipsis(message.From.Name.empty() ? message.From.Text() : message.From.Name,
                                kMaxDisplayField);
    item.FromAddress = message.From.Address;
    if (!message.ReplyTo.empty()) item.ReplyTo = message.ReplyTo.front().Address;
    // Joining stops once the text passes the display size, so a huge recipient list is not joined
    // in full before it is cut.
    for (const TAddress& recipient : message.Recipients) {
        if (!item.To.empty()) item.To += ", ";
        item.To += recipient.Text();
        if (item.To.size() > kMaxDisplayField) break;
    }
    item.To = CutWithEllipsis(item.To, kMaxDisplayField);
    item.Subject = CutWithEllipsis(message.Subject, kMaxDisplayField);
    // Only a date with a whole-day part is formatted; one that parsed to 0 days shows the first 16
    // characters of the raw Date text.
    item.Date = std::trunc(message.Date) != 0 ? FormatDateTime(message.Date)
                                              : CutUtf8Characters(message.RawDate, 16);
    item.Size = sizeKB;
    item.Priority = static_cast<uint8_t>(message.Priority);
    std::string contentType = ToLowerAscii(message.ContentType);
    // Only these two content types mark an attachment; a message with another top-level type is
    // shown without one.
    item.Attachment = contentType.find("multipart/mixed") != std::string::npos ||
                      contentType.find("multipart/related") != std::string::npos;
    item.MsgID = msgID;
    item.UID = FetchUID(account, msgNum).value_or(UidPlaceholder());
    item.Viewed = ViewedBefore(run, msgID);
    // New only when neither viewed before nor held at the last check, which LoadLastCheck may have
    // filled from a file.
    item.New = !item.Viewed && !account.LastMsgIDs.contains(msgID);
    // Both start false; the filtering may set them.
    item.Important = false;
    item.Spam = false;

    // The item reference above is not used after this call, since an append to Mail may invalidate
    // it.
    FilterMessage(run, msgNum);
    // The filtering may have appended to Mail; find the item again by its number.
    if (const TMailItem* filed = account.Mail.FindByMsgNum(msgNum)) TellFilterPlugins(run, *filed);
    return true;
}

} // namespace qm
