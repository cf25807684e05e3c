// quillmarsh: the desktop program. One copy runs per user and data folder; a later start
// hands its command line to that copy and ends.
#include "config/uOptions.h"
#include "core/uFolders.h"
#include "platform/uCommandLine.h"
#include "platform/uPartFiles.h"
#include "platform/uSingleInstance.h"
#include "platform/uTermSignal.h"
#include "ui/uMain.h"
#include "ui/uQtDialogs.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#include <filesystem>
#include <iostream>

using namespace qm;

int main(int argc, char** argv) {
    // First of all: a SIGTERM or Ctrl-C during the start then ends the program in order
    // instead of killing it half-started.
    TTermSignal::Install();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const TProgramArguments arguments = ParseProgramArguments(args);
    const TFolders folders = ResolveFolders(arguments.DataFolder, "/proc/self/exe");

    // A second copy talks to the first without making a window of its own.
    QCoreApplication::setApplicationName("Quillmarsh");
    QString channelProblem;
    const QString serverName = TSingleInstance::ServerName(folders.DataFolder, &channelProblem);
    if (!arguments.Multiple) {
        QCoreApplication probe(argc, argv);
        if (TSingleInstance::Send(serverName, TSingleInstance::RequestsFor(arguments), 3000))
            return 0;
    }
    if (arguments.Quit) return 0;
    // Asked to end before anything began: nothing to save.
    if (TTermSignal::Pending()) return 0;

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The launcher entry the desktop matches the windows with (Wayland uses it for the icon).
    QGuiApplication::setDesktopFileName("org.quillmarsh.Quillmarsh");

    // From here a signal reaches the event loop. Until the window is made it ends whatever
    // loop runs (the box below); the signals that arrive meanwhile wait for the window.
    TTermSignal termSignal;
    bool terminated = false;
    auto beforeWindow =
        QObject::connect(&termSignal, &TTermSignal::Terminated, &application, [&terminated] {
            terminated = true;
            QCoreApplication::exit(0);
        });

    TSingleInstance instance(serverName);
    if (!arguments.Multiple && !instance.Listen()) {
        // Another copy began listening since the probe above: hand it the request after all.
        if (TSingleInstance::Send(serverName, TSingleInstance::RequestsFor(arguments))) return 0;
        // No channel to be had: better a copy of its own than none at all.
        std::cerr << "quillmarsh: warning: cannot listen for a second start ("
                  << (serverName.isEmpty() ? channelProblem : instance.ListenError()).toStdString()
                  << "); running as an independent copy\n";
    }

    TQtDialogs dialogs;
    std::error_code error;
    std::filesystem::create_directories(folders.DataFolder, error);
    const std::string problem = OptionsFileProblem(folders.OptionsFile());
    if (!problem.empty()) {
        // The file is left as it is: nothing the program writes may replace what it could
        // not read.
        dialogs.ShowError("Quillmarsh", QString::fromStdString(problem));
        return 2;
    }

    RemoveStalePartFolders(); // part files a copy that died left behind
    TfrmPopMain window(folders, dialogs);
    window.JoinDesktopSession();
    QObject::connect(&instance, &TSingleInstance::ShowRequested, &window,
                     &TfrmPopMain::ShowMainWindow);
    QObject::connect(&instance, &TSingleInstance::QuitRequested, &window,
                     &TfrmPopMain::QuitProgram);
    QObject::connect(
        &instance, &TSingleInstance::ActionRequested, &window,
        [&window](const QString& name) { window.PerformActionByName(name.toStdString()); });
    QObject::disconnect(beforeWindow);
    QObject::connect(&termSignal, &TTermSignal::Terminated, &window, &TfrmPopMain::Terminate);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.SessionEnding(); });

    // Start-up runs inside the event loop: a quit request that arrives while it shows a modal
    // box (the welcome dialog, an error) must end the loop, and a quit before exec() is lost.
    QTimer::singleShot(0, &window, [&window, &arguments, &terminated] {
        if (terminated || TTermSignal::Pending())
            window.Terminate();
        else
            window.Start(arguments.Actions);
    });
    return QApplication::exec();
}
