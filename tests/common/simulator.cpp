#include "simulator.h"

#include "window_driver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

DeviceSim::DeviceSim(const QStringList& arguments, bool quiet, const QStringList& launcher) {
    record_file_ = dir_.filePath(QStringLiteral("received.bin"));
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--record"),
                     record_file_};
    args += arguments;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (quiet) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardErrorFile(QProcess::nullDevice());
    }
#ifdef Q_OS_LINUX
    // The simulator ends with the test, also when the test is killed (a crash, a sanitizer):
    // otherwise it would hold ctest's output open until ctest's time-out.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    // The build's simulator, unless VELQOR_DEVICE_SIM names another (a test program run on
    // another system than the one it was built on).
    const QString program =
        qEnvironmentVariable("VELQOR_DEVICE_SIM", QStringLiteral(VELQOR_DEVICE_SIM));
    if (launcher.isEmpty())
        process_.start(program, args);
    else
        process_.start(launcher[0], launcher.mid(1) + QStringList{program} + args);
    if (!process_.waitForStarted(10000))
        return;
    QDeadlineTimer deadline(10000);
    QByteArray line;
    while (!line.contains('\n') && !deadline.hasExpired()) {
        process_.waitForReadyRead(100);
        line += process_.readAllStandardOutput();
    }
    const qsizetype colon = line.lastIndexOf(':');
    if (line.startsWith("listening on ") && colon > 0)
        port_ = static_cast<quint16>(line.mid(colon + 1).trimmed().toUInt());
}

DeviceSim::~DeviceSim() {
    process_.kill();
    process_.waitForFinished(5000);
}

QByteArray DeviceSim::received() const {
    QFile file(record_file_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool DeviceSim::wait_received(const QByteArray& needle, int timeout_ms) const {
    return wait_until([&] { return received().contains(needle); }, timeout_ms);
}

void connect_window(VelqorDebugLoggingToolWindow& window, quint16 port, const QString& host) {
    WindowDriver(window).connect_to(port, host);
}
