// The self-pipe: the signal handler only writes a byte, the event loop reads it and emits.
#include "platform/uTermSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm {
namespace {

int signalSockets[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // Nothing else is safe in a signal handler; a full socket already has a wake-up waiting.
    [[maybe_unused]] ssize_t written = ::write(signalSockets[0], &byte, 1);
}

} // namespace

void TTermSignal::Install() {
    if (signalSockets[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool TTermSignal::Pending() {
    char byte = 0;
    return signalSockets[1] >= 0 &&
           ::recv(signalSockets[1], &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

TTermSignal::TTermSignal(QObject* parent) : QObject(parent) {
    Install();
    if (signalSockets[1] < 0) return;
    // A byte written before the notifier existed makes it fire at the event loop's start.
    Notifier_ = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(Notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[64];
        while (::read(signalSockets[1], buffer, sizeof buffer) > 0) {
        }
        emit Terminated();
    });
}

TTermSignal::~TTermSignal() {
    if (!Notifier_) return;
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

} // namespace qm
