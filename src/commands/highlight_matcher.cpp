#include "commands/highlight_matcher.h"

namespace velqor {

HighlightMatcher::HighlightMatcher(const std::vector<HighlightRule>& rules) {
    for (int i = 0; i < std::ssize(rules); ++i) {
        const HighlightRule& rule = rules[i];
        if (!rule.on || !rule.problem().isEmpty())
            continue;
        QRegularExpression expression(
            rule.regular_expression ? rule.pattern : QRegularExpression::escape(rule.pattern));
        if (!rule.match_case)
            expression.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        expression.optimize();
        QTextCharFormat format;
        if (rule.color_text) {
            format.setForeground(rule.color);
        } else {
            format.setBackground(rule.color);
            format.setProperty(QTextFormat::FullWidthSelection, rule.whole_line);
        }
        compiled_.push_back({i, rule.whole_line, rule.alert, std::move(expression), format});
        alerts_ = alerts_ || rule.alert;
    }
}

template <class F> void HighlightMatcher::for_each_mark(QStringView line, F f) const {
    for (const Compiled& c : compiled_) {
        if (c.whole_line) {
            if (c.expression.match(line).hasMatch())
                f(c, 0, line.size());
            continue;
        }
        for (auto it = c.expression.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedLength() > 0)
                f(c, match.capturedStart(), match.capturedLength());
        }
    }
}

std::vector<HighlightMatcher::Mark> HighlightMatcher::marks(QStringView line) const {
    std::vector<Mark> out;
    for_each_mark(line, [&](const Compiled& c, qsizetype start, qsizetype length) {
        out.push_back({start, length, c.rule});
    });
    return out;
}

void HighlightMatcher::decorate(QStringView line, QList<QTextLayout::FormatRange>& ranges) const {
    for_each_mark(line, [&](const Compiled& c, qsizetype start, qsizetype length) {
        // The layout fills the line's whole width only for a range that takes in the
        // paragraph's end too.
        const bool full_width = c.format.boolProperty(QTextFormat::FullWidthSelection);
        ranges.append({int(start), int(length) + (full_width ? 1 : 0), c.format});
    });
}

int HighlightMatcher::alert(QStringView line) const {
    for (const Compiled& c : compiled_) {
        if (c.alert && c.expression.match(line).hasMatch())
            return c.rule;
    }
    return -1;
}

} // namespace velqor
