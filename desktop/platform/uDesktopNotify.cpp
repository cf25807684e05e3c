// Desktop notifications over D-Bus, sent without waiting: the reply (the notice's id, or an
// error such as a missing service) arrives through the event loop.
#include "platform/uDesktopNotify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace qm {
namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
constexpr int kReplyMs = 10000; // a service that does not answer by then counts as missing

QString IconName(TDesktopNotifier::TKind kind) {
    switch (kind) {
    case TDesktopNotifier::TKind::Information:
        return "dialog-information";
    case TDesktopNotifier::TKind::Warning:
        return "dialog-warning";
    case TDesktopNotifier::TKind::Error:
        return "dialog-error";
    case TDesktopNotifier::TKind::None:
        break;
    }
    return {};
}

} // namespace

TDesktopNotifier::TDesktopNotifier(QObject* parent) : QObject(parent) {}

void TDesktopNotifier::Notify(const QString& title, const QString& text, TKind kind,
                              int milliseconds) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        LastError_ = tr("No session bus");
        if (Fallback_) Fallback_(title, text, kind, milliseconds);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
    // Services may read the text as markup: mail subjects and addresses are shown as text.
    call << QString("Quillmarsh") << LastId_ << IconName(kind) << title << text.toHtmlEscaped()
         << QStringList() << QVariantMap{{"desktop-entry", QString("quillmarsh")}} << milliseconds;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kReplyMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, title, text, kind, milliseconds] {
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    LastError_ = reply.error().message();
                    LastId_ = 0;
                    if (Fallback_) Fallback_(title, text, kind, milliseconds);
                    return;
                }
                LastError_.clear();
                LastId_ = reply.value();
            });
}

} // namespace qm
