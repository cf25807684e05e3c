// Notices sent to the desktop's notification service (org.freedesktop.Notifications on the
// session bus), which shows them whatever kind of tray the desktop has.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace qm {

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    enum class TKind { None, Information, Warning, Error };
    // Called when the service is missing or refuses a notice, with the notice itself, so
    // that the caller can show it another way.
    using TFallback = std::function<void(const QString& title, const QString& text, TKind kind,
                                         int milliseconds)>;

    explicit TDesktopNotifier(QObject* parent = nullptr);
    void SetFallback(TFallback fallback) { Fallback_ = std::move(fallback); }

    // Sends the notice and returns at once; the answer comes later. A new notice replaces
    // the last one, as a tray's balloon does. Without a session bus the fallback runs now.
    void Notify(const QString& title, const QString& text, TKind kind, int milliseconds);

    // The service's error when the last notice failed (for the log), else empty.
    QString LastError() const { return LastError_; }

private:
    TFallback Fallback_;
    uint LastId_ = 0;
    QString LastError_;
};

} // namespace qm
