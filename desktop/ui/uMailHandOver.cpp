// The mail client hand-over on the desktop: the engine's links and command lines, started
// through the host without a shell.
#include "ui/uMailHandOver.h"

#include "platform/uDesktopMail.h"
#include "review/uMarking.h"
#include "shell/uMailClient.h"
#include "ui/uMain.h"
#include "ui/uTrayIcon.h"

#include <QCoreApplication>

namespace qm {
namespace {

std::string Tr(const char* text) {
    return QCoreApplication::translate("TMailHandOver", text).toStdString();
}

} // namespace

// Tries the account's command line first and, only when it is empty, the desktop's mailto handler
// with no arguments. An exception from splitting or building the launch is shown in a box and
// gives false.
bool TMailHandOver::StartMailClient(TAccountId account) {
    const std::string command = ClientCommandLine(Engine_.Config, account);
    TProgramLaunch launch;
    try {
        if (!command.empty()) {
            launch = SplitClientCommand(command);
        } else if (const auto handler = DefaultMailtoHandler()) {
            launch = ApplicationLaunch(*handler, {});
        }
    } catch (const std::exception& error) {
        Host_.ShowError("Quillmarsh", error.what());
        return false;
    }
    // An empty program covers both empty cases: no command line, and no handler found.
    if (launch.Program.empty()) {
        Host_.ShowError("Quillmarsh", Tr("No E-Mail Client specified"));
        return false;
    }
    // The result is the host's answer on whether the program started.
    return Host_.RunProgram(launch.Program, launch.Arguments, "");
}

bool TMailHandOver::ComposeMail(const std::string& address, const std::string& subject,
                                const std::string& body) {
    // Without a handler of mailto: links nothing would open a compose window (xdg-open and
    // xdg-email fail on standard error only): the user learns why here.
    const auto handler = DefaultMailtoHandler();
    // Returns before UseMAPI is read, so the xdg-email route also needs a mailto handler.
    if (!handler) {
        ShowNoClient();
        return false;
    }
    if (Engine_.Config.Options.UseMAPI)
        return RunXdgEmail(XdgEmailArguments(address, subject, body, {}));
    try {
        const TProgramLaunch launch =
            ApplicationLaunch(*handler, {MailtoLink(address, subject, body)});
        // Only EExecLine is caught here. Any other exception leaves ComposeMail for its caller to
        // handle.
        if (Host_.RunProgram(launch.Program, launch.Arguments, "")) return true;
        Host_.ShowError("Quillmarsh",
                        Tr("The e-mail program could not be started:") + " " + launch.Program);
    } catch (const EExecLine& error) {
        Host_.ShowError("Quillmarsh", error.what());
    }
    return false;
}

void TMailHandOver::ShowNoClient() {
    Host_.ShowError("Quillmarsh",
                    Tr("No E-Mail Client specified") + "\n\n" +
                        Tr("No program on this desktop opens mailto: links. Choose the default "
                           "e-mail program in the desktop's settings, or name it with:") +
                        "\n\nxdg-mime default PROGRAM.desktop x-scheme-handler/mailto");
}

void TMailHandOver::Reply(const std::string& address, const std::string& subject,
                          const std::string& quotedText) {
    // ComposeMail's false result is dropped. Its failures have already been shown in a box.
    ComposeMail(address, ReplySubject(subject), quotedText);
}

void TMailHandOver::SendFiles(const std::vector<std::string>& paths) {
    // An empty list returns at once, without checking for a handler or showing any box.
    if (paths.empty()) return;
    if (!DefaultMailtoHandler()) {
        ShowNoClient();
        return;
    }
    // The address, subject and body are left empty, so only the attachments are filled in.
    RunXdgEmail(XdgEmailArguments("", "", "", paths));
}

bool TMailHandOver::RunXdgEmail(const std::vector<std::string>& arguments) {
    if (Host_.RunProgram("xdg-email", arguments, "")) return true;
    Host_.ShowError("Quillmarsh", Tr("The mail program could not be started (xdg-email)."));
    return false;
}

QIcon TMailHandOver::ClientIcon(TAccountId account) const {
    const QIcon icon = MailClientIcon(ClientCommandLine(Engine_.Config, account));
    // Falls back to the theme's "internet-mail" icon, and to "mail-send" when the theme lacks that
    // one.
    return icon.isNull() ? QIcon::fromTheme("internet-mail", QIcon::fromTheme("mail-send")) : icon;
}

void ShortcutToEmailClient(TfrmPopMain& window) {
    TEngine& engine = window.Engine();
    THost& host = window.Host();
    // The review page counts as in view only when the window is not hidden and that page is
    // active.
    const bool reviewInView = !window.Hidden() && window.ActivePage() == TfrmPopMain::ReviewPage;
    const TAccountId account = ShortcutAccount(engine.Config, reviewInView, window.ShownAccount());
    const bool started = TMailHandOver(engine, host).StartMailClient(account);
    // The mail summary closes whether or not the client started. Only a successful start hides the
    // window.
    host.CloseMailInfo();
    if (started) window.HideToTray();
    // Every message is marked viewed even when nothing started. The tray is refreshed afterwards
    // so it reflects that.
    MarkAllViewed(engine);
    host.RefreshTray();
    // The tray icon is reset here only when the ResetTray option is off.
    if (!engine.Config.Options.ResetTray) window.TrayIcon().Reset();
}

} // namespace qm
