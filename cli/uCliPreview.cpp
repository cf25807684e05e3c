// The preview and save-part commands: a message of the server or of the junk folder decoded
// as the preview window shows it, and one decoded part written to a file.
#include "uCliCommands.h"
#include "uCliExit.h"
#include "uCliText.h"

#include "core/uFiles.h"
#include "review/uMessageContent.h"
#include "review/uPartSafety.h"
#include "review/uPreview.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <vector>

namespace qm::cli {
namespace {

// Reads the account number and the message number, which must lie between 1 and 1073741824, and
// fetches that message from the server of the account with that identity.
TPreviewDownload Download(TEngine& engine, const std::vector<std::string>& args) {
    const int n = AccountArgument(engine.Config, args[0]);
    const int32_t msgNum = ParseNumber(args[1], "the message number", 1, 1 << 30);
    return FetchServerMessage(engine, engine.Config.IdAt(n), msgNum, {});
}

// Prints each header only when it is not empty, in a fixed order. Then it prints a blank line and
// the body, adding a final line end when the body lacks one.
void PrintText(const TMessageContent& content) {
    const std::pair<const char*, const std::string*> lines[] = {
        {"From", &content.From},
        {"To", &content.To},
        {"Cc", &content.Cc},
        {"Date", &content.Date},
        {"Subject", &content.Subject},
        {"X-Mailer", &content.XMailer},
        {"Reply to", &content.ReplyAddress}};
    for (const auto& [name, value] : lines)
        if (!value->empty()) std::cout << name << ": " << VisibleText(*value) << "\n";
    std::cout << "\n" << VisibleLines(content.BodyText);
    if (!content.BodyText.empty() && content.BodyText.back() != '\n') std::cout << "\n";
    // Parts are listed only when the message has them, numbered from 1 as save-part's INDEX counts
    // them. A part that MayOpenPart refuses is marked.
    if (!content.HasParts) return;
    std::cout << "\nParts:\n";
    for (size_t i = 0; i < content.Parts.size(); ++i) {
        const TMessagePart& part = content.Parts[i];
        std::cout << "  " << i + 1 << ". " << VisibleText(part.Name) << " ("
                  << VisibleText(part.ContentType) << ", " << part.Size << " bytes)"
                  << (MayOpenPart(part.Name, part.Head).MayOpen ? ""
                                                                : " refused: executable content")
                  << "\n";
    }
}

// Unlike the text form, the parts array is built from content.Parts whatever HasParts says. kind
// is the number of the part's kind, and opens is MayOpenPart's answer.
void PrintJson(const TMessageContent& content) {
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    for (const TMessagePart& part : content.Parts)
        parts.push_back({{"name", part.Name},
                         {"kind", static_cast<int>(part.Kind)},
                         {"contentType", part.ContentType},
                         {"size", part.Size},
                         {"opens", MayOpenPart(part.Name, part.Head).MayOpen}});
    // JSON escapes every control character itself; the keys keep the documented order.
    const nlohmann::ordered_json document = {{"from", content.From},
                                             {"to", content.To},
                                             {"cc", content.Cc},
                                             {"date", content.Date},
                                             {"subject", content.Subject},
                                             {"xMailer", content.XMailer},
                                             {"replyAddress", content.ReplyAddress},
                                             {"body", content.BodyText},
                                             {"parts", parts}};
    // error_handler_t::replace writes U+FFFD for bytes that are not valid UTF-8, instead of
    // letting dump throw.
    std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

} // namespace

// --json is taken out wherever it stands; exactly two arguments must remain, either N MSGNUM or
// --junk FILE.
int CommandPreview(TEngine& engine, const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--json")
            json = true;
        else
            rest.push_back(arg);
    }
    TMessageContent content;
    if (rest.size() == 2 && rest[0] == "--junk") {
        // A name from the junk listing, or the path of a stored message.
        const std::string& file = rest[1];
        // A slash makes it a path, which is checked and read from disk: "./a.eml" is a path, while
        // "a.eml" is a name looked up in the junk store.
        if (file.find('/') != std::string::npos) RequireInputFile(file);
        const std::string raw = file.find('/') == std::string::npos
                                    ? ReadJunkMessage(engine.Filter, file)
                                    : ReadMessageFile(file);
        content = DecodeMessage(raw);
    } else if (rest.size() == 2) {
        const TPreviewDownload download = Download(engine, rest);
        // HeadersOnly tells the decoder whether only the start of the message was fetched.
        content = DecodeMessage(download.RawText, download.HeadersOnly);
    } else {
        throw TUsageError("preview takes: N MSGNUM [--json], or --junk FILE [--json]");
    }
    if (json)
        PrintJson(content);
    else
        PrintText(content);
    return 0;
}

int CommandSavePart(TEngine& engine, const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    // --force may stand anywhere; std::erase removes every copy of it and returns how many it took
    // out.
    const bool force = std::erase(args, "--force") > 0;
    if (args.size() != 4) throw TUsageError("save-part takes: N MSGNUM INDEX FILE [--force]");
    const int index = ParseNumber(args[2], "the part number", 1, 1 << 30);
    const std::string& file = args[3];
    // A file name of "-" sends the decoded part to standard output, so no existing file can be
    // refused.
    const bool toOutput = file == "-";
    // Refused before the download: the file is the user's, and the server need not be asked.
    if (!toOutput && !force && FileExists(file))
        throw TUsageError(file + " exists already; give --force to replace it");
    const TPreviewDownload download = Download(engine, args);
    // Without the whole message no part can be decoded; this runtime_error ends the command with
    // exit 70.
    if (download.HeadersOnly)
        throw std::runtime_error("Only the start of the message was fetched (TopLines is set); "
                                 "its parts cannot be saved.");
    // INDEX counts from 1, so part 1 is index 0 of the decoded parts.
    const std::string part = DecodedPart(download.RawText, static_cast<size_t>(index - 1));
    if (toOutput) {
        // The bytes are written unchanged and flushed at once, so a failed write shows in the
        // stream state checked next.
        std::cout.write(part.data(), static_cast<std::streamsize>(part.size())).flush();
        if (!std::cout) throw std::runtime_error("cannot write the part to standard output");
        return 0;
    }
    WriteFileAtomic(file, part, false);
    return 0;
}

} // namespace qm::cli
