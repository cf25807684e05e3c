// Getting a message for the preview: downloaded from the server over the account's
// protocol (a run of its own, with progress and Stop), or read from its junk file.
#pragma once

#include "checking/uEngine.h"
#include "checking/uServerDeletion.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace qm {

class TFilterData;

class TConfiguration;

// The largest message a preview downloads.
constexpr size_t kDefaultPreviewLimit = size_t{64} << 20;

// A preview download or junk read that failed; what() is the message for the user.
class EPreviewFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TPreviewDownload {
    std::string RawText;      // the message as received (CR LF line ends)
    bool HeadersOnly = false; // fetched with TOP (TopLines): decode the header only
    int64_t ServerSize = -1;  // the size the server gave, -1 when it did not
};

// Bytes received so far of the message, and the size the server gave (-1: not known).
using TPreviewProgress = std::function<void(int64_t received, int64_t size)>;

// Downloads message msgNum (its number on the server now) of the account, holding it, as a
// run of kind Previewing: RETR, or TOP with the TopLines option. Refused with
// EBusy while a check, a deletion or another preview runs. Stop (StopPreview) ends it with
// EUserAborted; every other failure is an EPreviewFailed saying "Unable to Retrieve
// message." and why; std::out_of_range for an unknown account. The connection is closed on
// every path.
TPreviewDownload FetchServerMessage(TEngine& engine, TAccountId id, int32_t msgNum,
                                    const TPreviewProgress& progress,
                                    size_t maxBytes = kDefaultPreviewLimit);

// The refusals of FetchServerMessage: EBusy while a check, a deletion or a preview runs.
void RefusePreview(const TEnvironment& env);
// FetchServerMessage inside a Previewing run its caller entered after RefusePreview.
TPreviewDownload FetchInPreviewRun(TEngine& engine, TAccountId id, int32_t msgNum,
                                   const TPreviewProgress& progress,
                                   size_t maxBytes = kDefaultPreviewLimit);

// Deleting from a server preview: the held message's identifier when Safe Delete is on and
// the identifier is a real one, so that the deletion can be compared; else empty, and the
// window's Delete stays disabled (as for an unknown account).
std::string PreviewDeleteUID(const TConfiguration& config, TAccountId id, int32_t msgNum);

// What the preview's Delete of a server message came to.
enum class TPreviewDeletion {
    NotDeleted, // the user said No, or the deletion did not go (refused with a notice, or the
                // server's message was not the one previewed)
    Gone,       // the message is no longer in the account's list
    Deleted,    // deleted, and the account checked again
};
// The preview's Delete of the account's message whose identifier is uid (PreviewDeleteUID):
// asks first (DeleteConfirm); finds the message by its identifier, since a check since the
// preview opened may have numbered the messages anew; deletes it with Safe Delete; then
// calls deleted (the window hides) and checks the account again, showing it as checking and
// then its list. An account deleted while the question was open: Gone. Errors propagate.
TPreviewDeletion DeletePreviewedMessage(TEngine& engine, TAccountId id, const std::string& uid,
                                        const std::function<void()>& deleted);
// The hints of the preview's Delete command, enabled and disabled.
inline constexpr const char* kPreviewDeleteHint = "Delete this message from server";
inline constexpr const char* kPreviewNoDeleteHint =
    "Delete Button only available when using Safe Delete option";

// Stop pressed during a preview download: the download ends at once.
void StopPreview(TConfiguration& config);

// The junk file fileName of the junk folder, unchanged. A missing file and an unreadable
// one give EPreviewFailed with the message for each.
std::string ReadJunkMessage(const TFilterData& filter, const std::string& fileName,
                            size_t maxBytes = kDefaultPreviewLimit);
// A stored message at path, as ReadJunkMessage reads one of the junk folder.
std::string ReadMessageFile(const std::string& path, size_t maxBytes = kDefaultPreviewLimit);

} // namespace qm
