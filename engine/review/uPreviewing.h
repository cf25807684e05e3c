// The Preview command as one operation: a server message downloaded, or a junk file read,
// then parsed once; the outcome says what the window shows, and which box or status line
// tells the user why when it cannot show the message.
#pragma once

#include "review/uMessageContent.h"
#include "review/uPreview.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qm {

class TFilterData;

// What becomes of the preview window.
enum class TPreviewEnd {
    Show,      // it shows Message
    KeepEmpty, // it stays open with nothing in it
    Close,     // it goes (or, refused before it opened, never comes)
};

// What the user is told besides.
enum class TPreviewNotice {
    None,
    Error,       // an error box with the product's name as its caption
    Information, // an information box captioned "Preview"
    Status,      // a line in the main window's status bar
};

struct TPreviewOutcome {
    TPreviewEnd End = TPreviewEnd::Close;
    TPreviewNotice Notice = TPreviewNotice::None;
    std::string Text; // the notice's text
    std::shared_ptr<const TParsedMessage> Message;
};

// The window a server preview shows in, while the message comes.
class TPreviewDisplay {
public:
    virtual ~TPreviewDisplay() = default;
    // Opens the window with its progress display.
    virtual void Open() = 0;
    // Bytes received so far, and the size the server gave (-1: not known).
    virtual void Progress(int64_t received, int64_t size) = 0;
    // The message is in and is being parsed.
    virtual void Processing() = 0;
    // Whether the user pressed the window's Stop or closed it: what comes is then dropped.
    virtual bool Stopped() const = 0;
};

// The account's message msgNum from the server, as a Previewing run from before the window
// opens until the message is in (Check and Preview wait meanwhile); the run's start and end
// reach the host. Refused by a running check, deletion or preview (an error box, no window).
// The wait cursor shows until the server answers, progress then reaches the display with the
// event loop run between reports. Stop closes the window silently. A failed connection
// closes it with a status line; a download that fails closes it with an error box, or keeps
// it empty with IgnoreRetrieveErrors; a message that cannot be parsed keeps it empty with
// an error box (none with IgnoreRetrieveErrors). The message is parsed on a thread of its own
// while the event loop runs, outside the run.
TPreviewOutcome PreviewFromServer(TEngine& engine, TAccountId id, int32_t msgNum,
                                  TPreviewDisplay& display, size_t maxBytes = kDefaultPreviewLimit);

// The junk file fileName parsed for the window, or the information box saying why it
// cannot be shown.
TPreviewOutcome PreviewFromJunk(const TFilterData& filter, const std::string& fileName,
                                size_t maxBytes = kDefaultPreviewLimit);

} // namespace qm
