#include "session/output_turns.h"

#include "session/device_session.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>

namespace velqor {

OutputTurns::OutputTurns(QObject* parent) : QObject(parent) {
    // A zero timer: the next turn comes after what else the event loop has waiting (input,
    // timers, painting).
    next_turn_.setSingleShot(true);
    next_turn_.setInterval(0);
    connect(&next_turn_, &QTimer::timeout, this, &OutputTurns::take_turns);
}

void OutputTurns::want_turns(DeviceSession* session) {
    if (std::find(waiting_.begin(), waiting_.end(), session) == waiting_.end())
        waiting_.push_back(session);
    if (!next_turn_.isActive())
        next_turn_.start();
}

void OutputTurns::forget(const DeviceSession* session) {
    std::erase(waiting_, session);
}

void OutputTurns::take_turns() {
    if (in_turn_)
        return; // the turn that is on starts the next one
    in_turn_ = true;
    const auto done = qScopeGuard([this] { in_turn_ = false; });
    QElapsedTimer clock;
    clock.start();
    while (!waiting_.empty() && clock.nsecsElapsed() < std::chrono::nanoseconds(budget).count()) {
        DeviceSession* session = waiting_.front();
        waiting_.pop_front();
        // Back in the round before its part is shown: showing may reach forget() (a log that
        // failed closes a tab, say).
        waiting_.push_back(session);
        if (!session->show_part(part_units))
            forget(session);
    }
    if (!waiting_.empty())
        next_turn_.start();
}

} // namespace velqor
