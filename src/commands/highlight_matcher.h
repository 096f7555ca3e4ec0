// The highlight rules that are on, compiled: which parts of a line they colour, and whether a
// line calls for attention.
#pragma once

#include "commands/highlight_rule.h"
#include "patterns/user_pattern.h"

#include <QList>
#include <QStringView>
#include <QTextLayout>

#include <vector>

namespace velqor {

class HighlightMatcher {
public:
    HighlightMatcher() = default;
    // The rules that are on and valid; the others are left out.
    explicit HighlightMatcher(const std::vector<HighlightRule>& rules);

    bool empty() const { return compiled_.empty(); }

    // Of a longer line only the start is looked at, so that a device that never ends its line
    // can't make every repaint slower.
    static constexpr qsizetype max_line = 64 * 1024;
    bool alerts() const { return alerts_; }

    // A stretch of a line to colour with `rule` (an index into the rules given). A whole-line
    // rule gives one mark from 0 to the line's length.
    struct Mark {
        qsizetype start;
        qsizetype length;
        int rule;
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    // The marks of `line`, rule by rule in the rules' order, so that a later rule's colour is
    // drawn over an earlier one's. Empty matches mark nothing.
    std::vector<Mark> marks(QStringView line) const;

    // The marks of `line` as the pane's layout draws them, appended to `ranges`: the rule's
    // colour as the background (of the whole line's width for a whole-line rule) or as the
    // text's colour. What a later whole-line rule paints over is left out.
    void decorate(QStringView line, QList<QTextLayout::FormatRange>& ranges) const;

    // The first rule with "Alert" that `line` matches, or -1. A rule whose match gives up on a
    // line (see UserPattern) doesn't match it.
    int alert(QStringView line) const;

private:
    struct Compiled {
        int rule;
        bool whole_line;
        bool alert;
        bool color_text;
        UserPattern expression;
        QTextCharFormat format;
    };
    // Calls `f(start, length)` for each mark of `c` in `line`.
    template <class F> static void each_mark(const Compiled& c, QStringView line, F f);

    std::vector<Compiled> compiled_;
    bool alerts_ = false;
};

} // namespace velqor
