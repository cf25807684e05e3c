// SIGTERM and SIGINT as a Qt signal on the event loop, so that the program can save its state
// and end normally when the session or the user asks it to stop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace qm {

class TTermSignal : public QObject {
    Q_OBJECT
public:
    // One per process: installs the handlers for SIGTERM and SIGINT.
    explicit TTermSignal(QObject* parent = nullptr);
    ~TTermSignal() override;

signals:
    void Terminated();

private:
    QSocketNotifier* Notifier_ = nullptr;
};

} // namespace qm
