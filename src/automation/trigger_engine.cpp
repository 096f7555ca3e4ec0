/*
 * Matches the device's text line by line and signals the firings afterwards. feed() cuts the text
 * at its breaks, gathers the current line in line_ and calls match(), which picks a trigger and
 * leaves the cooldown and the rate limit to fire(). fire() only records the outcome in firings_
 * and stops_, so no receiver can change triggers_ or states_ during the matching. Those two run
 * parallel, index for index.
 */
#include "automation/trigger_engine.h"

#include "connection/output_chunk.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

namespace velqor {

TriggerEngine::TriggerEngine(QObject* parent) : QObject(parent) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clock_ = [timer] { return timer->elapsed(); };
}

void TriggerEngine::set_triggers(const std::vector<Trigger>& triggers) {
    std::vector<State> states(triggers.size());
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        states[i].pattern = triggers[i].compiled();
        // Looked up in the old triggers_, so these may be replaced only after the loop. Just the
        // hits carry over: cooldown, rate window and stop begin afresh.
        const auto before = std::find(triggers_.cbegin(), triggers_.cend(), triggers[i]);
        if (before != triggers_.cend())
            states[i].hits = states_[std::size_t(before - triggers_.cbegin())].hits;
    }
    triggers_ = triggers;
    states_ = std::move(states);
    line_.clear();
    emit hits_changed();
}

TriggerEngine::Hits TriggerEngine::hits(int index) const {
    return index >= 0 && std::size_t(index) < states_.size() ? states_[std::size_t(index)].hits
                                                             : Hits{};
}

bool TriggerEngine::stopped(int index) const {
    return index >= 0 && std::size_t(index) < states_.size() && states_[std::size_t(index)].stopped;
}

void TriggerEngine::set_paused(bool on) {
    paused_ = on;
    if (on)
        return;
    // last_fired and fired_on_line stay as they are, so resuming does not cut a cooldown short.
    line_.clear();
    for (State& state : states_) {
        state.stopped = false;
        state.recent.clear();
    }
}

QString TriggerEngine::stopped_message(const Trigger& trigger) {
    return QStringLiteral("Trigger \u201c%1\u201d paused: it fired more than %2 times a second")
        .arg(trigger.pattern)
        .arg(max_per_second);
}

void TriggerEngine::feed(QStringView text) {
    if (triggers_.empty() || text.isEmpty())
        return;
    // For "a\nb\nc" this is 2: a match on "a" reports 2, on "b" 1 and on "c" 0.
    int breaks = int(std::count_if(text.begin(), text.end(),
                                   [](QChar c) { return paragraph_break(c.unicode()); }));
    qsizetype start = 0;
    for (;;) {
        const auto end = std::find_if(text.begin() + start, text.end(),
                                      [](QChar c) { return paragraph_break(c.unicode()); });
        const qsizetype stop = end - text.begin();
        const bool complete = end != text.end();
        if (!paused_) {
            // Only the last max_window units of the line are looked at.
            const QStringView piece = text.mid(start, stop - start).right(max_window);
            line_ += piece;
            if (line_.size() > max_window)
                line_.remove(0, line_.size() - max_window);
            if (!piece.isEmpty() || complete)
                match(breaks);
        }
        if (!complete)
            break;
        end_line();
        --breaks;
        start = stop + 1;
    }
    // Signalled once the text is taken in: a receiver may send, set other triggers or pause.
    const auto firings = std::exchange(firings_, {});
    const auto stops = std::exchange(stops_, {});
    // The copy keeps the recorded indexes valid even if a receiver calls set_triggers().
    const std::vector<Trigger> triggers = triggers_;
    for (const int index : stops)
        emit stopped_itself(index, stopped_message(triggers[std::size_t(index)]));
    for (const Firing& firing : firings)
        emit fired(triggers[std::size_t(firing.index)], firing.breaks_after);
    if (!firings.empty())
        emit hits_changed();
}

void TriggerEngine::line_ended() {
    end_line();
}

void TriggerEngine::end_line() {
    line_.clear();
    for (State& state : states_)
        state.fired_on_line = false;
}

// The trigger whose match ends first fires; the line up to there is consumed; again until none
// matches what is left.
void TriggerEngine::match(int breaks_after) {
    // Each round marks one more trigger as fired on the line, so the loop ends even when a match
    // is empty.
    for (;;) {
        int best = -1;
        qsizetype best_end = 0;
        for (std::size_t i = 0; i < states_.size(); ++i) {
            const State& state = states_[i];
            if (!triggers_[i].on || state.stopped || state.fired_on_line)
                continue;
            state.pattern.each_match(line_, [&](qsizetype at, qsizetype length) {
                // On a tie the lower index wins. In "login: root", "login: " ends at 7 and "root"
                // at 11, so "login: " fires first and "root" is found in what is left.
                if (best < 0 || at + length < best_end) {
                    best = int(i);
                    best_end = at + length;
                }
                return false;
            });
        }
        if (best < 0)
            return;
        line_.remove(0, best_end);
        // Set before fire() decides: a match refused by the cooldown still uses up the trigger's
        // turn on this line.
        states_[std::size_t(best)].fired_on_line = true;
        fire(best, breaks_after);
    }
}

void TriggerEngine::fire(int index, int breaks_after) {
    const Trigger& trigger = triggers_[std::size_t(index)];
    State& state = states_[std::size_t(index)];
    const qint64 now = clock_();
    // With a cooldown of 500 and a firing at 1000, a match at 1400 is ignored and one at 1500
    // fires. Without fired_before, the initial last_fired of 0 would hold back a first match at
    // 200.
    if (state.fired_before && trigger.cooldown_ms > 0 &&
        now - state.last_fired < trigger.cooldown_ms)
        return;
    while (!state.recent.empty() && now - state.recent.front() >= 1000)
        state.recent.pop_front();
    // The eleventh firing within a second stops the trigger and is not counted as a hit.
    if (state.recent.size() >= std::size_t(max_per_second)) {
        state.stopped = true;
        stops_.push_back(index);
        return;
    }
    state.recent.push_back(now);
    state.last_fired = now;
    state.fired_before = true;
    ++state.hits.count;
    state.hits.last = QDateTime::currentDateTime();
    firings_.push_back({index, breaks_after});
}

} // namespace velqor
