// One device's session: its connection worker, the capture in its output pane, its session log,
// its alerts and the debug switches it was told to keep on, wired to each other here. The window
// shows sessions and turns the user's actions into calls on the one in front; what it needs to
// know comes out as the signals below.
#pragma once

#include "connection/output_chunk.h"
#include "connection/telnet_thread.h"
#include "connection/worker_event.h"
#include "files/session_log.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

class QTextDocument;
class QTextEdit;

namespace velqor {

struct Trigger;
class AlertWatch;
class OutputPane;
class OutputTurns;
class TriggerEngine;

class DeviceSession : public QObject {
    Q_OBJECT
public:
    // Not connected; connecting (the first attempt of a Connect); connected; waiting to
    // reconnect or trying again after the link was lost.
    enum class State { off, connecting, connected, reconnecting };

    // How a Connect opens the connection.
    struct Options {
        quint16 port = TelnetThread::default_port;
        std::chrono::milliseconds timeout = std::chrono::seconds(10);
        std::chrono::milliseconds steady_connection = TelnetThread::default_steady_connection;
        bool reconnect = false;
    };

    // Shows its capture in `output_text` (taken over by the pane) in `fixed_font`,
    // `default_colour` where the device sets none; what the worker hands over, in the `turns`
    // the window's sessions share (none: turns of its own).
    DeviceSession(QTextEdit* output_text, const QColor& default_colour, const QFont& fixed_font,
                  OutputTurns* turns = nullptr, QObject* parent = nullptr);
    ~DeviceSession() override; // stops the worker and waits for its thread

    OutputPane* pane() const { return pane_.get(); }
    AlertWatch* alerts() const { return alerts_; }
    // Answers the device's output as the triggers say (the window sets them, pauses them).
    TriggerEngine* triggers() const { return triggers_; }
    // The worker of the last Connect while there is one (it stays after its thread ended, until
    // the next Connect).
    TelnetThread* worker() const { return worker_.get(); }

    // The address of the last Connect.
    const QString& host() const { return host_; }
    State state() const { return state_; }
    bool running() const; // the worker's thread runs (connecting, connected or reconnecting)
    bool link_up() const { return state_ == State::connected; }
    // The worker's last status message ("Connected to …", "Reconnecting to … in 2 s", …).
    const QString& status_message() const { return status_message_; }
    // Why the last Connect ended, when it failed ("Connection error: …"); empty otherwise.
    const QString& failure() const { return failure_; }

    // Empties the pane and connects to `host`; a log, when `log_path` is given, records the
    // session from here on.
    void connect_to(const QString& host, const Options& options, const QString& log_path = {});
    // Asks the worker to stop (it emits "Disconnected"); returns at once.
    void request_stop();
    // Waits until the worker's thread has ended.
    void wait();
    // Sends `command` while the link is up; whether it was handed to the connection.
    bool send(const QString& command);
    // Queues `command` to be sent as send() does, without waiting for the write (a trigger's
    // answer); whether it was queued.
    bool queue_send(const QString& command);
    void set_reconnect(bool on);

    // A switch of the device that the user turned on (`command`, under `key`) or off (an empty
    // command): the ones on are sent again whenever the connection comes back, since a device
    // that restarted has forgotten them. All are off again once the session ends.
    void keep_switch(int key, const QString& command);

    // The device's output and the lines of the worker's events, into the pane and the log, now
    // (after what waits for its turn).
    void show(const OutputChunk& chunk);
    // Shows `chunk` in this session's turns, after what waits (as the worker's chunks go).
    void queue(OutputChunk chunk) { wait_for_turn(std::move(chunk), false); }
    // Shows what waits for its turn: the next at most `max_units` of it, cut after a line break
    // where one is near (the worker hears that a chunk was shown once it all is). Whether more
    // waits.
    bool show_part(qsizetype max_units);
    // Shows all that waits.
    void show_waiting();
    bool output_waiting() const { return !waiting_.empty(); }

    // The session log: opened at `path` with what the pane holds (`with_capture`) or from now on.
    bool log_open() const { return log_.is_open(); }
    void start_log(const QString& path, bool with_capture);
    void close_log();
    QString log_path() const { return log_.path(); }

    // Whether the pane holds output that neither a session log nor a Save has kept. A Save
    // keeps what the pane held when it took its text: `mark_kept(output_serial())` then.
    bool has_unkept_output() const;
    qint64 output_serial() const { return output_serial_; }
    void mark_kept(qint64 serial);

    // Alerts that arrived while the session was not in front (the window's badge).
    int unseen_alerts() const;
    void set_in_front(bool on);
    bool in_front() const { return in_front_; }

signals:
    void state_changed(velqor::DeviceSession::State state);
    // The worker's status for the status bar; `connected` as the worker says it.
    void status_changed(bool connected, const QString& message);
    // The connection came up or went (the commands act only while it is up).
    void link_changed(bool up);
    // The worker's thread ended: the session is off.
    void finished();
    // The session log could not go on; it is closed. `what`: "stopped" or "not started".
    void log_failed(const QString& what, const QString& reason);
    // The count of alerting lines changed (`arrived`: a line alerted).
    void alerts_changed(bool arrived);
    // A trigger paused itself: `message` says which and why.
    void trigger_stopped(const QString& message);
    // A trigger with a mark fired: its note.
    void trigger_mark(const QString& note);

private:
    void set_state(State state);
    bool from_worker() const;
    void on_chunk(const OutputChunk& chunk);
    void on_event(const WorkerEvent& event);
    void on_link(bool up);
    void on_thread_finished();
    void append_to_log(const QString& text);
    void show_now(const OutputChunk& chunk);
    void wait_for_turn(OutputChunk chunk, bool from_worker);
    void on_trigger(const Trigger& trigger, int breaks_after);

    // What the worker handed over, waiting for its turn to be shown.
    struct Waiting {
        OutputChunk chunk;
        qsizetype shown = 0;                  // of chunk.text
        const TelnetThread* worker = nullptr; // to hear that it was shown; none for event lines
    };

    std::unique_ptr<OutputTurns> own_turns_;
    OutputTurns* turns_ = nullptr;
    std::deque<Waiting> waiting_;
    bool showing_part_ = false;
    std::unique_ptr<OutputPane> pane_;
    QTextDocument* document_ = nullptr; // the pane's
    AlertWatch* alerts_ = nullptr;
    TriggerEngine* triggers_ = nullptr;
    std::unique_ptr<TelnetThread> worker_;
    SessionLog log_;
    QString host_;
    State state_ = State::off;
    QString status_message_;
    QString failure_;
    std::vector<QString> switches_; // by key: the command to send again, or empty
    int seen_alerts_ = 0;           // of the alert count, while in front
    bool in_front_ = true;
    bool reconnect_ = false;
    qint64 output_serial_ = 0; // counts output shown that no log took
    qint64 kept_serial_ = 0;   // of that, kept by a Save or a log started with the capture
};

} // namespace velqor
