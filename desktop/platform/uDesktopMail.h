// The desktop's side of the mail client hand-over: its default mailto handler (xdg-mime and
// the handler's desktop entry), the client's icon from the icon theme, and starting programs.
#pragma once

#include "shell/uDesktopEntry.h"
#include "shell/uMailClient.h"

#include <QIcon>
#include <QString>

#include <optional>
#include <string>

namespace qm {

struct TDesktopApplication {
    QString File; // the desktop entry's path
    TDesktopEntry Entry;
};

// The desktop entry of the default handler of mailto: links, as xdg-mime names it; none when
// there is no handler, its entry is missing, hidden or has no Exec line.
std::optional<TDesktopApplication> DefaultMailtoHandler();

// The desktop entry with this id (e.g. "thunderbird.desktop") in the XDG data folders' application
// folders, the user's first; empty when there is none.
QString FindDesktopFile(const QString& id);

// The default client's command line (its Exec line with the field codes left out), or empty.
std::string DefaultMailClient();

// The argument vector of an application's Exec line for these links or files.
// Throws EExecLine for a line that would need a shell.
TProgramLaunch ApplicationLaunch(const TDesktopApplication& application,
                                 const std::vector<std::string>& urls);

// The icon of a client command line from the desktop's icon theme: for an empty line the
// default handler's icon, else the icon named like the program; null when the theme has none.
QIcon MailClientIcon(const std::string& commandLine);

} // namespace qm
