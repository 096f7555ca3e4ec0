// The connection worker: one Telnet connection to the device, run on a thread of its own.
// It talks to the window only through its signals; the GUI thread calls send_command and
// disconnect directly, so the connection is guarded by a mutex and `running` is atomic.
#pragma once

#include "core/telnet_connection.h"
#include "core/utf8_stream.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class TelnetThread : public QThread {
    Q_OBJECT

public:
    static constexpr quint16 default_port = 60077;
    // Text handed to the window but not yet shown, in UTF-16 units, above which the worker
    // stops reading: what the device sends meanwhile waits in the TCP buffers. At 0 the worker
    // reads only once the window has shown everything, so under a flood each read takes in all
    // that arrived meanwhile (up to TelnetConnection::max_read_bytes) and the window never has
    // more than one chunk waiting, which keeps it responsive.
    static constexpr qsizetype max_unshown_output = 0;

    explicit TelnetThread(const QString& ip_address, quint16 port = default_port,
                          QObject* parent = nullptr);
    // Stops the poll and waits for the thread; the owner disconnects the signals first.
    ~TelnetThread() override;

    // Raises `running`, then starts the connection thread.
    void start();

    // Writes `command` and CR LF to the device and echoes the command into the pane.
    // Returns false if there is no connection or the write failed.
    bool send_command(const QString& command);

    // Stops the poll and closes the connection; reports "Disconnected" on every call.
    void disconnect();

    // The window has shown `units` UTF-16 units of text this worker emitted.
    void output_shown(qsizetype units);

    // Connection and send time-out (10 s unless a test shortens it before start).
    void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Text emitted but not yet reported shown, in UTF-16 units (benchmarks watch it).
    qsizetype unshown_output() const;

signals:
    void output_received(const QString& text);
    void connection_status(bool connected, const QString& message);

protected:
    void run() override;

private:
    bool poll_once();
    void emit_output(const QString& text);
    void wait_while_backlogged();
    void sleep_idle();

    const QString ip_address;
    const quint16 port;
    std::chrono::milliseconds timeout_{std::chrono::seconds(10)};

    std::mutex tn_mutex; // held for every read, write and close of tn, and to set or clear it
    std::unique_ptr<velqor::TelnetConnection> tn;
    std::atomic<bool> running{false};
    velqor::Utf8Stream utf8; // used by the connection thread only

    mutable std::mutex flow_mutex; // guards unshown; wakes the poll for a stop request
    std::condition_variable flow_changed;
    qsizetype unshown = 0;
};
