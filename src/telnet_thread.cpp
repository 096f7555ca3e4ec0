/*
 * Runs one Telnet connection on its own thread: it connects, polls for data, decodes it and emits
 * it as text. Text leaves through emit_output(), which counts it as unshown, and the next read
 * waits until output_shown() has brought that count down again. Commands and stop requests come in
 * from another thread, so the shared connection is used under tn_mutex, while the count has
 * flow_mutex. However the poll ends, run() finishes in disconnect().
 */
#include "telnet_thread.h"

#include "core/connection_failure.h"
#include "core/log.h"

namespace vlog = velqor::log;

namespace {

// The longest pause between an empty read and the next try.
constexpr auto idle_interval = std::chrono::milliseconds(100);

QString from_std(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TelnetThread::TelnetThread(const QString& ip_address, quint16 port, QObject* parent)
    : QThread(parent), ip_address(ip_address), port(port) {}

TelnetThread::~TelnetThread() {
    running = false;
    flow_changed.notify_all();
    // The thread works on this object's members, so it must have ended before they are destroyed.
    wait();
}

void TelnetThread::start() {
    // Must be set before the thread starts: run() tests it and would otherwise skip its poll loop.
    running = true;
    QThread::start();
}

void TelnetThread::run() {
    const QString target = ip_address + QLatin1Char(':') + QString::number(port);
    try {
        emit connection_status(true,
                               QStringLiteral("Connecting to ") + target + QStringLiteral("..."));
        // Opened as a local and without the lock, so a slow connect does not block send_command()
        // or disconnect(); both find tn empty until the connection is moved in below.
        auto connection = std::make_unique<velqor::TelnetConnection>(timeout_);
        connection->open(ip_address.toStdString(), port);
        {
            std::lock_guard lock(tn_mutex);
            // Keeps TCP urgent data in the ordinary stream; without it that byte would be missing
            // from normal reads.
            connection->socket().set_option(asio::socket_base::out_of_band_inline(true));
            tn = std::move(connection);
        }
        emit connection_status(true, QStringLiteral("Connected to ") + target);
        vlog::info("Telnet connection established");
        while (running && poll_once()) {
        }
    } catch (...) {
        emit connection_status(false, QStringLiteral("Connection error: ") +
                                          from_std(velqor::describe(std::current_exception())));
    }
    disconnect();
}

// One pass of the poll; false when the poll must end.
bool TelnetThread::poll_once() {
    try {
        wait_while_backlogged();
        std::string data;
        {
            std::lock_guard lock(tn_mutex);
            if (!tn)
                return false; // closed by a stop request: end quietly
            data = tn->read_very_eager();
        }
        if (data.empty()) {
            sleep_idle();
            return true;
        }
        vlog::debug("Received " + std::to_string(data.size()) + " bytes");
        emit_output(from_std(utf8.decode(data)));
        return true;
    } catch (...) {
        // A read failure is handled here and becomes pane text. It does not reach run()'s handler,
        // so no "Connection error" status is sent for it.
        const auto report = velqor::classify_read_failure(std::current_exception());
        vlog::write(report.level, report.log_message);
        emit_output(from_std(report.pane_text));
        return false;
    }
}

bool TelnetThread::send_command(const QString& command) {
    // Kept for reporting after the lock is released: on the window's own thread the slot runs
    // inside the emit, and tn_mutex should not be held then.
    std::string failure;
    {
        std::lock_guard lock(tn_mutex);
        if (!tn || !running)
            return false;
        try {
            for (const QChar c : command) {
                // One character beyond ASCII refuses the whole command before anything is written,
                // so the toLatin1() below loses nothing.
                if (c.unicode() > 0x7f)
                    throw std::runtime_error("command is not ASCII: " + command.toStdString());
            }
            tn->write(command.toLatin1().toStdString() + "\r\n");
        } catch (...) {
            failure = velqor::describe(std::current_exception());
        }
    }
    if (!failure.empty()) {
        vlog::error("Failed to send command: " + failure);
        emit_output(QStringLiteral("\n[Error sending command: ") + from_std(failure) +
                    QStringLiteral("]\n"));
        return false;
    }
    // The echo counts as unshown text just like device output, so it also holds back the next read
    // until it is shown.
    emit_output(command + QLatin1Char('\n'));
    return true;
}

void TelnetThread::disconnect() {
    running = false;
    flow_changed.notify_all();
    {
        std::lock_guard lock(tn_mutex);
        // A later call finds tn empty and only reports again. That is the normal case after a stop
        // request, since run() calls this once more at its end.
        if (tn) {
            try {
                tn->close();
            } catch (const std::system_error& e) {
                vlog::error(std::string("OSError: ") + velqor::error_text(e.code()));
            } catch (const std::exception& e) {
                vlog::error(std::string("Exception: ") + e.what());
            }
            tn.reset();
        }
    }
    emit connection_status(false, QStringLiteral("Disconnected"));
}

void TelnetThread::output_shown(qsizetype units) {
    {
        std::lock_guard lock(flow_mutex);
        unshown -= units;
    }
    flow_changed.notify_all();
}

qsizetype TelnetThread::unshown_output() const {
    std::lock_guard lock(flow_mutex);
    return unshown;
}

void TelnetThread::emit_output(const QString& text) {
    {
        std::lock_guard lock(flow_mutex);
        // Counted before the emit, because a directly connected slot may call output_shown() from
        // inside it.
        unshown += text.size();
    }
    emit output_received(text);
}

// Holds the next read while the window is behind, so a flood waits in the TCP buffers rather
// than in memory. A stop request ends the wait at once.
void TelnetThread::wait_while_backlogged() {
    std::unique_lock lock(flow_mutex);
    flow_changed.wait(lock, [this] { return unshown <= max_unshown_output || !running; });
}

void TelnetThread::sleep_idle() {
    std::unique_lock lock(flow_mutex);
    flow_changed.wait_for(lock, idle_interval, [this] { return !running; });
}
