#include "session/device_session.h"

#include "automation/trigger_engine.h"
#include "commands/alert_watch.h"
#include "core/log.h"
#include "pane/capture_layout.h"
#include "pane/output_pane.h"
#include "session/output_turns.h"

#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <limits>

namespace velqor {

DeviceSession::DeviceSession(QTextEdit* output_text, const QColor& default_colour,
                             const QFont& fixed_font, OutputTurns* turns, QObject* parent)
    : QObject(parent), own_turns_(turns ? nullptr : std::make_unique<OutputTurns>()),
      turns_(turns ? turns : own_turns_.get()),
      pane_(std::make_unique<OutputPane>(output_text, default_colour, fixed_font)),
      document_(output_text->document()), alerts_(new AlertWatch(document_, this)),
      triggers_(new TriggerEngine(this)) {
    connect(alerts_, &AlertWatch::changed, this, [this](bool arrived) {
        if (in_front_ || alerts_->count() < seen_alerts_) // in view, or the pane was cleared
            seen_alerts_ = alerts_->count();
        emit alerts_changed(arrived);
    });
    connect(triggers_, &TriggerEngine::fired, this, &DeviceSession::on_trigger);
    connect(triggers_, &TriggerEngine::stopped_itself, this, [this](int, const QString& message) {
        log::info(message.toStdString());
        emit trigger_stopped(message);
    });
}

DeviceSession::~DeviceSession() {
    turns_->forget(this);
    if (log_.is_open())
        show_waiting(); // what arrived is in the log
    if (worker_) {
        // The worker outlives no session: its signals are cut, then it is stopped and waited for.
        QObject::disconnect(worker_.get(), nullptr, this, nullptr);
        worker_.reset();
    }
    log_.close();
}

bool DeviceSession::running() const {
    return worker_ && worker_->isRunning();
}

void DeviceSession::connect_to(const QString& host, const Options& options,
                               const QString& log_path) {
    if (running())
        return;     // one connection per session: Disconnect first
    show_waiting(); // the last connection's, for its log
    host_ = host;
    failure_.clear();
    reconnect_ = options.reconnect;
    pane_->clear();
    triggers_->line_ended();
    if (!log_path.isEmpty())
        start_log(log_path, false);

    worker_ = std::make_unique<TelnetThread>(host, options.port);
    worker_->set_timeout(options.timeout);
    worker_->set_steady_connection(options.steady_connection);
    worker_->set_reconnect(options.reconnect);
    connect(worker_.get(), &TelnetThread::output_chunk, this, &DeviceSession::on_chunk);
    connect(worker_.get(), &TelnetThread::link_changed, this, &DeviceSession::on_link);
    connect(worker_.get(), &TelnetThread::event_occurred, this, &DeviceSession::on_event);
    connect(worker_.get(), &TelnetThread::connection_status, this,
            [this](bool connected, const QString& message) {
                if (!from_worker())
                    return;
                status_message_ = message;
                if (!connected && message.startsWith(QLatin1String("Connection error: ")))
                    failure_ = message;
                if (message.startsWith(QLatin1String("Reconnecting to ")))
                    set_state(State::reconnecting);
                emit status_changed(connected, message);
            });
    connect(worker_.get(), &QThread::finished, this, &DeviceSession::on_thread_finished);
    set_state(State::connecting);
    worker_->start();
}

void DeviceSession::request_stop() {
    if (running())
        worker_->disconnect();
}

void DeviceSession::wait() {
    if (worker_)
        worker_->wait();
}

bool DeviceSession::send(const QString& command) {
    return running() && worker_->send_command(command);
}

bool DeviceSession::queue_send(const QString& command) {
    return running() && worker_->queue_command(command);
}

void DeviceSession::set_reconnect(bool on) {
    reconnect_ = on;
    if (worker_)
        worker_->set_reconnect(on);
}

void DeviceSession::keep_switch(int key, const QString& command) {
    if (key < 0)
        return;
    if (std::size_t(key) >= switches_.size())
        switches_.resize(std::size_t(key) + 1);
    switches_[std::size_t(key)] = command;
}

void DeviceSession::show(const OutputChunk& chunk) {
    show_waiting();
    show_now(chunk);
}

void DeviceSession::wait_for_turn(OutputChunk chunk, bool from_worker) {
    waiting_.push_back({std::move(chunk), 0, from_worker ? worker_.get() : nullptr});
    turns_->want_turns(this);
}

bool DeviceSession::show_part(qsizetype max_units) {
    if (waiting_.empty() || showing_part_)
        return !waiting_.empty(); // (a show reached from a part's signals: the part goes on)
    const QScopedValueRollback showing(showing_part_, true);
    Waiting& next = waiting_.front();
    const qsizetype end = part_end(next.chunk.text, next.shown, max_units);
    if (next.shown == 0 && end == next.chunk.text.size()) {
        show_now(next.chunk);
    } else {
        show_now(chunk_part(next.chunk, next.shown, end));
    }
    next.shown = end;
    if (end < next.chunk.text.size())
        return true;
    const qsizetype units = next.chunk.text.size();
    const TelnetThread* worker = next.worker;
    waiting_.pop_front();
    // Only now may the worker hand over more: what it holds meanwhile waits there.
    if (worker && worker == worker_.get())
        worker_->output_shown(units);
    return !waiting_.empty();
}

void DeviceSession::show_waiting() {
    while (show_part(std::numeric_limits<qsizetype>::max())) {
    }
}

void DeviceSession::show_now(const OutputChunk& chunk) {
    const bool logging = log_.is_open();
    QString added; // for the session log
    pane_->append(chunk, logging ? &added : nullptr);
    if (logging)
        append_to_log(added);
    if (!log_.is_open() && !chunk.text.isEmpty())
        ++output_serial_;
    // An echo is never taken for the device's output: a trigger cannot answer its own send.
    if (chunk.local)
        triggers_->line_ended();
    else
        triggers_->feed(chunk.text);
}

bool DeviceSession::has_unkept_output() const {
    return output_serial_ > kept_serial_ && !pane_->empty();
}

void DeviceSession::mark_kept(qint64 serial) {
    kept_serial_ = std::max(kept_serial_, serial);
}

// A trigger answers as the user does: its line goes the way of a typed command (CR LF, echoed).
void DeviceSession::on_trigger(const Trigger& trigger, int breaks_after) {
    if (!trigger.send.isEmpty() && !queue_send(trigger.send) && link_up())
        log::warning("Trigger not answered: too many commands wait to be sent");
    if (trigger.alert) {
        // The first row of the line it fired on, `breaks_after` lines before the last.
        QTextBlock block = document_->lastBlock();
        for (;;) {
            block = CaptureLayout::line_start(block);
            if (breaks_after-- <= 0 || !block.previous().isValid())
                break;
            block = block.previous();
        }
        alerts_->raise(block.blockNumber(), trigger.pattern);
    }
    if (!trigger.mark.isEmpty())
        emit trigger_mark(trigger.mark);
}

// What a worker replaced by the next Connect still had queued is not this connection's.
bool DeviceSession::from_worker() const {
    return worker_ && sender() == worker_.get();
}

void DeviceSession::on_chunk(const OutputChunk& chunk) {
    if (!from_worker())
        return;
    wait_for_turn(chunk, true);
}

// Each event's line goes into the pane. A device that restarted has forgotten the switches the
// user turned on: they are sent again, so the toggles' labels stay true. The commands set a state
// rather than flip it, so one the device still follows changes nothing.
void DeviceSession::on_event(const WorkerEvent& event) {
    if (!from_worker())
        return;
    wait_for_turn(
        OutputChunk{event.pane_line(), {{0, ColourRun::default_colour}}, {{0, event.at_ms}}, true},
        false);
    if (event.kind != WorkerEvent::Kind::reconnected || !running())
        return;
    for (const QString& command : switches_) {
        if (!command.isEmpty())
            worker_->send_command(command);
    }
}

void DeviceSession::on_link(bool up) {
    if (!from_worker() || !running())
        return;
    if (up)
        set_state(State::connected);
    else if (reconnect_)
        set_state(State::reconnecting);
    emit link_changed(up);
}

void DeviceSession::on_thread_finished() {
    if (!from_worker())
        return;
    show_waiting(); // before the log closes
    log_.close();
    switches_.clear();
    set_state(State::off);
    emit finished();
}

void DeviceSession::start_log(const QString& path, bool with_capture) {
    QString reason = log_.open(path);
    if (reason.isEmpty() && with_capture) {
        reason = log_.append(pane_->plain_text());
        if (reason.isEmpty())
            mark_kept(output_serial_);
    }
    if (!reason.isEmpty()) {
        log_.close();
        emit log_failed(QStringLiteral("not started"), reason);
    }
}

void DeviceSession::close_log() {
    log_.close();
}

void DeviceSession::append_to_log(const QString& text) {
    const QString reason = log_.append(text);
    if (!reason.isEmpty()) {
        log_.close();
        emit log_failed(QStringLiteral("stopped"), reason);
    }
}

void DeviceSession::set_in_front(bool on) {
    in_front_ = on;
    if (on)
        seen_alerts_ = alerts_->count();
    pane_->set_in_front(on);
}

int DeviceSession::unseen_alerts() const {
    return std::max(0, alerts_->count() - seen_alerts_);
}

void DeviceSession::set_state(State state) {
    if (state == state_)
        return;
    state_ = state;
    emit state_changed(state);
}

} // namespace velqor
