// Watches one session's device output for its triggers and says when one fires; the session
// does what the trigger asks (sends, alerts, marks). The session feeds it the device's text,
// without colour sequences, as it shows it, piece by piece as the reads cut it.
//
// A pattern is matched against the line being written as well as a complete one, so a prompt
// without a line break ("login: ", "Hit any key to stop autoboot:  3") fires at once. A match
// consumes the line up to its end: later matches, of any trigger, look only at what follows.
// A trigger fires at most once per line, so a partial line however it grows, and the complete
// line it becomes, fire it once. Patterns look at the last max_window units of a line (a line
// without end costs no more per read).
//
// The guards against loops: text that is not the device's (the echo of a sent command, an
// event's line) is never matched, only ends the device's line; and a trigger that fires more
// than max_per_second times within a second pauses itself and says so, until the triggers are
// set again or the session's triggers are paused and resumed.
#pragma once

#include "automation/trigger.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringView>

#include <deque>
#include <functional>
#include <vector>

namespace velqor {

class TriggerEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int max_per_second = 10;
    static constexpr qsizetype max_window = 4096;

    explicit TriggerEngine(QObject* parent = nullptr);

    // The triggers from the next text on (what the line held so far is not looked at). A
    // trigger equal to one before keeps its hit count and last hit.
    void set_triggers(const std::vector<Trigger>& triggers);
    const std::vector<Trigger>& triggers() const { return triggers_; }

    struct Hits {
        int count = 0;
        QDateTime last; // invalid until the first
    };
    // By the index of the trigger.
    Hits hits(int index) const;
    // Whether the trigger paused itself (it fired too often).
    bool stopped(int index) const;

    // The device's text, without colour sequences; lines end at paragraph_break()s.
    void feed(QStringView text);
    // Text that is not the device's went into the capture: the device's line has ended.
    void line_ended();

    // While paused no trigger fires; resumed, they look at the text that arrives from then on,
    // and the ones that paused themselves are on again.
    void set_paused(bool on);
    bool paused() const { return paused_; }

    // Milliseconds of a steady clock (tests set their own).
    void set_clock(std::function<qint64()> clock) { clock_ = std::move(clock); }

    // The message of a trigger that paused itself.
    static QString stopped_message(const Trigger& trigger);

signals:
    // `trigger` fired on the line that ended `breaks_after` line breaks before the end of the
    // text fed last (0: the line being written).
    void fired(const velqor::Trigger& trigger, int breaks_after);
    // The trigger at `index` fired too often and paused itself; `message` says so.
    void stopped_itself(int index, const QString& message);
    // A hit count changed.
    void hits_changed();

private:
    struct State {
        UserPattern pattern;
        Hits hits;
        std::deque<qint64> recent; // when it fired within the last second
        qint64 last_fired = 0;
        bool fired_before = false;
        bool stopped = false;
        bool fired_on_line = false;
    };
    struct Firing {
        int index;
        int breaks_after;
    };
    void match(int breaks_after);
    void end_line();
    void fire(int index, int breaks_after);

    std::vector<Trigger> triggers_;
    std::vector<State> states_;
    QString line_; // of the line being written, what no match consumed yet
    bool paused_ = false;
    std::function<qint64()> clock_;
    std::vector<Firing> firings_; // of the text being fed, signalled once it is taken in
    std::vector<int> stops_;
};

} // namespace velqor
