// The device simulator as a child process, a window connected to it as a user connects it, and
// a bounded wait for what follows.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class VelqorDebugLoggingToolWindow;

// Waits (bounded) for `condition`, processing events.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000);

// The device simulator, started with `arguments` on a free loopback port.
class DeviceSim {
public:
    // A `quiet` simulator's notes on standard error are dropped rather than passed on. A
    // `launcher` runs the simulator ("ip netns exec NAME" puts it into a network namespace).
    explicit DeviceSim(const QStringList& arguments = {}, bool quiet = false,
                       const QStringList& launcher = {});
    ~DeviceSim();
    quint16 port() const { return port_; }
    bool started() const { return port_ != 0; }
    // Bytes the simulator received from the client so far (it records them to a file).
    QByteArray received() const;
    // Waits (bounded) until received() contains `needle`.
    bool wait_received(const QByteArray& needle, int timeout_ms = 5000) const;

private:
    QTemporaryDir dir_;
    QString record_file_;
    QProcess process_;
    quint16 port_ = 0;
};

// Types `host` into the window's address field, points it at `port` and clicks Connect.
void connect_window(VelqorDebugLoggingToolWindow& window, quint16 port,
                    const QString& host = QStringLiteral("127.0.0.1"));
