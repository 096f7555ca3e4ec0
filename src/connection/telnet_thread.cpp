#include "connection/telnet_thread.h"

#include "core/ansi_stream.h"
#include "core/connection_failure.h"
#include "core/log.h"
#include "core/telnet_connection.h"
#include "core/utf8_stream.h"

#include <QDateTime>
#include <QMetaMethod>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace vlog = velqor::log;

static_assert(TelnetThread::max_chunk_units ==
              velqor::TelnetConnection::max_read_bytes + 1 + velqor::AnsiStream::max_held + 5);
static_assert(TelnetThread::max_command_wait < std::chrono::seconds(1));

namespace {

QString from_std(const std::string& text) {
    return QString::fromStdString(text);
}

// A command line handed to the connection thread, and whether it was written.
struct Command {
    QString text;
    std::string line; // the bytes to write: the command in UTF-8 and CR LF
    std::promise<bool> written;
};

} // namespace

struct TelnetThread::Link {
    // The connection thread's:
    velqor::Utf8Stream utf8;
    velqor::ChunkStream chunks; // read, not yet handed over
    // The text as the device sent it, for output_received, only while that is connected.
    velqor::AnsiStream raw_colours;
    QString raw_held;

    mutable std::mutex mutex; // guards the fields below, which both threads use
    // The connection, for one attempt: set and cleared by the connection thread (which alone
    // uses it); the GUI thread only wakes or interrupts it.
    std::unique_ptr<velqor::TelnetConnection> telnet;
    bool connected = false; // open, and the connection thread takes commands
    std::deque<Command> commands;
    qsizetype unshown = 0;
    // A write found the connection reset by the device (the connection thread's): a read that
    // then meets the end of the stream reports the reset, which the write's error consumed.
    bool reset_seen_by_write = false;
    std::condition_variable stopped; // a stop, or reconnecting turned off, ends a wait on it
};

TelnetThread::TelnetThread(const QString& ip_address, quint16 port, QObject* parent)
    : QThread(parent), ip_address(ip_address), port(port),
      resolver_(velqor::TelnetConnection::system_resolver), link(std::make_unique<Link>()) {
    qRegisterMetaType<velqor::OutputChunk>();
    qRegisterMetaType<velqor::WorkerEvent>();
}

TelnetThread::~TelnetThread() {
    stop();
    wait();
    // Everything run() did happens before what follows the destruction (see run_ended_).
    [[maybe_unused]] const bool ended = run_ended_.load(std::memory_order_acquire);
}

void TelnetThread::start() {
    running = true;
    QThread::start();
}

// From the GUI thread: ends whatever the connection thread waits for, and its run.
void TelnetThread::stop() {
    running = false;
    std::lock_guard lock(link->mutex);
    if (link->telnet)
        link->telnet->interrupt();
    link->stopped.notify_all();
}

// From the GUI thread: makes the connection thread look at its work again.
void TelnetThread::wake() {
    std::lock_guard lock(link->mutex);
    if (link->telnet)
        link->telnet->wake();
}

void TelnetThread::set_reconnect(bool on) {
    reconnect_ = on;
    std::lock_guard lock(link->mutex);
    link->stopped.notify_all();
}

std::string TelnetThread::about_device() const {
    std::string text = " (";
    text.append(ip_address.toStdString()).append(":").append(std::to_string(port)).append(")");
    return text;
}

std::chrono::seconds TelnetThread::reconnect_delay(int attempt) {
    return std::chrono::seconds(attempt >= 4 ? 5 : 1 << std::max(attempt - 1, 0));
}

// One attempt after another while reconnecting is on; otherwise one.
void TelnetThread::run() {
    const QString target = ip_address + QLatin1Char(':') + QString::number(port);
    bool was_up = false; // a connection of this run was up
    int attempt = 0;     // reconnect attempts since a connection last lasted
    for (;;) {
        {
            // A stop before this finds no connection to interrupt, but has lowered `running`.
            std::lock_guard lock(link->mutex);
            link->telnet = std::make_unique<velqor::TelnetConnection>(timeout_, resolver_);
            link->reset_seen_by_write = false;
        }
        bool up = false;
        std::string failure; // what ended the attempt or the connection; empty after a stop
        try {
            emit connection_status(true, QStringLiteral("Connecting to ") + target +
                                             QStringLiteral("..."));
            if (!running)
                throw std::system_error(std::make_error_code(std::errc::operation_canceled));
            link->telnet->open(ip_address.toStdString(), port);
            {
                std::lock_guard lock(link->mutex);
                link->connected = true;
            }
            up = true;
            // Before the status, so that while the status bar says "Connected" the window's
            // commands are on.
            emit link_changed(true);
            emit connection_status(true, QStringLiteral("Connected to ") + target);
            vlog::info("Telnet connection established" + about_device());
            // Each connection is a stream of its own, starting in the default colour.
            link->utf8.reset();
            link->chunks.reset();
            link->raw_colours = {};
            if (was_up)
                emit_event({velqor::WorkerEvent::Kind::reconnected, {}, {}, 0});
            was_up = true;
            const auto up_since = std::chrono::steady_clock::now();
            failure = poll();
            // A device that takes the connection and ends it at once (its one session taken by
            // another client, say) counts as a failed attempt, so the waits grow as they do
            // for refusals instead of a reconnect every second for good.
            if (std::chrono::steady_clock::now() - up_since >= steady_connection_)
                attempt = 0;
        } catch (...) {
            // A stop request cancels a pending connect: that is no failure to report.
            if (running) {
                failure = velqor::describe(std::current_exception());
                std::string record = "Connection to ";
                record.append(target.toStdString()).append(" failed: ").append(failure);
                vlog::info(record);
            }
            if (running && !reconnect_)
                emit connection_status(false,
                                       QStringLiteral("Connection error: ") + from_std(failure));
        }
        hand_over(true);
        close_connection();
        if (up)
            emit link_changed(false);
        if (!running || !reconnect_ || !wait_to_reconnect(target, ++attempt, from_std(failure)))
            break;
    }
    emit connection_status(false, QStringLiteral("Disconnected"));
    run_ended_.store(true, std::memory_order_release);
}

