// Shows what the sessions' workers hand over a part at a time, the sessions taking turns, so that
// the window answers between the parts however many devices flood at once: each event-loop turn
// shows parts for about `budget`, one part of each waiting session in a round, the round going on
// where the last turn stopped.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>

namespace velqor {

class DeviceSession;

class OutputTurns : public QObject {
public:
    // The time one event-loop turn spends showing output (a part more at most).
    static constexpr std::chrono::milliseconds budget{8};
    // The most UTF-16 units one part holds: a few milliseconds of showing.
    static constexpr qsizetype part_units = 16 * 1024;

    explicit OutputTurns(QObject* parent = nullptr);

    // `session` has output waiting: it gets turns until it has shown it all.
    void want_turns(DeviceSession* session);
    // `session` goes away: it gets no more turns.
    void forget(const DeviceSession* session);

private:
    void take_turns();

    std::deque<DeviceSession*> waiting_;
    QTimer next_turn_;
    bool in_turn_ = false; // a dialog opened meanwhile runs the event loop: no turn inside a turn
};

} // namespace velqor
