// Edits the triggers: a table with a row per trigger (on, pattern, regular expression, match
// case, what it sends, alert, mark, cooldown) and, read-only, how often it fired in the tab in
// front and when last; Add, Remove, Move Up and Move Down.
#pragma once

#include "automation/trigger.h"

#include <QDateTime>
#include <QDialog>

#include <vector>

class QLabel;
class QTableWidget;

namespace velqor {

class OrderButtons;

class TriggersDialog : public QDialog {
    Q_OBJECT
public:
    struct Hits {
        int count = 0;
        QDateTime last;
        bool stopped = false; // paused itself
    };
    // `hits[i]` for `triggers[i]` (fewer: none for the rest).
    TriggersDialog(const std::vector<Trigger>& triggers, const std::vector<Hits>& hits,
                   QWidget* parent = nullptr);

    // The triggers as the table shows them.
    std::vector<Trigger> triggers() const;

    // Accepts only when every trigger is valid; otherwise the problem is shown in the dialog and
    // the faulty trigger chosen.
    void accept() override;

    enum Column {
        on,
        pattern,
        regular_expression,
        match_case,
        send,
        alert,
        mark,
        cooldown,
        hits_count,
        last_hit
    };

    QTableWidget* table;
    OrderButtons* order;
    QLabel* problem_label;

private:
    void set_trigger(int row, const Trigger& trigger, const Hits& hits);
    Trigger trigger_at(int row) const;
    Hits hits_at(int row) const;
    void move(int by);
};

} // namespace velqor
