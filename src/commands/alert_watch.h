// Counts the lines that call for attention: each line of the output pane's document (its rows
// joined, for a long one) is looked at once, when it is complete (the next line has begun),
// against the rules with "Alert". Lines already there when the rules change are not looked at
// again. Clearing the pane starts the count afresh. Looking takes at most a few milliseconds
// at a time: what a read brings that takes longer (rules whose patterns give up on its lines)
// is looked at in slices between other events.
#pragma once

#include "commands/highlight_matcher.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QTextDocument;

namespace velqor {

class AlertWatch : public QObject {
    Q_OBJECT
public:
    AlertWatch(QTextDocument* document, QObject* parent = nullptr);

    // Looks at the lines that arrive from now on with `matcher`'s alert rules; `rules` names
    // them.
    void set_rules(std::shared_ptr<const HighlightMatcher> matcher,
                   const std::vector<HighlightRule>& rules);

    int count() const { return count_; }
    // The pattern of the rule the newest alerting line matched.
    const QString& last_pattern() const { return last_pattern_; }
    // Paragraph numbers of the alerting lines, oldest first (the newest max_kept of them).
    const std::vector<int>& lines() const { return lines_; }
    static constexpr std::size_t max_kept = 100'000;

    // The first alerting line after paragraph `after`, wrapping around, that `skipped` (if
    // given) does not pass over; -1 if there is none.
    int next_line(int after, const std::function<bool(int line)>& skipped = {}) const;

    // Line `line` (the paragraph of its first row) calls for attention: `pattern` (a
    // trigger's) matched it.
    void raise(int line, const QString& pattern);

signals:
    // The count changed: a line alerted (`arrived`) or the pane was cleared.
    void changed(bool arrived);

private:
    void on_contents_change(int from, int chars_removed, int chars_added);
    // Looks at the complete paragraphs from next_block_ on, for at most slice_ms once past
    // paragraph `must_reach`.
    void look(int must_reach = 0);
    static constexpr int slice_ms = 8;
    QTimer look_timer_;

    QTextDocument* document_;
    std::shared_ptr<const HighlightMatcher> matcher_;
    QStringList patterns_;
    int next_block_ = 0; // the first paragraph not looked at yet
    // The rows of the line at next_block_, up to this paragraph, continue it (a long line
    // being written: see CaptureLayout::continues).
    int rows_seen_ = 0;
    int blocks_ = 1; // paragraphs in the document after the last change
    int count_ = 0;
    QString last_pattern_;
    std::vector<int> lines_;
};

} // namespace velqor
