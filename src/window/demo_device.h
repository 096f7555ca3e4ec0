// The bundled device simulator behind `velqor-debug --demo`: started on loopback so the window
// can show the whole flow without a device, and stopped with the program.
#pragma once

#include <QProcess>
#include <QString>

#include <functional>

class QWidget;

namespace velqor {

// Runs `then` once `window` has come up on the desktop (it became active), or after a second and
// a half at most: a box opened before that is placed where the window is not yet.
void when_window_placed(QWidget& window, std::function<void()> then);

class DemoDevice {
public:
    DemoDevice() = default;
    DemoDevice(const DemoDevice&) = delete;
    DemoDevice& operator=(const DemoDevice&) = delete;
    ~DemoDevice(); // stops the simulator

    // The simulator beside the program (velqor-device-sim, with ".exe" on Windows).
    static QString simulator_path();

    // Starts `simulator` listening on 127.0.0.1:`port` (0: any free port) and waits, at most a
    // few seconds, until it listens. Returns an empty text, or what went wrong in words for the
    // user (the port taken, the simulator missing or failing).
    QString start(const QString& simulator, quint16 port);

    // The port the simulator listens on, once started.
    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

} // namespace velqor
