#include "pane/capture_search.h"

#include "pane/capture_layout.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace velqor {

CaptureSearch::CaptureSearch(QTextDocument* document) : document_(document) {
    slice_timer_.setSingleShot(true);
    connect(&slice_timer_, &QTimer::timeout, this, &CaptureSearch::search_slice);
    connect(document_, &QTextDocument::contentsChange, this, &CaptureSearch::on_contents_change);
}

void CaptureSearch::start(const QString& needle, Qt::CaseSensitivity sensitivity, int from,
                          bool regular_expression) {
    needle_ = needle;
    sensitivity_ = sensitivity;
    expression_ = UserPattern();
    regular_expression_ = regular_expression;
    if (regular_expression) {
        expression_ = UserPattern(needle, sensitivity == Qt::CaseInsensitive
                                              ? QRegularExpression::CaseInsensitiveOption
                                              : QRegularExpression::NoPatternOption);
        // An invalid expression finds nothing; count_text() says why.
        if (!expression_.isValid())
            needle_.clear();
    }
    from_ = from;
    current_position_ = -1;
    pending_step_ = 0;
    show_first_ = !needle_.isEmpty();
    restart();
}

QString CaptureSearch::invalid_reason() const {
    if (!regular_expression_ || expression_.isValid())
        return {};
    return QStringLiteral("Invalid: %1 at %2")
        .arg(expression_.errorString())
        .arg(expression_.patternErrorOffset() + 1);
}

int CaptureSearch::current_length() const {
    const int index = current();
    if (index >= 0 && index < std::ssize(lengths_))
        return lengths_[index];
    return int(needle_.size());
}

void CaptureSearch::restart() {
    matches_ = {};
    lengths_ = {};
    next_position_ = 0;
    limited_ = false;
    complete_ = needle_.isEmpty();
    if (complete_)
        slice_timer_.stop();
    else
        slice_timer_.start(0);
    emit changed();
}

void CaptureSearch::search_slice() {
    QElapsedTimer clock;
    clock.start();
    for (QTextBlock block = document_->findBlock(next_position_); block.isValid();) {
        // A piece of a line: this paragraph and the rows after it that continue its line, at
        // most batch_rows of them; a longer line goes on in the next piece, which begins with
        // this one's last row, so that a match across the rows' boundary is found.
        struct Row {
            qsizetype offset; // in `text`
            int position;     // in the document
        };
        std::vector<Row> rows;
        QString text;
        QTextBlock row = block;
        for (; row.isValid() && (row == block || CaptureLayout::continues(row)) &&
               rows.size() < batch_rows;
             row = row.next()) {
            rows.push_back({text.size(), row.position()});
            text += row.text();
        }
        const bool line_goes_on = rows.size() > 1 && row.isValid() && CaptureLayout::continues(row);
        // The document position of the character at `offset` in `text`, or just after the one
        // before it (`after`: a match's end).
        const auto position = [&](qsizetype offset, bool after) {
            auto it = std::upper_bound(rows.begin(), rows.end(), offset - (after ? 1 : 0),
                                       [](qsizetype at, const Row& r) { return at < r.offset; });
            const Row& r = *std::prev(it);
            return r.position + int(offset - r.offset);
        };
        const auto found = [&](qsizetype at, qsizetype length) {
            const int start = position(at, false);
            // Already found in the piece before (the rows it shares with this one).
            if (!matches_.empty() && start < matches_.back() + lengths_.back())
                return true;
            if (matches_.size() >= max_matches) {
                limited_ = true;
                return false;
            }
            matches_.push_back(start);
            lengths_.push_back(position(at + length, true) - start);
            return true;
        };
        if (regular_expression_) {
            expression_.each_match(text, found);
        } else {
            for (qsizetype at = text.indexOf(needle_, 0, sensitivity_);
                 at >= 0 && found(at, needle_.size());
                 at = text.indexOf(needle_, at + needle_.size(), sensitivity_)) {
            }
        }
        if (line_goes_on) {
            block = row.previous();
            next_position_ = block.position();
        } else {
            const QTextBlock last = row.isValid() ? row.previous() : document_->lastBlock();
            next_position_ = last.position() + last.length();
            block = row;
        }
        if (limited_)
            break;
        // A pattern that gives up on a line still spends its steps there, and a long line
        // costs more: the clock is read after every line.
        if (clock.elapsed() >= slice_ms) {
            slice_timer_.start(0);
            break;
        }
    }
    complete_ = !slice_timer_.isActive();

    if (current_position_ < 0 && !matches_.empty()) {
        const auto after = std::lower_bound(matches_.begin(), matches_.end(), from_);
        if (const int shown = first_shown(int(after - matches_.begin()), 1); shown >= 0)
            make_current(matches_[shown], show_first_);
        else if (const int first = first_shown(0, 1); complete_ && first >= 0)
            make_current(matches_[first], show_first_);
    }
    take_pending_step();
    emit changed();
}

