/*
 * Words a connection event for the pane: reason() picks the sentence by kind, and pane_line() puts
 * that same sentence in brackets.
 */
#include "connection/worker_event.h"

#include <QDateTime>

namespace velqor {

QString WorkerEvent::reason() const {
    switch (kind) {
    case Kind::reconnected:
        // The stored milliseconds are shown as local time, without the date.
        return QStringLiteral("Reconnected at ") +
               QDateTime::fromMSecsSinceEpoch(at_ms).toString(QStringLiteral("HH:mm:ss"));
    case Kind::connection_ended:
        return QString::fromStdString(end_reason(end, detail.toStdString()));
    case Kind::send_failed:
        break;
    }
    return QStringLiteral("Error sending command: ") + detail;
}

QString WorkerEvent::pane_line() const {
    return QStringLiteral("\n[") + reason() + QStringLiteral("]\n");
}

} // namespace velqor
