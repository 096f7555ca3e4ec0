#include "support.h"
#include "pane/ansi_splitter.h"

#include "connection/telnet_thread.h"

#include "window/velqor_debug_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

DeviceSim::DeviceSim(const QStringList& arguments, bool quiet) {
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
    process_.start(program, args);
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

PrivateStorage::PrivateStorage() : old_localappdata_(qgetenv("LOCALAPPDATA")) {
    qputenv("LOCALAPPDATA", QFile::encodeName(dir_.path()));
}

PrivateStorage::~PrivateStorage() {
    if (old_localappdata_.isNull())
        qunsetenv("LOCALAPPDATA");
    else
        qputenv("LOCALAPPDATA", old_localappdata_);
}

QString PrivateStorage::storage_folder() const {
    return QDir(dir_.path()).filePath(QStringLiteral("Velqor Debug"));
}

ModalWatcher::ModalWatcher() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
}

void ModalWatcher::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            questions.append({box->windowTitle(), box->text()});
            yes->click();
            return;
        }
        boxes.append({box->windowTitle(), box->text()});
        box->done(QMessageBox::Ok);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog != handling_) {
        // Handled from a fresh event-loop turn: accepting may open the dialog's own question,
        // which this timer must be free to answer.
        ++file_dialogs;
        handling_ = dialog;
        QTimer::singleShot(0, this, [this, dialog = QPointer<QFileDialog>(dialog)] {
            if (!dialog)
                return;
            if (on_file_dialog)
                on_file_dialog(dialog);
            else
                dialog->reject();
        });
    }
}

bool ModalWatcher::wait_boxes(int count, int timeout_ms) {
    return wait_until([&] { return boxes.size() >= count; }, timeout_ms);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

#ifdef _WIN32
// In this order: winsock2.h before windows.h, which psapi.h needs.
#include <winsock2.h>

#include <windows.h>

#include <psapi.h>
using native_socket = SOCKET;
constexpr native_socket no_socket = INVALID_SOCKET;
using socklen_t = int;
namespace {
void set_non_blocking(native_socket s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
int poll_sockets(WSAPOLLFD* fds, ULONG count, int timeout_ms) {
    return ::WSAPoll(fds, count, timeout_ms);
}
void close_socket(native_socket s) {
    ::closesocket(s);
}
using poll_entry = WSAPOLLFD;
// Winsock is started for as long as the test program runs.
struct WinsockUser {
    WinsockUser() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
} winsock_user;
} // namespace
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using native_socket = int;
constexpr native_socket no_socket = -1;
namespace {
void set_non_blocking(native_socket s) {
    ::fcntl(s, F_SETFL, O_NONBLOCK);
}
int poll_sockets(pollfd* fds, nfds_t count, int timeout_ms) {
    return ::poll(fds, count, timeout_ms);
}
void close_socket(native_socket s) {
    ::close(s);
}
using poll_entry = pollfd;
} // namespace
#endif

StalledListener::StalledListener() {
    const native_socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener == no_socket)
        return;
    listener_ = static_cast<qintptr>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 0) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    // Connect until an attempt no longer completes: from then on the queue is full.
    for (int i = 0; i < 16 && !ready_; ++i) {
        const native_socket filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler == no_socket)
            break;
        set_non_blocking(filler);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        poll_entry waiting{};
        waiting.fd = filler;
        waiting.events = POLLOUT;
        if (poll_sockets(&waiting, 1, 300) == 0)
            ready_ = true;
        fillers_.append(static_cast<qintptr>(filler));
    }
}

StalledListener::~StalledListener() {
    for (qintptr filler : fillers_)
        close_socket(static_cast<native_socket>(filler));
    if (listener_ != -1)
        close_socket(static_cast<native_socket>(listener_));
}

void choose_file(QFileDialog* dialog, const QString& path) {
    // selectFile() leaves the proposed name in the name field; type over it instead.
    dialog->setDirectory(QFileInfo(path).absolutePath());
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).fileName());
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides its accept()
}

QString controls_text(const VelqorDebugLoggingToolWindow& w) {
    auto flag = [](const QWidget* widget) { return widget->isEnabled() ? u'E' : u'-'; };
    auto toggle = [&](const QPushButton* b) {
        return flag(b) + QString(b->isChecked() ? u'C' : u'u') + u'(' + b->text() + u')';
    };
    return flag(w.connect_button) + QString(flag(w.disconnect_button)) + flag(w.ip_input) + u' ' +
           toggle(w.debug_toggle_button) + u' ' + toggle(w.debug_video_toggle_button) + u' ' +
           flag(w.debug_video_2_button) + flag(w.printf_button) + flag(w.check_all_button);
}

const QString idle_controls = QStringLiteral("E-E -u(Enable Debug) -u(Enable Video Debug) ---");

int proc_self_entries(const char* folder) {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/") + QLatin1StringView(folder))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

qint64 resident_kib() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return static_cast<qint64>(counters.WorkingSetSize / 1024);
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read whole: a /proc file has no size, so atEnd() would hold from the start.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
#endif
}

QStringList visible_lines(QString text) {
    static const QRegularExpression sequence(QStringLiteral("\x1b\\[\\d+m"));
    text.remove(sequence);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text.split(u'\n', Qt::SkipEmptyParts);
}

QString render_ansi(const QStringList& chunks) {
    QString out;
    bool first = true;
    std::optional<int> last;
    for (const QString& chunk : chunks) {
        for (const auto& segment : velqor::split_ansi_text(chunk)) {
            if (first || last != segment.color) {
                first = false;
                out += u'<';
                if (segment.color)
                    out += QLatin1StringView(velqor::ansi_colours[*segment.color].code);
                out += u'>';
                last = segment.color;
            }
            out += chunk.mid(segment.start, segment.length);
        }
    }
    return out;
}

std::unique_ptr<TelnetThread> start_worker(quint16 port, WorkerLog& log,
                                           std::chrono::milliseconds timeout) {
    auto worker = std::make_unique<TelnetThread>(QStringLiteral("127.0.0.1"), port);
    worker->set_timeout(timeout);
    QObject::connect(worker.get(), &TelnetThread::connection_status, &log,
                     [&log](bool connected, const QString& message) {
                         log.statuses << QString::number(connected) + u':' + message;
                     });
    TelnetThread* raw = worker.get();
    QObject::connect(worker.get(), &TelnetThread::output_received, &log,
                     [&log, raw](const QString& text) {
                         log.output += text;
                         log.chunks << text;
                         ++log.outputs;
                         raw->output_shown(text.size());
                     });
    worker->start();
    return worker;
}
