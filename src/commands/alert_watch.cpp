#include "commands/alert_watch.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace velqor {

AlertWatch::AlertWatch(QTextDocument* document, QObject* parent)
    : QObject(parent), document_(document) {
    connect(document_, &QTextDocument::contentsChange, this, &AlertWatch::on_contents_change);
}

void AlertWatch::set_rules(std::shared_ptr<const HighlightMatcher> matcher,
                           const std::vector<HighlightRule>& rules) {
    matcher_ = std::move(matcher);
    patterns_.clear();
    for (const HighlightRule& rule : rules)
        patterns_.append(rule.pattern);
    next_block_ = document_->blockCount() - 1;
}

int AlertWatch::next_line(int after) const {
    if (lines_.empty())
        return -1;
    const auto next = std::upper_bound(lines_.begin(), lines_.end(), after);
    return next == lines_.end() ? lines_.front() : *next;
}

void AlertWatch::on_contents_change() {
    if (document_->isEmpty()) {
        next_block_ = 0;
        const bool had = count_ > 0;
        count_ = 0;
        last_pattern_.clear();
        lines_.clear();
        if (had)
            emit changed(false);
        return;
    }
    const int last = document_->blockCount() - 1; // still being written
    if (!matcher_ || !matcher_->alerts() || next_block_ >= last) {
        next_block_ = std::max(next_block_, last);
        return;
    }
    int found = 0;
    for (QTextBlock block = document_->findBlockByNumber(next_block_);
         block.isValid() && block.blockNumber() < last; block = block.next()) {
        const int rule = matcher_->alert(block.text());
        if (rule < 0)
            continue;
        ++found;
        last_pattern_ = patterns_.value(rule);
        lines_.push_back(block.blockNumber());
    }
    next_block_ = last;
    if (lines_.size() > max_kept)
        lines_.erase(lines_.begin(), lines_.end() - max_kept);
    if (found > 0) {
        count_ += found;
        emit changed(true);
    }
}

} // namespace velqor
