/*
 * Holds triggers as rows of a table, together with how often and when each one fired. set_trigger
 * writes a trigger and its hits into a row; trigger_at and hits_at read them back, and a move uses
 * all three so that the hits travel with their trigger. The hits are for display and are not part
 * of what triggers() returns. OK runs accept, which closes the dialog only if the number of
 * triggers is within the limit and none reports a problem.
 */
#include "commands/triggers_dialog.h"

#include "commands/order_buttons.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velqor {

namespace {

// Can be ticked but not typed into, as Qt::ItemIsEditable is left out.
QTableWidgetItem* check_item(bool checked) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

QTableWidgetItem* read_only(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// The three roles share one value without clashing because each is used on an item of a different
// column. Two of them on the same item would need different values.
constexpr int hits_role = Qt::UserRole;    // on the hit count: the count
constexpr int last_role = Qt::UserRole;    // on the last hit: its time
constexpr int stopped_role = Qt::UserRole; // on the pattern: paused itself

} // namespace

TriggersDialog::TriggersDialog(const std::vector<Trigger>& triggers, const std::vector<Hits>& hits,
                               QWidget* parent)
    : QDialog(parent), table(new QTableWidget(0, 10, this)),
      order(new OrderButtons(Qt::Horizontal, this)), problem_label(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Triggers"));
    resize(960, 360);
    table->setAccessibleName(QStringLiteral("Triggers"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("On"), QStringLiteral("When the output shows"),
         QStringLiteral("Regular expression"), QStringLiteral("Match case"), QStringLiteral("Send"),
         QStringLiteral("Alert"), QStringLiteral("Mark"), QStringLiteral("Cooldown (ms)"),
         QStringLiteral("Hits"), QStringLiteral("Last hit")});
    // Applies to all columns, so the two stretched ones must be set after it.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(pattern, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(send, QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    problem_label->setAccessibleName(QStringLiteral("Problem"));
    problem_label->setWordWrap(true);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    box->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(order);
    layout->addWidget(problem_label);
    layout->addWidget(box);

    for (std::size_t i = 0; i < triggers.size(); ++i) {
        table->insertRow(table->rowCount());
        // insertRow adds empty cells at the end, and rowCount() - 1 is then the index of the new
        // row.
        set_trigger(table->rowCount() - 1, triggers[i], i < hits.size() ? hits[i] : Hits{});
    }
    order->update_for(-1, table->rowCount());
    connect(order->add_button, &QPushButton::clicked, this, [this] {
        Trigger trigger;
        trigger.pattern = QStringLiteral("login: ");
        const int row = table->rowCount();
        table->insertRow(row);
        // The empty Hits give the new trigger a count of 0 and "never" as its last hit.
        set_trigger(row, trigger, {});
        table->setCurrentCell(row, pattern);
        table->editItem(table->item(row, pattern));
    });
    connect(order->remove_button, &QPushButton::clicked, this, [this] {
        if (table->currentRow() >= 0)
            table->removeRow(table->currentRow());
    });
    connect(order->up_button, &QPushButton::clicked, this, [this] { move(-1); });
    connect(order->down_button, &QPushButton::clicked, this, [this] { move(+1); });
    connect(table, &QTableWidget::currentCellChanged, this,
            [this](int row) { order->update_for(row, table->rowCount()); });
    connect(box, &QDialogButtonBox::accepted, this, &TriggersDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Rebuilds the whole row; the table disposes of the items and the spin box that were there. Hits
// are stored twice, as text to show and as data under a role, because the text alone could not be
// read back: it may say "12 (paused)", or give a time without its date.
void TriggersDialog::set_trigger(int row, const Trigger& trigger, const Hits& hits) {
    table->setItem(row, on, check_item(trigger.on));
    auto* pattern_item = new QTableWidgetItem(trigger.pattern);
    pattern_item->setData(stopped_role, hits.stopped);
    // The item is new, so a row whose trigger is not paused carries no tooltip from an earlier
    // one.
    if (hits.stopped)
        pattern_item->setToolTip(QStringLiteral("Paused: it fired too often"));
    table->setItem(row, pattern, pattern_item);
    table->setItem(row, regular_expression, check_item(trigger.regular_expression));
    table->setItem(row, match_case, check_item(trigger.match_case));
    table->setItem(row, send, new QTableWidgetItem(trigger.send));
    table->setItem(row, alert, check_item(trigger.alert));
    table->setItem(row, mark, new QTableWidgetItem(trigger.mark));
    auto* spin = new QSpinBox;
    // The range must come before the value: a new QSpinBox ends at 99 and would cut a cooldown of
    // 500 to 99. A value outside this range is still clamped to it.
    spin->setRange(0, Trigger::max_cooldown_ms);
    spin->setValue(trigger.cooldown_ms);
    spin->setAccessibleName(QStringLiteral("Cooldown in milliseconds"));
    table->setCellWidget(row, cooldown, spin);
    auto* count = read_only(hits.stopped ? QStringLiteral("%1 (paused)").arg(hits.count)
                                         : QString::number(hits.count));
    count->setData(hits_role, hits.count);
    table->setItem(row, hits_count, count);
    // An invalid time stands for no hit so far.
    auto* last = read_only(hits.last.isValid() ? hits.last.toString(QStringLiteral("HH:mm:ss"))
                                               : QStringLiteral("never"));
    last->setData(last_role, hits.last);
    table->setItem(row, last_hit, last);
}

// Needs a row filled by set_trigger, since cells are used without a null check. Texts are taken as
// typed, without trimming: the space at the end of "login: " is kept.
Trigger TriggersDialog::trigger_at(int row) const {
    const auto checked = [&](int column) {
        return table->item(row, column)->checkState() == Qt::Checked;
    };
    Trigger trigger;
    trigger.on = checked(on);
    trigger.pattern = table->item(row, pattern)->text();
    trigger.regular_expression = checked(regular_expression);
    trigger.match_case = checked(match_case);
    trigger.send = table->item(row, send)->text();
    trigger.alert = checked(alert);
    trigger.mark = table->item(row, mark)->text();
    trigger.cooldown_ms = static_cast<QSpinBox*>(table->cellWidget(row, cooldown))->value();
    return trigger;
}

// Reads the data roles, not the shown texts. Editing a pattern changes only the text of its item,
// so the paused flag and the count stay with the row.
TriggersDialog::Hits TriggersDialog::hits_at(int row) const {
    return {table->item(row, hits_count)->data(hits_role).toInt(),
            table->item(row, last_hit)->data(last_role).toDateTime(),
            table->item(row, pattern)->data(stopped_role).toBool()};
}

// In row order from the top, including triggers that are switched off.
std::vector<Trigger> TriggersDialog::triggers() const {
    std::vector<Trigger> out;
    for (int row = 0; row < table->rowCount(); ++row)
        out.push_back(trigger_at(row));
    return out;
}

// Swaps the contents of two neighbouring rows, `by` being -1 for up and +1 for down; it does
// nothing when there is no current row or no neighbour on that side.
void TriggersDialog::move(int by) {
    const int row = table->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= table->rowCount())
        return;
    // Trigger and hits are both copied out before set_trigger replaces the cells they are read
    // from.
    const Trigger moving = trigger_at(row);
    const Hits moving_hits = hits_at(row);
    set_trigger(row, trigger_at(to), hits_at(to));
    set_trigger(to, moving, moving_hits);
    table->setCurrentCell(to, pattern);
}

void TriggersDialog::accept() {
    // Exactly max_count triggers still pass. The count belongs to no single row, so the current
    // cell stays where it is.
    if (std::size_t(table->rowCount()) > Trigger::max_count) {
        problem_label->setText(Trigger::too_many());
        return;
    }
    for (int row = 0; row < table->rowCount(); ++row) {
        // Stops at the first faulty row, so later ones come up only when OK is pressed again.
        const QString problem = trigger_at(row).problem();
        if (!problem.isEmpty()) {
            problem_label->setText(QStringLiteral("Trigger %1: %2").arg(row + 1).arg(problem));
            table->setCurrentCell(row, pattern);
            return;
        }
    }
    QDialog::accept();
}

} // namespace velqor
