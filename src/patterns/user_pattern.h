// A regular expression the user wrote (a highlight rule, Filter, Find), compiled so that a
// match gives up after a bounded number of steps: a pattern that backtracks without end on a
// line (`(a+)+$` on a run of a's) then costs a fraction of a millisecond there instead of
// seconds of a frozen window. A match that gave up counts as no match on that line, and the
// first one names the pattern once as a warning (which the window shows in its status bar).
//
// The pattern stays as the user wrote it (pattern(), error offsets); only the compiled
// expression carries the limit. Copies share the "named already" state, so that Find's search
// and its marks in view, or rules with the same pattern, name it once between them.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <atomic>
#include <memory>

namespace velqor {

class UserPattern {
public:
    // An empty pattern; matches() is false for it.
    UserPattern() = default;
    explicit UserPattern(const QString& pattern, QRegularExpression::PatternOptions options = {});

    // Steps one match may take (per starting position in the line), the same for every
    // pattern. A lower limit the pattern sets itself with (*LIMIT_MATCH=n) is kept. Where a
    // pattern gives up, a 60-character line costs about 0.02 ms (0.15 ms at 100 000 steps: a
    // read of 1000 such lines, tried against two rules with Alert, held the window 0.4 s);
    // ordinary patterns (a word, "E.*R", numbers, "^.*ERROR.*$") need far fewer steps, also on
    // a line of millions of characters.
    static constexpr int step_limit = 10'000;

    const QString& pattern() const { return pattern_; }
    QRegularExpression::PatternOptions patternOptions() const {
        return expression_.patternOptions();
    }
    bool isEmpty() const { return pattern_.isEmpty(); }
    bool isValid() const { return expression_.isValid(); }
    QString errorString() const { return expression_.errorString(); }
    // Where in the user's pattern the error is, from 0; -1 if valid.
    qsizetype patternErrorOffset() const;

    // Whether `text` holds a match.
    bool matches(QStringView text) const;

    // Calls `f(start, length)` for each match of `text` that is not empty, in order, until `f`
    // returns false.
    template <class F> void each_match(QStringView text, F f) const {
        if (!isValid())
            return;
        auto it = expression_.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedLength() > 0 && !f(match.capturedStart(), match.capturedLength()))
                return;
        }
        // The iterator ends on the first attempt that finds nothing; it is not valid when that
        // attempt gave up.
        if (!it.isValid())
            stopped();
    }

    // Whether a search of `text` for every match gives up (without naming the pattern).
    bool stops_on(QStringView text) const;

    // The warning given when a match gives up.
    static QString stopped_message(const QString& pattern);

private:
    void stopped() const;

    QString pattern_;
    QRegularExpression expression_;
    qsizetype inserted_at_ = 0; // where the limit went into the user's pattern
    qsizetype inserted_ = 0;    // and its length
    std::shared_ptr<std::atomic<bool>> named_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace velqor
