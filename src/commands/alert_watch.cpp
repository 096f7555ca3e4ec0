#include "commands/alert_watch.h"

#include "pane/capture_layout.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace velqor {

AlertWatch::AlertWatch(QTextDocument* document, QObject* parent)
    : QObject(parent), document_(document), blocks_(document->blockCount()) {
    connect(document_, &QTextDocument::contentsChange, this, &AlertWatch::on_contents_change);
    // A limited history drops its oldest paragraphs: the lines among them not looked at yet
    // are looked at first, whatever the time it takes.
    if (auto* layout = qobject_cast<CaptureLayout*>(document_->documentLayout()))
        connect(layout, &CaptureLayout::about_to_drop, this, [this](int count) { look(count); });
    look_timer_.setSingleShot(true);
    connect(&look_timer_, &QTimer::timeout, this, [this] { look(); });
}

void AlertWatch::set_rules(std::shared_ptr<const HighlightMatcher> matcher,
                           const std::vector<HighlightRule>& rules) {
    matcher_ = std::move(matcher);
    patterns_.clear();
    for (const HighlightRule& rule : rules)
        patterns_.append(rule.pattern);
    next_block_ = document_->blockCount() - 1;
    blocks_ = document_->blockCount();
}

int AlertWatch::next_line(int after, const std::function<bool(int line)>& skipped) const {
    const auto next = std::upper_bound(lines_.begin(), lines_.end(), after);
    const auto first = std::size_t(next - lines_.begin());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const int line = lines_[(first + i) % lines_.size()];
        if (!skipped || !skipped(line))
            return line;
    }
    return -1;
}

void AlertWatch::raise(int line, const QString& pattern) {
    lines_.insert(std::upper_bound(lines_.begin(), lines_.end(), line), line);
    if (lines_.size() > max_kept)
        lines_.erase(lines_.begin());
    ++count_;
    last_pattern_ = pattern;
    emit changed(true);
}

void AlertWatch::on_contents_change(int from, int chars_removed, int chars_added) {
    const int blocks = std::exchange(blocks_, document_->blockCount());
    if (document_->isEmpty()) {
        next_block_ = 0;
        rows_seen_ = 0;
        const bool had = count_ > 0;
        count_ = 0;
        last_pattern_.clear();
        lines_.clear();
        if (had)
            emit changed(false);
        return;
    }
    if (from == 0 && chars_removed > 0 && chars_added == 0) {
        // The oldest paragraphs were dropped (a limited history): so are their alerts, and the
        // other lines move up.
        const int dropped = blocks - blocks_;
        next_block_ = std::max(0, next_block_ - dropped);
        rows_seen_ = std::max(0, rows_seen_ - dropped);
        lines_.erase(lines_.begin(), std::lower_bound(lines_.begin(), lines_.end(), dropped));
        for (int& line : lines_)
            line -= dropped;
    }
    const int last = blocks_ - 1; // still being written
    if (!matcher_ || !matcher_->alerts() || next_block_ >= last) {
        next_block_ = std::max(next_block_, last);
        return;
    }
    look();
}

void AlertWatch::look(int must_reach) {
    const int last = document_->blockCount() - 1; // still being written
    if (!matcher_ || !matcher_->alerts() || next_block_ >= last)
        return;
    QElapsedTimer clock;
    clock.start();
    int found = 0;
    QTextBlock block = document_->findBlockByNumber(next_block_);
    // A line whose beginning was there before the rules is not looked at.
    while (block.isValid() && block.blockNumber() > 0 && CaptureLayout::continues(block))
        block = block.next();
    while (block.isValid() && block.blockNumber() < last) {
        if (block.blockNumber() >= must_reach && clock.elapsed() >= slice_ms) {
            look_timer_.start(0);
            break;
        }
        // A line is complete once a paragraph that is not one of its rows has begun.
        QTextBlock end =
            document_->findBlockByNumber(std::max(block.blockNumber(), rows_seen_) + 1);
        while (end.isValid() && CaptureLayout::continues(end))
            end = end.next();
        if (!end.isValid()) {
            rows_seen_ = last; // the rows so far of the line being written
            break;
        }
        const int rule =
            matcher_->alert(end == block.next() ? block.text() : CaptureLayout::line_text(block));
        if (rule >= 0) {
            ++found;
            last_pattern_ = patterns_.value(rule);
            lines_.push_back(block.blockNumber());
        }
        block = end;
    }
    next_block_ = block.isValid() ? std::min(block.blockNumber(), last) : last;
    if (lines_.size() > max_kept)
        lines_.erase(lines_.begin(), lines_.end() - max_kept);
    if (found > 0) {
        count_ += found;
        emit changed(true);
    }
}

} // namespace velqor
