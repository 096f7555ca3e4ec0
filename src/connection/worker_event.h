// What happens to the connection that the pane tells as a bracketed line of its own: typed, so
// the window and the status bar read what happened, not the pane's text.
#pragma once

#include "core/connection_failure.h"

#include <QMetaType>
#include <QString>

namespace velqor {

struct WorkerEvent {
    enum class Kind {
        reconnected,      // a connection is up again after one of the run was lost
        connection_ended, // the connection ended other than by a stop (see `end`)
        send_failed,      // a command could not be written (see `detail`)
    };
    Kind kind = Kind::reconnected;
    ConnectionEnd end = ConnectionEnd::closed_by_device; // for connection_ended
    QString detail;   // the error's text, for send_failed and a failed connection_ended
    qint64 at_ms = 0; // when it happened, milliseconds since the epoch

    // What happened, as the pane's line says it without its brackets: "Reconnected at
    // 12:34:56", "Connection closed by remote host", "Error sending command: {detail}" …
    QString reason() const;
    // The pane's line: the reason in brackets, on a line of its own.
    QString pane_line() const;
};

} // namespace velqor

Q_DECLARE_METATYPE(velqor::WorkerEvent)