// Counts the wait before reconnect attempt `attempt` down in the status bar, a second at a
// time. False when a stop, or reconnecting turned off, ended it.
bool TelnetThread::wait_to_reconnect(const QString& target, int attempt, const QString& reason) {
    for (auto left = reconnect_delay(attempt); left.count() > 0; --left) {
        emit connection_status(false, QStringLiteral("Reconnecting to %1 in %2 s (attempt %3): %4")
                                          .arg(target)
                                          .arg(left.count())
                                          .arg(attempt)
                                          .arg(reason));
        std::unique_lock lock(link->mutex);
        if (link->stopped.wait_for(lock, std::chrono::seconds(1),
                                   [this] { return !running || !reconnect_; }))
            return false;
    }
    return true;
}

// Reads until a stop request or a failure. Each pass waits for one thing, the connection's
// io_context: for data, or while the read-ahead is full, for a wake; a stop request, a command
// and the window catching up all wake it. Returns what ended the connection as the pane's line
// says it (the reason, for the status bar); empty after a stop.
std::string TelnetThread::poll() {
    try {
        while (running) {
            write_commands();
            hand_over();
            if (link->chunks.gathered().text.size() >= max_read_ahead) {
                link->telnet->wait_for_wake();
                continue;
            }
            const std::string data = link->telnet->read_when_ready();
            const qint64 arrived_ms = QDateTime::currentMSecsSinceEpoch();
            if (data.empty())
                continue; // woken, or only option commands arrived
            vlog::debug("Received " + std::to_string(data.size()) + " bytes");
            take_in(link->utf8.decode(data), arrived_ms);
        }
        emit_held_output();
    } catch (...) {
        emit_held_output();
        if (!running)
            return {}; // the stop request closed the connection under the read: end quietly
        const auto report = velqor::classify_read_failure(read_failure());
        vlog::write(report.level, report.log_message + about_device());
        velqor::WorkerEvent ended{velqor::WorkerEvent::Kind::connection_ended, report.end,
                                  from_std(report.detail), 0};
        emit_event(ended);
        return report.reason();
    }
    return {};
}

// What ended the read now being handled; an end of the stream after a write found the
// connection reset is that reset.
std::exception_ptr TelnetThread::read_failure() const {
    std::exception_ptr failure = std::current_exception();
    if (!link->reset_seen_by_write)
        return failure;
    try {
        std::rethrow_exception(failure);
    } catch (const velqor::EndOfStream&) {
        return std::make_exception_ptr(
            std::system_error(make_error_code(asio::error::connection_reset)));
    } catch (...) {
        return failure;
    }
}

// The window has not shown all it was handed: nothing more goes to it yet.
bool TelnetThread::window_behind() const {
    std::lock_guard lock(link->mutex);
    return link->unshown > max_unshown_output;
}

// Writes the waiting commands, each echoed into the pane (after the output read before it) or
// its failure reported there. A write that timed out has left part of a line on the wire:
// that ends the connection, as a failure of the poll.
void TelnetThread::write_commands() {
    for (;;) {
        Command command;
        {
            std::lock_guard lock(link->mutex);
            if (link->commands.empty())
                return;
            command = std::move(link->commands.front());
            link->commands.pop_front();
        }
        std::string failure;
        std::exception_ptr ends_connection;
        try {
            link->telnet->write(command.line);
        } catch (const std::system_error& e) {
            failure = velqor::describe(std::current_exception());
            if (e.code() == asio::error::timed_out)
                ends_connection = std::current_exception();
            if (e.code() == asio::error::connection_reset)
                link->reset_seen_by_write = true;
        } catch (...) {
            failure = velqor::describe(std::current_exception());
        }
        if (failure.empty()) {
            emit_echo(command.text);
        } else if (!running) {
            // The stop ended the write: no failure to report, and the command counts as unsent.
        } else {
            vlog::error("Failed to send command: " + failure + about_device());
            emit_event({velqor::WorkerEvent::Kind::send_failed, {}, from_std(failure), 0});
        }
        command.written.set_value(failure.empty());
        if (ends_connection)
            std::rethrow_exception(ends_connection);
    }
}

