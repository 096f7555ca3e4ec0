/*
 * Compiles the usable rules once, in their order, into compiled_; marking, drawing and alerting
 * then run over that list. Each entry carries its rule's index in the list given, since skipped
 * rules shift the positions: with rule 0 off, compiled_[0] holds rule 1. Matching looks at no more
 * than the first max_line characters of a line.
 */
#include "commands/highlight_matcher.h"

#include <algorithm>

namespace velqor {

HighlightMatcher::HighlightMatcher(const std::vector<HighlightRule>& rules) {
    for (int i = 0; i < std::ssize(rules); ++i) {
        const HighlightRule& rule = rules[i];
        if (!rule.on || !rule.problem().isEmpty())
            continue;
        // Plain text is escaped so that both kinds of rule run through the same matching: "a.b"
        // then finds only a real dot.
        const QString pattern =
            rule.regular_expression ? rule.pattern : QRegularExpression::escape(rule.pattern);
        const QRegularExpression::PatternOptions options =
            rule.match_case ? QRegularExpression::NoPatternOption
                            : QRegularExpression::CaseInsensitiveOption;
        // Rules with the same pattern share it: compiled once, and named once where it gives
        // up.
        const auto same = std::find_if(compiled_.begin(), compiled_.end(), [&](const Compiled& c) {
            return c.expression.pattern() == pattern && c.expression.patternOptions() == options;
        });
        // Copied out before the push_back below, which may move the entries `same` points into.
        UserPattern expression =
            same != compiled_.end() ? same->expression : UserPattern(pattern, options);
        QTextCharFormat format;
        if (rule.color_text) {
            format.setForeground(rule.color);
        } else {
            format.setBackground(rule.color);
            format.setProperty(QTextFormat::FullWidthSelection, rule.whole_line);
        }
        compiled_.push_back(
            {i, rule.whole_line, rule.alert, rule.color_text, std::move(expression), format});
        alerts_ = alerts_ || rule.alert;
    }
}

// The cut also limits the mark of a whole-line rule: a line of 70000 characters gives a mark of
// length 65536.
template <class F> void HighlightMatcher::each_mark(const Compiled& c, QStringView line, F f) {
    line = line.first(std::min(line.size(), max_line));
    if (c.whole_line) {
        if (c.expression.matches(line))
            f(0, line.size());
        return;
    }
    c.expression.each_match(line, [&](qsizetype start, qsizetype length) {
        f(start, length);
        return true;
    });
}

std::vector<HighlightMatcher::Mark> HighlightMatcher::marks(QStringView line) const {
    std::vector<Mark> out;
    for (const Compiled& c : compiled_)
        each_mark(c, line, [&](qsizetype start, qsizetype length) {
            out.push_back({start, length, c.rule});
        });
    return out;
}

// From the last rule back: once a whole-line rule has matched, the earlier rules that colour
// the same (background or text) would be painted over, so they are neither matched nor drawn.
// The colours are opaque.
void HighlightMatcher::decorate(QStringView line, QList<QTextLayout::FormatRange>& ranges) const {
    // `ranges` may already hold entries of the caller's; only those added from here on are
    // reversed at the end.
    const qsizetype first = ranges.size();
    bool background_done = false;
    bool text_done = false;
    for (auto c = compiled_.rbegin(); c != compiled_.rend(); ++c) {
        // Background and text are tracked apart, because a whole-line text colour hides no
        // background.
        bool& done = c->color_text ? text_done : background_done;
        if (done)
            continue;
        each_mark(*c, line, [&](qsizetype start, qsizetype length) {
            ranges.append({int(start), int(length), c->format});
            // Reached only for a mark, so a whole-line rule that doesn't match hides nothing.
            done = c->whole_line;
        });
    }
    // Later ranges are drawn over earlier ones, so the rules' order must be restored: rule 2 then
    // rule 0 as appended becomes rule 0, rule 2. Matches within one rule end up reversed too,
    // which doesn't matter as they don't overlap.
    std::reverse(ranges.begin() + first, ranges.end());
}

int HighlightMatcher::alert(QStringView line) const {
    line = line.first(std::min(line.size(), max_line));
    for (const Compiled& c : compiled_) {
        if (c.alert && c.expression.matches(line))
            return c.rule;
    }
    return -1;
}

} // namespace velqor
