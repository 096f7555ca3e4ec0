// Edits the highlight rules: a table with a row per rule (on, pattern, regular expression,
// match case, colour, what is coloured, whole line or match only, alert); Add, Remove,
// Move Up and Move Down. A double click on a colour picks another.
#pragma once

#include "commands/highlight_rule.h"

#include <QDialog>

#include <vector>

class QLabel;
class QTableWidget;

namespace velqor {

class OrderButtons;

class HighlightRulesDialog : public QDialog {
    Q_OBJECT
public:
    HighlightRulesDialog(const std::vector<HighlightRule>& rules, QWidget* parent = nullptr);

    // The rules as the table shows them.
    std::vector<HighlightRule> rules() const;
    // Replaces row `row` with `rule`.
    void set_rule(int row, const HighlightRule& rule);

    // Accepts only when every rule is valid; otherwise the problem (an invalid regular
    // expression and where) is shown in the dialog and the faulty rule chosen. A regular
    // expression that gives up on a few KB of ordinary log text (too much backtracking) is
    // named in a question; the user may keep it or go back to the rules.
    void accept() override;

    enum Column { on, pattern, regular_expression, match_case, color, target, scope, alert };

    QTableWidget* table;
    OrderButtons* order;
    QLabel* problem_label;

private:
    void insert_row(int row, const HighlightRule& rule);
    HighlightRule rule_at(int row) const;
    void move(int by);
    void pick_color(int row, int column);
};

} // namespace velqor
