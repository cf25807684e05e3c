// SIGTERM and SIGINT as a Qt signal on the event loop, so that the program can save its state
// and end normally when the session or the user asks it to stop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace qm {

class TTermSignal : public QObject {
    Q_OBJECT
public:
    // Installs the handlers for SIGTERM and SIGINT: from then on a signal no longer ends the
    // process but is kept until a TTermSignal reports it. Called first thing in main, so that
    // a signal during the start is not the end of a half-started program; safe to call again.
    static void Install();
    // Whether a signal has arrived that no TTermSignal has reported yet.
    static bool Pending();

    // One per process: reports each signal as Terminated on the event loop, those that
    // arrived before it was made included (installs the handlers when that was not done).
    explicit TTermSignal(QObject* parent = nullptr);
    ~TTermSignal() override;

signals:
    void Terminated();

private:
    QSocketNotifier* Notifier_ = nullptr;
};

} // namespace qm
