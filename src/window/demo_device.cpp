#include "window/demo_device.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <asio.hpp>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace velqor {
namespace {

// Calls its function once, at the window's first activation or its time-out, then goes.
class WhenPlaced : public QObject {
public:
    WhenPlaced(QWidget& window, std::function<void()> then)
        : QObject(&window), then_(std::move(then)) {
        window.installEventFilter(this);
        QTimer::singleShot(1500, this, [this] { run(); });
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // The zero timer lets the window finish handling the activation before the callback runs.
        if (event->type() == QEvent::WindowActivate)
            QTimer::singleShot(0, this, [this] { run(); });
        return false;
    }

private:
    void run() {
        // Several activations and the time-out may each queue a call; an empty then_ turns away
        // all but the first.
        if (!then_)
            return;
        // The function moves to a local and the member is cleared before the call, so a callback
        // that runs an event loop of its own cannot be entered again, and it outlives this object
        // if the window goes meanwhile.
        const std::function<void()> then = std::move(then_);
        then_ = nullptr;
        deleteLater();
        then();
    }
    std::function<void()> then_;
};

constexpr int start_timeout_ms = 5000;

// Whether something already listens on 127.0.0.1:`port` (binding as the simulator does fails).
bool port_in_use(quint16 port) {
    // Port 0 asks the system for a free port, so it cannot clash.
    if (port == 0)
        return false;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    asio::error_code error;
    acceptor.open(endpoint.protocol(), error);
#ifndef _WIN32 // as the simulator: a port only in TIME_WAIT counts as free
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
#endif
    // Nothing listens here, and the acceptor closes on return, which frees the port for the
    // simulator.
    acceptor.bind(endpoint, error);
    return error == asio::error::address_in_use || error == asio::error::access_denied;
}

} // namespace

DemoDevice::~DemoDevice() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(start_timeout_ms);
    }
}

QString DemoDevice::simulator_path() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("velqor-device-sim.exe");
#else
    const QString name = QStringLiteral("velqor-device-sim");
#endif
    return QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(name));
}

QString DemoDevice::start(const QString& simulator, quint16 port) {
    if (port_in_use(port))
        return QStringLiteral("Port %1 on 127.0.0.1 is already in use, so the demo device "
                              "simulator was not started and the program starts without it. Close "
                              "the program that uses the port and try again.")
            .arg(port);
    if (!QFileInfo(simulator).isExecutable())
        return QStringLiteral("The demo device simulator was not found at %1.").arg(simulator);

    process_.setProgram(simulator);
    process_.setArguments({QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(port)});
    process_.setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_LINUX
    // Ends with the program even when the program is killed and never runs its destructors.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process_.start();
    // It prints "listening on 127.0.0.1:PORT" once it listens.
    const QDeadlineTimer deadline(start_timeout_ms);
    QByteArray output;
    while (!output.contains('\n') && process_.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        output += process_.readAllStandardOutput();
    }
    const QByteArray prefix = "listening on ";
    const qsizetype colon = output.lastIndexOf(':', output.indexOf('\n'));
    if (output.startsWith(prefix) && colon > 0) {
        port_ = static_cast<quint16>(output.mid(colon + 1).trimmed().toUInt());
        // toUInt() gives 0 for text that is not a number, which counts as a failed start.
        if (port_ != 0)
            return {};
    }
    // Waiting for the process to end first lets its error output be read in full.
    process_.kill();
    process_.waitForFinished(start_timeout_ms);
    const QString reason = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    return QStringLiteral("The demo device simulator did not start%1.")
        .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

void when_window_placed(QWidget& window, std::function<void()> then) {
    new WhenPlaced(window, std::move(then));
}

} // namespace velqor