bool TelnetThread::send_command(const QString& command) {
    std::future<bool> written;
    {
        std::lock_guard lock(link->mutex);
        if (!link->connected || !running)
            return false;
        written = queue(command);
    }
    wake();
    // The connection thread takes commands on every pass; a longer wait means the device
    // stopped reading, and the window must not wait for the write time-out.
    return written.wait_for(max_command_wait) == std::future_status::ready && written.get();
}

bool TelnetThread::queue_command(const QString& command) {
    {
        std::lock_guard lock(link->mutex);
        if (!link->connected || !running || link->commands.size() >= max_queued_commands)
            return false;
        queue(command);
    }
    wake();
    return true;
}

// (Under the link's lock.)
std::future<bool> TelnetThread::queue(const QString& command) {
    Command& queued = link->commands.emplace_back();
    queued.text = command;
    queued.line = command.toUtf8().toStdString() + "\r\n";
    return queued.written.get_future();
}

void TelnetThread::disconnect() {
    stop();
    emit connection_status(false, QStringLiteral("Disconnected"));
}

// The end of every attempt, on the connection thread: commands still waiting are not sent, and
// the connection is closed.
void TelnetThread::close_connection() {
    std::deque<Command> left;
    std::unique_ptr<velqor::TelnetConnection> telnet;
    {
        std::lock_guard lock(link->mutex);
        link->connected = false;
        left.swap(link->commands);
        telnet = std::move(link->telnet);
    }
    for (Command& command : left)
        command.written.set_value(false);
    try {
        telnet->close();
    } catch (const std::system_error& e) {
        vlog::error(std::string("OSError: ") + velqor::error_text(e.code()) + about_device());
    } catch (const std::exception& e) {
        vlog::error(std::string("Exception: ") + e.what() + about_device());
    }
}

void TelnetThread::output_shown(qsizetype units) {
    bool released = false;
    {
        std::lock_guard lock(link->mutex);
        released =
            link->unshown > max_unshown_output && link->unshown - units <= max_unshown_output;
        link->unshown -= units;
    }
    // Only a worker holding output waits for this: one with nothing held hands its next read
    // over itself, so a device printing a line at a time doesn't wake it twice per line. (The
    // worker sets the read-ahead before it looks at the count under the lock, so either it
    // saw the count released or the read-ahead is seen here.)
    if (released && read_ahead_ > 0)
        wake();
}

qsizetype TelnetThread::unshown_output() const {
    std::lock_guard lock(link->mutex);
    return link->unshown;
}

// (What QObject does to decide whether an emit has anything to do, on any thread.)
bool TelnetThread::raw_wanted() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TelnetThread::output_received));
}

void TelnetThread::take_in(const std::string& text, qint64 arrived_ms) {
    link->chunks.add(from_std(text), arrived_ms);
    if (raw_wanted())
        link->raw_held += from_std(link->raw_colours.pass(text));
    read_ahead_ = link->chunks.gathered().text.size();
    hand_over();
}

void TelnetThread::emit_echo(const QString& command) {
    hand_over(true);
    const QString echo = command + QLatin1Char('\n');
    velqor::OutputChunk chunk = velqor::styled_chunk(echo);
    chunk.local = true;
    // The echo ends its line: the device's next output starts one.
    link->chunks.line_ended();
    emit_chunk(chunk, echo);
}

void TelnetThread::emit_event(velqor::WorkerEvent event) {
    hand_over(true);
    event.at_ms = QDateTime::currentMSecsSinceEpoch();
    link->chunks.line_ended();
    emit event_occurred(event);
    if (raw_wanted())
        emit output_received(event.pane_line());
}

void TelnetThread::hand_over(bool now) {
    if (link->chunks.gathered().text.isEmpty() || (!now && window_behind()))
        return;
    const velqor::OutputChunk chunk = link->chunks.take();
    read_ahead_ = 0;
    emit_chunk(chunk, std::exchange(link->raw_held, {}));
}

void TelnetThread::emit_chunk(const velqor::OutputChunk& chunk, const QString& raw) {
    {
        std::lock_guard lock(link->mutex);
        link->unshown += chunk.text.size();
    }
    emit output_chunk(chunk);
    if (raw_wanted() && !raw.isEmpty())
        emit output_received(raw);
}

// A colour sequence or a CR held at the end of the stream goes into the pane as text: nothing the
// device sent is lost.
void TelnetThread::emit_held_output() {
    link->chunks.finish(QDateTime::currentMSecsSinceEpoch());
    if (raw_wanted())
        link->raw_held += from_std(link->raw_colours.flush());
    hand_over(true);
}
