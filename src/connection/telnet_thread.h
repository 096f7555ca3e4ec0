// The connection worker: one Telnet connection to the device, run on a thread of its own.
// It talks to the window only through its signals. The connection is used by the connection
// thread alone: the GUI thread's send_command, disconnect and output_shown hand their work to
// that thread and wake it, whatever it is waiting for.
#pragma once

#include "connection/output_chunk.h"
#include "connection/worker_event.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

class TelnetThread : public QThread {
    Q_OBJECT

public:
    static constexpr quint16 default_port = 60077;
    // Text handed to the window but not yet shown, in UTF-16 units, above which the worker
    // hands over nothing more of the device's output: at 0 it hands over once the window has
    // shown everything, so the window never has more than one chunk of it waiting, which keeps
    // it responsive (an echo or an event line goes at once, as a chunk of its own). Meanwhile
    // the worker goes on reading, into a read-ahead of its own, so each line is stamped when it
    // arrives; all that is held goes to the window as one chunk once it has caught up.
    static constexpr qsizetype max_unshown_output = 0;
    // The most UTF-16 units one read adds: 64 KB of data bytes, which decode to at most as many
    // units, plus one (a 4-byte character, two units, completed by the read's first byte), a
    // colour sequence held from the read before (up to 64 bytes) and the colour in effect put
    // in front ("ESC [ 3 2 m").
    static constexpr qsizetype max_chunk_units = 64 * 1024 + 1 + 64 + 5;
    // The read-ahead's bound in UTF-16 units (512 KB of text; 256 KB of a device's ASCII, some
    // seconds of a busy log): once it holds this much the worker stops reading, and what the
    // device sends meanwhile waits in the TCP buffers. A chunk holds at most this plus one
    // read, so the window takes no longer than about a tenth of a second over one.
    static constexpr qsizetype max_read_ahead = 256 * 1024;
    static constexpr qsizetype max_handed_over = max_read_ahead + max_chunk_units;
    // The longest send_command waits for the connection thread to write a command: far below
    // the write time-out, so a device that stopped reading never freezes the window.
    static constexpr std::chrono::milliseconds max_command_wait{250};

    // Turns a host text into numeric addresses (the connection's resolver; tests replace it).
    using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

    explicit TelnetThread(const QString& ip_address, quint16 port = default_port,
                          QObject* parent = nullptr);
    // Stops the connection and waits for the thread; the owner disconnects the signals first.
    ~TelnetThread() override;

    // Raises `running`, then starts the connection thread.
    void start();

    // Has the connection thread write `command` (UTF-8) and CR LF to the device and waits, at most
    // max_command_wait, for the outcome. Returns true if the command was written by then; false
    // if there is no connection (yet), the write failed, or it is still pending. The connection
    // thread echoes the command into the pane once written, after the output read before it,
    // or reports the failure there; a write that times out ends the connection as a failure.
    bool send_command(const QString& command);
    // Queues `command` as send_command does, without waiting for the write: for answers the
    // program gives by itself (triggers), which must not hold the window while a device doesn't
    // read. False without a connection or while max_queued_commands wait already.
    bool queue_command(const QString& command);
    static constexpr std::size_t max_queued_commands = 64;

    // Stops the connection thread: a pending lookup, connect, wait or write ends at once, and the
    // thread closes the connection and ends. Reports "Disconnected" on every call.
    void disconnect();

    // The window has shown `units` UTF-16 units of text this worker emitted.
    void output_shown(qsizetype units);

    // Connection and send time-out (10 s unless a test shortens it before start).
    void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // The host-name lookup (the platform's unless a test sets another before start).
    void set_resolver(Resolver resolver) { resolver_ = std::move(resolver); }

    // Reconnect automatically. While on, a connection that ends other than by disconnect() and
    // an attempt that fails don't end the run: after a wait of reconnect_delay (the status bar
    // counts it down) the worker tries again, until an attempt succeeds or disconnect() is
    // called. Any thread, any time; turned off during a wait, it ends the run.
    void set_reconnect(bool on);

    // The wait before reconnect attempt `attempt` (1, 2, …): 1, 2, 4, 5, 5 … s. The count
    // starts again only after a connection that stayed up for the steady time (3 s unless a
    // test sets another before start).
    static std::chrono::seconds reconnect_delay(int attempt);
    static constexpr std::chrono::seconds default_steady_connection{3};
    void set_steady_connection(std::chrono::milliseconds time) { steady_connection_ = time; }

    // Text emitted but not yet reported shown, in UTF-16 units (benchmarks watch it).
    qsizetype unshown_output() const;
    // Text read but not yet handed over, in UTF-16 units (the read-ahead).
    qsizetype read_ahead() const { return read_ahead_; }

signals:
    // The device's output, echoes and event lines as text with colour sequences (each chunk
    // self-contained: the colour in effect goes in front): for a receiver that wants the text
    // as the device sent it. Made only while a receiver is connected (from the next read on).
    void output_received(const QString& text);
    // The device's output and echoes, split into text and colours, with when each line
    // arrived: for the device's output the moment the read that brought its first byte
    // completed; for an echo, the moment it was written.
    void output_chunk(const velqor::OutputChunk& chunk);
    // Reconnected, the connection ended, a command not sent: in order with the chunks.
    void event_occurred(const velqor::WorkerEvent& event);
    void connection_status(bool connected, const QString& message);
    // The connection is up (true, just before "Connected to …") or gone (false).
    void link_changed(bool up);

protected:
    void run() override;

private:
    struct Link;

    void stop();
    void wake();
    std::string poll();
    std::exception_ptr read_failure() const;
    bool window_behind() const;
    void write_commands();
    std::future<bool> queue(const QString& command);
    bool wait_to_reconnect(const QString& target, int attempt, const QString& reason);
    // Adds the device's `text` (decoded, with its colour sequences), read at `arrived_ms`, to
    // the read-ahead and hands it over if the window has caught up.
    void take_in(const std::string& text, qint64 arrived_ms);
    // Hands over the echo of `command` at once, as a chunk of its own after all that was read
    // before it.
    void emit_echo(const QString& command);
    // Hands over `event` at once, after all that was read before it.
    void emit_event(velqor::WorkerEvent event);
    // Hands the read-ahead over as one chunk (output_chunk, output_received): once the window
    // has caught up, or with `now` at once.
    void hand_over(bool now = false);
    // Whether output_received has a receiver.
    bool raw_wanted() const;
    // Emits `chunk` (and `raw` through output_received) and counts it as not yet shown.
    void emit_chunk(const velqor::OutputChunk& chunk, const QString& raw);
    void emit_held_output();
    void close_connection();

    const QString ip_address;
    // " (10.0.0.1:60077)": what every log record about this connection ends with.
    std::string about_device() const;
    const quint16 port;
    std::chrono::milliseconds timeout_{std::chrono::seconds(10)};
    std::chrono::milliseconds steady_connection_{default_steady_connection};
    Resolver resolver_;
    std::atomic<bool> running{false};
    std::atomic<bool> reconnect_{false};
    // Set as run() ends, read by the destructor after wait(): the join made visible to a
    // thread checker, which can't see the one inside an uninstrumented Qt, so the memory of a
    // destroyed worker can be reused without a false report.
    std::atomic<bool> run_ended_{false};
    std::atomic<qsizetype> read_ahead_{0};
    const std::unique_ptr<Link> link; // the connection and all the worker shares about it
};
