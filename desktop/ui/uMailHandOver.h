// The hand-over to the user's e-mail program: starting it for an account, a new message or a
// reply through a mailto: link or xdg-email, files as attachments, and the command that the
// "Shortcut to E-Mail Client" buttons and the tray run.
#pragma once

#include "checking/uEngine.h"

#include <QIcon>

#include <string>
#include <vector>

namespace qm {

class TfrmPopMain;

class TMailHandOver {
public:
    TMailHandOver(TEngine& engine, THost& host) : Engine_(engine), Host_(host) {}

    // Starts the client of the account (kNoAccount: the global one), or the desktop's default
    // client when neither is set. False when nothing was started; a missing client or a command
    // line that cannot be run is reported in an error box.
    bool StartMailClient(TAccountId account);
    // A compose window with the fields given (each may be empty): through xdg-email with
    // UseMAPI on, else as a mailto: link handed to the desktop's mailto handler. Without a
    // handler, or when it cannot be started, an error box says so and the result is false.
    bool ComposeMail(const std::string& address, const std::string& subject,
                     const std::string& body);
    // A reply to address: "Re: " and the subject, and the quoted text as its body.
    void Reply(const std::string& address, const std::string& subject,
               const std::string& quotedText = "");
    // A compose window with these files attached and nothing else filled in.
    void SendFiles(const std::vector<std::string>& paths);
    // The icon of the account's client (kNoAccount: the global one), else the theme's mail
    // icon.
    QIcon ClientIcon(TAccountId account) const;

private:
    bool RunXdgEmail(const std::vector<std::string>& arguments);
    void ShowNoClient();

    TEngine& Engine_;
    THost& Host_;
};

// "Shortcut to E-Mail Client": starts the client of the account in view (or of the first
// account with new mail when the review page is not in view), closes the mail summary, hides
// the window when the client started, and marks every message viewed.
void ShortcutToEmailClient(TfrmPopMain& window);

} // namespace qm