void CaptureSearch::on_contents_change(int from, int chars_removed, int chars_added) {
    if (needle_.isEmpty())
        return;
    const bool appended =
        chars_removed == 0 && from + chars_added >= document_->characterCount() - 1;
    if (from == 0 && chars_removed > 0 && chars_added == 0 && !document_->isEmpty()) {
        // The oldest paragraphs were dropped (a limited history): so are their matches, and
        // the others move up.
        const auto kept = std::lower_bound(matches_.begin(), matches_.end(), chars_removed);
        lengths_.erase(lengths_.begin(), lengths_.begin() + (kept - matches_.begin()));
        matches_.erase(matches_.begin(), kept);
        for (int& match : matches_)
            match -= chars_removed;
        auto moved = [chars_removed](int position) {
            return position >= chars_removed ? position - chars_removed : -1;
        };
        current_position_ = moved(current_position_);
        from_ = std::max(0, moved(from_));
        next_position_ = std::max(0, next_position_ - chars_removed);
        emit changed();
        return;
    }
    if (!appended) {
        // Cleared or replaced: what was found, and where the user was, is gone.
        from_ = 0;
        current_position_ = -1;
        pending_step_ = 0;
        show_first_ = false;
        restart();
        return;
    }
    QTextBlock block = document_->findBlock(from);
    if (limited_ || !block.isValid())
        return;
    // The text before the paragraph that grew is unchanged; that paragraph is searched again
    // (a match may now end in the new text), then what follows it. In a long line, the row
    // before it too, for a match across their boundary.
    if (CaptureLayout::continues(block) && block.previous().isValid())
        block = block.previous();
    matches_.erase(std::lower_bound(matches_.begin(), matches_.end(), block.position()),
                   matches_.end());
    lengths_.resize(std::min(lengths_.size(), matches_.size()));
    next_position_ = std::min(next_position_, block.position());
    complete_ = false;
    if (!slice_timer_.isActive())
        slice_timer_.start(0);
}

int CaptureSearch::current() const {
    if (current_position_ < 0)
        return -1;
    const auto at = std::lower_bound(matches_.begin(), matches_.end(), current_position_);
    if (at == matches_.end() || *at != current_position_)
        return -1;
    return int(at - matches_.begin());
}

void CaptureSearch::make_current(int position, bool reached) {
    current_position_ = position;
    show_first_ = false;
    if (reached)
        emit current_reached(position);
}

int CaptureSearch::first_shown(int index, int step) const {
    for (; index >= 0 && index < std::ssize(matches_); index += step) {
        if (!skipped(std::size_t(index)))
            return index;
    }
    return -1;
}

void CaptureSearch::next() {
    if (needle_.isEmpty())
        return;
    const int index = current();
    const int following = index >= 0 ? first_shown(index + 1, 1) : -1;
    if (index < 0 && current_position_ < 0 && !complete_)
        show_first_ = true; // shown once found
    else if (following >= 0)
        make_current(matches_[following], true);
    else if (!complete_)
        pending_step_ = 1;
    else if (const int first = first_shown(0, 1); first >= 0)
        make_current(matches_[first], true);
    emit changed();
}

void CaptureSearch::previous() {
    if (needle_.isEmpty())
        return;
    const int index = current();
    const int preceding = index > 0 ? first_shown(index - 1, -1) : -1;
    if (index < 0 && current_position_ < 0 && !complete_)
        show_first_ = true;
    else if (preceding >= 0)
        make_current(matches_[preceding], true);
    else if (!complete_)
        pending_step_ = -1;
    else if (const int last = first_shown(int(matches_.size()) - 1, -1); last >= 0)
        make_current(matches_[last], true);
    emit changed();
}

void CaptureSearch::take_pending_step() {
    const int step = std::exchange(pending_step_, 0);
    if (step > 0)
        next();
    else if (step < 0)
        previous();
}

QString CaptureSearch::count_text() const {
    if (needle_.isEmpty())
        return invalid_reason();
    const QString more = complete_ && !limited_ ? QString() : QStringLiteral("+");
    const auto found = qsizetype(matches_.size());
    if (found == 0)
        return complete_ ? QStringLiteral("No matches") : QStringLiteral("Searching…");
    const int index = current();
    if (index < 0)
        return QStringLiteral("%1%2 found").arg(found).arg(more);
    return QStringLiteral("%1 of %2%3").arg(index + 1).arg(found).arg(more);
}

} // namespace velqor
