/*
 * Holds highlight rules as rows of a table, whose cells are the only store while the dialog is
 * open. set_rule writes a rule into the cells of a row and rule_at reads it back; moving and
 * recolouring a row go through this pair, so a field missing from either would be lost on the way.
 * OK runs accept, which stops at the first rule that reports a problem, then tries the regular
 * expressions on a long sample line and asks before keeping any that give up. Nothing is written
 * back to the vector passed in: rules() gives the result.
 */
#include "commands/highlight_rules_dialog.h"

#include "commands/order_buttons.h"
#include "patterns/user_pattern.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velqor {

namespace {

// The flags leave out Qt::ItemIsEditable, so the cell can be ticked but not typed into. The check
// state is set even when off, because an item without one shows no box.
QTableWidgetItem* check_item(bool checked) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Index 0 is `first` and index 1 is `second`. rule_at reads the choice back by index, so the order
// of the two texts carries the meaning, not their wording.
QComboBox* choice(const QString& first, const QString& second, bool second_chosen,
                  const QString& name) {
    auto* combo = new QComboBox;
    combo->addItems({first, second});
    combo->setCurrentIndex(second_chosen ? 1 : 0);
    combo->setAccessibleName(name);
    return combo;
}

// A few KB of ordinary log text in one line, which a rule's pattern is tried on when the rules
// are saved: plain words first (a pattern anchored at the start of a line sees them), then
// records, numbers and a separator.
const QString& test_line() {
    // Built on the first call and shared by later ones.
    static const QString line = [] {
        QString text;
        // The size is tested before a piece is added, so the words end at or a little past 1024
        // characters, and the records below at or a little past 3072.
        while (text.size() < 1024)
            text += QStringLiteral("the device reports link up on port three with flow control "
                                   "off and an empty queue ");
        text += QStringLiteral("done. ");
        // The numbers derive from i, so the records differ from each other but the line is the
        // same on each run. For i = 9 the record has seconds 09, milliseconds 333, port 1,
        // rx=13779 and tx=8793.
        for (int i = 0; text.size() < 3072; ++i)
            text += QStringLiteral("2026-12-16 03:32:%1.%2 INFO net: link up on port %3, rate "
                                   "100 Mbit/s, full duplex; rx=%4 tx=%5 err=0 (ok) ")
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg(i * 37 % 1000, 3, 10, QLatin1Char('0'))
                        .arg(i % 8)
                        .arg(i * 1531)
                        .arg(i * 977);
        text += QStringLiteral("0x00000000 0x0000ffff 0xdeadbeef ") + QString(64, u'=') +
                QStringLiteral(" warning: retry 3 of 5 after timeout [code 110]");
        return text;
    }();
    return line;
}

} // namespace

