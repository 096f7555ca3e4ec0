// The connection worker: one Telnet connection to the device, run on a thread of its own.
// It talks to the window only through its signals. The connection is used by the connection
// thread alone: the GUI thread's send_command, disconnect and output_shown hand their work to
// that thread and wake it, whatever it is waiting for.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TelnetThread : public QThread {
    Q_OBJECT

public:
    static constexpr quint16 default_port = 60077;
    // Text handed to the window but not yet shown, in UTF-16 units, above which the worker
    // stops reading: what the device sends meanwhile waits in the TCP buffers. At 0 the worker
    // reads only once the window has shown everything, so under a flood each read takes in all
    // that arrived meanwhile (up to 64 KB) and the window never has more than one chunk
    // waiting, which keeps it responsive.
    static constexpr qsizetype max_unshown_output = 0;
    // The most UTF-16 units in one chunk of the device's output: one read (64 KB of data bytes,
    // which decode to at most as many units, plus one: a 4-byte character, two units, completed
    // by the read's first byte), a colour sequence held from the read before (up to 64 bytes)
    // and the colour in effect put in front ("ESC [ 3 2 m").
    static constexpr qsizetype max_chunk_units = 64 * 1024 + 1 + 64 + 5;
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

signals:
    void output_received(const QString& text);
    // Beside every output_received, the same text and when it happened, in milliseconds since
    // the epoch: for the device's output the moment the read that brought it completed; for an
    // echo or an event line, the moment it was written or happened. Emitted just before
    // output_received; a window connects one of the two.
    void output_stamped(const QString& text, qint64 arrived_ms);
    void connection_status(bool connected, const QString& message);
    // The connection is up (true, after "Connected to …") or gone (false).
    void link_changed(bool up);
    // A connection is up again after one of this run was lost (reconnecting is on).
    void reconnected();

protected:
    void run() override;

private:
    struct Link;

    void stop();
    void wake();
    std::string poll();
    std::exception_ptr read_failure() const;
    bool backlogged() const;
    void write_commands();
    bool wait_to_reconnect(const QString& target, int attempt, const QString& reason);
    // Emits `text` (output_received and output_stamped); `arrived_ms` 0 stands for now.
    void emit_output(const QString& text, qint64 arrived_ms = 0);
    void emit_held_output();
    void close_connection();

    const QString ip_address;
    const quint16 port;
    std::chrono::milliseconds timeout_{std::chrono::seconds(10)};
    std::chrono::milliseconds steady_connection_{default_steady_connection};
    Resolver resolver_;
    std::atomic<bool> running{false};
    std::atomic<bool> reconnect_{false};
    const std::unique_ptr<Link> link; // the connection and all the worker shares about it
};
