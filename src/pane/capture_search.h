// Finds a text in the output pane's document without holding up the window: the history is
// searched in slices of a few milliseconds between other events, text that arrives meanwhile
// is searched as it comes, and any other change of the text (a Clear, a new connection)
// starts the search again. It keeps the positions of the matches and which one is current.
#pragma once

#include "patterns/user_pattern.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QTextDocument;

namespace velqor {

class CaptureSearch : public QObject {
    Q_OBJECT
public:
    explicit CaptureSearch(QTextDocument* document);

    // Searches for `needle` (nothing for an empty one), a regular expression if
    // `regular_expression` (its empty matches are left out). The first match at or after
    // `from` becomes the current one once found, or the first match of all if none follows it.
    void start(const QString& needle, Qt::CaseSensitivity sensitivity, int from,
               bool regular_expression = false);
    const QString& needle() const { return needle_; }
    Qt::CaseSensitivity sensitivity() const { return sensitivity_; }
    bool regular_expression() const { return regular_expression_; }
    // The regular expression searched for, when regular_expression(). Where its match gives
    // up on a line (see UserPattern), the rest of that line has no matches.
    const UserPattern& expression() const { return expression_; }
    // Why the regular expression searched for is not valid, or an empty text.
    QString invalid_reason() const;

    // Document positions of the matches found so far, in order; all of them once complete().
    const std::vector<int>& matches() const { return matches_; }
    bool complete() const { return complete_; }
    // More matches than are kept were found; the search stopped at the last one kept.
    bool limited() const { return limited_; }
    static constexpr std::size_t max_matches = 1'000'000;

    // Index of the current match in matches(), or -1.
    int current() const;
    // Document position of the current match, or -1.
    int current_position() const { return current_position_; }
    // Length of the current match in characters.
    int current_length() const;

    // Makes the next (previous) match current, wrapping around at the end (start). A step
    // that needs matches not found yet is taken once they are. Matches that `skipped` (see
    // set_skipped) passes over are never made current.
    void next();
    void previous();
    // Matches at the document positions this says yes to are passed over (hidden lines).
    void set_skipped(std::function<bool(int position)> skipped) { skipped_ = std::move(skipped); }

    // The count as the find bar shows it: "3 of 41", "No matches"; a "+" while counting.
    QString count_text() const;

signals:
    // The matches found or the current one changed.
    void changed();
    // The user asked for a match and it is now current: show it.
    void current_reached(int position);

private:
    void restart();
    void search_slice();
    void on_contents_change(int from, int chars_removed, int chars_added);
    // Sets the current match by position; `reached`: the user asked for it.
    void make_current(int position, bool reached);
    void take_pending_step();
    bool skipped(std::size_t index) const { return skipped_ && skipped_(matches_[index]); }
    // The first match from `index` on (down to `index` when going back) not skipped, within
    // [0, matches_.size()); -1 if none.
    int first_shown(int index, int step) const;

    static constexpr int slice_ms = 8;
    // Rows of a long line searched as one text (see CaptureLayout::continues).
    static constexpr std::size_t batch_rows = 16;

    QTextDocument* document_;
    QString needle_;
    Qt::CaseSensitivity sensitivity_ = Qt::CaseInsensitive;
    std::vector<int> matches_;
    bool regular_expression_ = false;
    UserPattern expression_;
    std::vector<int> lengths_; // of the matches in the document, beside matches_
    int next_position_ = 0;    // where the first paragraph not searched yet starts
    bool complete_ = true;
    bool limited_ = false;
    int from_ = 0;              // where the first current match is looked for
    int current_position_ = -1; // -1: none yet
    int pending_step_ = 0;      // +1 / -1: a next / previous step waiting for more matches
    bool show_first_ = false;   // the first current match is to be shown once found
    QTimer slice_timer_;
    std::function<bool(int)> skipped_;
};

} // namespace velqor