HighlightRulesDialog::HighlightRulesDialog(const std::vector<HighlightRule>& rules, QWidget* parent)
    : QDialog(parent), table(new QTableWidget(0, 8, this)),
      order(new OrderButtons(Qt::Horizontal, this)), problem_label(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Highlight Rules"));
    resize(820, 360);
    table->setAccessibleName(QStringLiteral("Highlight rules"));
    table->setHorizontalHeaderLabels({QStringLiteral("On"), QStringLiteral("Text or pattern"),
                                      QStringLiteral("Regular expression"),
                                      QStringLiteral("Match case"), QStringLiteral("Colour"),
                                      QStringLiteral("Colours the"), QStringLiteral("Of"),
                                      QStringLiteral("Alert")});
    // This call sets the mode of all columns, so the stretch of the pattern column has to come
    // after it.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(pattern, QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    problem_label->setAccessibleName(QStringLiteral("Problem"));
    problem_label->setWordWrap(true);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(order);
    layout->addWidget(problem_label);
    layout->addWidget(box);

    for (const HighlightRule& rule : rules)
        insert_row(table->rowCount(), rule);
    // No row is current yet, so Remove and the move buttons start disabled; currentCellChanged
    // updates them from here on.
    order->update_for(-1, table->rowCount());
    connect(order->add_button, &QPushButton::clicked, this, [this] {
        HighlightRule rule;
        rule.pattern = QStringLiteral("ERROR");
        const int row = table->rowCount();
        // The row has to be filled before the lines below, which make its pattern cell current and
        // open that cell's item for editing.
        insert_row(row, rule);
        table->setCurrentCell(row, pattern);
        table->editItem(table->item(row, pattern));
    });
    connect(order->remove_button, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when no cell is current, as in an empty table.
        if (table->currentRow() >= 0)
            table->removeRow(table->currentRow());
    });
    connect(order->up_button, &QPushButton::clicked, this, [this] { move(-1); });
    connect(order->down_button, &QPushButton::clicked, this, [this] { move(+1); });
    connect(table, &QTableWidget::cellDoubleClicked, this, &HighlightRulesDialog::pick_color);
    // The lambda takes only the first of the signal's arguments, the new current row, which is -1
    // when there is none.
    connect(table, &QTableWidget::currentCellChanged, this,
            [this](int row) { order->update_for(row, table->rowCount()); });
    connect(box, &QDialogButtonBox::accepted, this, &HighlightRulesDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// insertRow leaves the new cells without items, so the row must be filled at once: rule_at reads
// them without a null check.
void HighlightRulesDialog::insert_row(int row, const HighlightRule& rule) {
    table->insertRow(row);
    set_rule(row, rule);
}

// Rebuilds the whole row. The table owns the items and combo boxes and disposes of the ones they
// replace, so pointers to the row's former cells must not be used afterwards.
void HighlightRulesDialog::set_rule(int row, const HighlightRule& rule) {
    table->setItem(row, on, check_item(rule.on));
    table->setItem(row, pattern, new QTableWidgetItem(rule.pattern));
    table->setItem(row, regular_expression, check_item(rule.regular_expression));
    table->setItem(row, match_case, check_item(rule.match_case));
    // The text of this cell is the stored colour, and rule_at parses it back; the background is
    // only for show. QColor(255, 128, 0) is kept as "#ff8000", a form without alpha.
    auto* color_item = new QTableWidgetItem(rule.color.name());
    // Not editable, so the text stays a colour name that QColor can parse.
    color_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    color_item->setBackground(rule.color);
    color_item->setToolTip(QStringLiteral("Double-click to pick another colour"));
    table->setItem(row, color, color_item);
    table->setCellWidget(row, target,
                         choice(QStringLiteral("Background"), QStringLiteral("Text"),
                                rule.color_text, QStringLiteral("Colours the")));
    // The second entry means that whole_line is false, hence the negation here and again in
    // rule_at.
    table->setCellWidget(row, scope,
                         choice(QStringLiteral("Whole line"), QStringLiteral("Match only"),
                                !rule.whole_line, QStringLiteral("Of")));
    table->setItem(row, alert, check_item(rule.alert));
}

// Needs a row that set_rule has filled: the casts rely on target and scope holding a QComboBox,
// and the other columns on holding an item.
HighlightRule HighlightRulesDialog::rule_at(int row) const {
    const auto checked = [&](int column) {
        return table->item(row, column)->checkState() == Qt::Checked;
    };
    const auto second = [&](int column) {
        return static_cast<QComboBox*>(table->cellWidget(row, column))->currentIndex() == 1;
    };
    HighlightRule rule;
    rule.on = checked(on);
    rule.pattern = table->item(row, pattern)->text();
    rule.regular_expression = checked(regular_expression);
    rule.match_case = checked(match_case);
    rule.color = QColor(table->item(row, color)->text());
    rule.color_text = second(target);
    rule.whole_line = !second(scope);
    rule.alert = checked(alert);
    return rule;
}

// Goes from the top row down, so Move Up and Move Down change the order of the result. Rules that
// are switched off are included.
std::vector<HighlightRule> HighlightRulesDialog::rules() const {
    std::vector<HighlightRule> out;
    for (int row = 0; row < table->rowCount(); ++row)
        out.push_back(rule_at(row));
    return out;
}

// Swaps the contents of two neighbouring rows; `by` is -1 for up and +1 for down. The range check
// stands on its own and does not rely on the buttons being disabled.
void HighlightRulesDialog::move(int by) {
    const int row = table->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= table->rowCount())
        return;
    // Copied out first, because the next line replaces the cells of `row`. With row 2 and by -1,
    // row 2 takes the rule of row 1, then row 1 takes the saved one.
    const HighlightRule moving = rule_at(row);
    set_rule(row, rule_at(to));
    set_rule(to, moving);
    // The current cell follows the moved rule, so pressing the button again carries the same rule
    // further.
    table->setCurrentCell(to, pattern);
}

