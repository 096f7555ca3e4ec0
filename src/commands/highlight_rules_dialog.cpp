#include "commands/highlight_rules_dialog.h"

#include "commands/order_buttons.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velqor {

namespace {

QTableWidgetItem* check_item(bool checked) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

QComboBox* choice(const QString& first, const QString& second, bool second_chosen,
                  const QString& name) {
    auto* combo = new QComboBox;
    combo->addItems({first, second});
    combo->setCurrentIndex(second_chosen ? 1 : 0);
    combo->setAccessibleName(name);
    return combo;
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
    order->update_for(-1, table->rowCount());
    connect(order->add_button, &QPushButton::clicked, this, [this] {
        HighlightRule rule;
        rule.pattern = QStringLiteral("ERROR");
        const int row = table->rowCount();
        insert_row(row, rule);
        table->setCurrentCell(row, pattern);
        table->editItem(table->item(row, pattern));
    });
    connect(order->remove_button, &QPushButton::clicked, this, [this] {
        if (table->currentRow() >= 0)
            table->removeRow(table->currentRow());
    });
    connect(order->up_button, &QPushButton::clicked, this, [this] { move(-1); });
    connect(order->down_button, &QPushButton::clicked, this, [this] { move(+1); });
    connect(table, &QTableWidget::cellDoubleClicked, this, &HighlightRulesDialog::pick_color);
    connect(table, &QTableWidget::currentCellChanged, this,
            [this](int row) { order->update_for(row, table->rowCount()); });
    connect(box, &QDialogButtonBox::accepted, this, &HighlightRulesDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void HighlightRulesDialog::insert_row(int row, const HighlightRule& rule) {
    table->insertRow(row);
    set_rule(row, rule);
}

void HighlightRulesDialog::set_rule(int row, const HighlightRule& rule) {
    table->setItem(row, on, check_item(rule.on));
    table->setItem(row, pattern, new QTableWidgetItem(rule.pattern));
    table->setItem(row, regular_expression, check_item(rule.regular_expression));
    table->setItem(row, match_case, check_item(rule.match_case));
    auto* color_item = new QTableWidgetItem(rule.color.name());
    color_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    color_item->setBackground(rule.color);
    color_item->setToolTip(QStringLiteral("Double-click to pick another colour"));
    table->setItem(row, color, color_item);
    table->setCellWidget(row, target,
                         choice(QStringLiteral("Background"), QStringLiteral("Text"),
                                rule.color_text, QStringLiteral("Colours the")));
    table->setCellWidget(row, scope,
                         choice(QStringLiteral("Whole line"), QStringLiteral("Match only"),
                                !rule.whole_line, QStringLiteral("Of")));
    table->setItem(row, alert, check_item(rule.alert));
}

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

std::vector<HighlightRule> HighlightRulesDialog::rules() const {
    std::vector<HighlightRule> out;
    for (int row = 0; row < table->rowCount(); ++row)
        out.push_back(rule_at(row));
    return out;
}

void HighlightRulesDialog::move(int by) {
    const int row = table->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= table->rowCount())
        return;
    const HighlightRule moving = rule_at(row);
    set_rule(row, rule_at(to));
    set_rule(to, moving);
    table->setCurrentCell(to, pattern);
}

void HighlightRulesDialog::pick_color(int row, int column) {
    if (column != color)
        return;
    const QColor picked = QColorDialog::getColor(QColor(table->item(row, color)->text()), this,
                                                 QStringLiteral("Rule Colour"));
    if (!picked.isValid())
        return;
    HighlightRule rule = rule_at(row);
    rule.color = picked;
    set_rule(row, rule);
}

void HighlightRulesDialog::accept() {
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString problem = rule_at(row).problem();
        if (!problem.isEmpty()) {
            problem_label->setText(QStringLiteral("Rule %1: %2").arg(row + 1).arg(problem));
            table->setCurrentCell(row, pattern);
            return;
        }
    }
    QDialog::accept();
}

} // namespace velqor