void HighlightRulesDialog::pick_color(int row, int column) {
    // The table reports double clicks in every column.
    if (column != color)
        return;
    const QColor picked = QColorDialog::getColor(QColor(table->item(row, color)->text()), this,
                                                 QStringLiteral("Rule Colour"));
    // An invalid colour means that the colour dialog was cancelled.
    if (!picked.isValid())
        return;
    // Reading the whole rule and writing it back keeps the other columns as the table shows them.
    HighlightRule rule = rule_at(row);
    rule.color = picked;
    set_rule(row, rule);
}

void HighlightRulesDialog::accept() {
    // Problems come first, so the backtracking test below runs only on rules that have passed
    // problem(). Rows that are switched off are asked too.
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString problem = rule_at(row).problem();
        if (!problem.isEmpty()) {
            // Rules are counted from 1 for the user: row 0 is "Rule 1".
            problem_label->setText(QStringLiteral("Rule %1: %2").arg(row + 1).arg(problem));
            table->setCurrentCell(row, pattern);
            return;
        }
    }
    // A pattern that gives up on ordinary text leaves many lines unmarked; the user may still
    // keep it.
    QStringList stopping;
    int first_stopping = -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        const HighlightRule rule = rule_at(row);
        // Plain text rules are not tried on the test line.
        if (!rule.regular_expression)
            continue;
        const UserPattern expression(rule.pattern, rule.match_case
                                                       ? QRegularExpression::NoPatternOption
                                                       : QRegularExpression::CaseInsensitiveOption);
        if (!expression.stops_on(test_line()))
            continue;
        // The pattern is filled in last, so a "%1" within it is shown as typed and not taken for a
        // place marker.
        stopping << QStringLiteral("Rule %1: %2").arg(row + 1).arg(rule.pattern);
        if (first_stopping < 0)
            first_stopping = row;
    }
    // One question covers all the rules found. Any answer but Yes, Escape included, returns to the
    // table with the first of them current and the list in the label.
    if (!stopping.isEmpty()) {
        const QString text =
            (stopping.size() == 1
                 ? QStringLiteral("This pattern gives up on an ordinary test line: too much "
                                  "backtracking.")
                 : QStringLiteral("These patterns give up on an ordinary test line: too much "
                                  "backtracking.")) +
            QStringLiteral("\n\n") + stopping.join(u'\n') +
            QStringLiteral("\n\nLines where a pattern gives up are neither coloured nor "
                           "alerted. Keep the rules as they are?");
        if (QMessageBox::question(this, windowTitle(), text) != QMessageBox::Yes) {
            problem_label->setText(stopping.join(QStringLiteral("; ")) +
                                   QStringLiteral(": too much backtracking"));
            table->setCurrentCell(first_stopping, pattern);
            return;
        }
    }
    // The base class closes the dialog with the result Accepted; an unqualified accept() would
    // call this method again.
    QDialog::accept();
}

} // namespace velqor
