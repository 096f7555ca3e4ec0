/*
 * Works on its own copy of the buttons and keeps three things in step by row number: the entry in
 * buttons_, the text in the list and, for the current row, the two fields. Choosing a row fills
 * the fields from the copy, and typing writes both fields straight back, so no separate step
 * applies an edit. The list passed in is never written; the result is read through buttons().
 */
#include "commands/command_buttons_dialog.h"

#include "commands/order_buttons.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velqor {

namespace {

// The command lines of the field: one per line; line breaks after the last one don't count.
QStringList command_lines(const QString& text) {
    // Splitting an empty text still gives one empty line, and the size check below keeps that one.
    // "a\n\n" splits into "a", "", "" and ends as just "a", while an empty line between two
    // commands stays.
    QStringList lines = text.split(u'\n');
    while (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

CommandButtonsDialog::CommandButtonsDialog(const std::vector<UserButton>& buttons, QWidget* parent)
    : QDialog(parent), list(new QListWidget(this)), label_field(new QLineEdit(this)),
      commands_field(new QPlainTextEdit(this)), order(new OrderButtons(Qt::Vertical, this)),
      problem_label(new QLabel(this)), buttons_(buttons) {
    setWindowTitle(QStringLiteral("Command Buttons"));
    list->setAccessibleName(QStringLiteral("Buttons"));
    label_field->setAccessibleName(QStringLiteral("Label"));
    commands_field->setAccessibleName(QStringLiteral("Command lines"));
    commands_field->setPlaceholderText(QStringLiteral("One command line per line, sent in order"));
    problem_label->setAccessibleName(QStringLiteral("Problem"));
    problem_label->setWordWrap(true);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Label:"), label_field);
    fields->addRow(QStringLiteral("Command lines:"), commands_field);
    auto* top = new QHBoxLayout;
    top->addWidget(list, 1);
    top->addWidget(order);
    top->addLayout(fields, 2);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(problem_label);
    layout->addWidget(box);

    for (const UserButton& button : buttons_)
        list->addItem(button.label);
    connect(list, &QListWidget::currentRowChanged, this, &CommandButtonsDialog::show_button);
    // textEdited fires only for the user's typing, but textChanged of the other field also fires
    // when show_button fills it. The showing_ flag is there to tell those two cases apart.
    connect(label_field, &QLineEdit::textEdited, this, &CommandButtonsDialog::take_edit);
    connect(commands_field, &QPlainTextEdit::textChanged, this, &CommandButtonsDialog::take_edit);
    connect(order->add_button, &QPushButton::clicked, this, [this] {
        // The entry must be in buttons_ before the row is chosen: setCurrentRow runs show_button
        // at once, which reads buttons_ at that row.
        buttons_.push_back({QStringLiteral("New button"), {QString()}});
        list->addItem(buttons_.back().label);
        list->setCurrentRow(list->count() - 1);
        label_field->setFocus();
        label_field->selectAll();
    });
    connect(order->remove_button, &QPushButton::clicked, this, [this] {
        const int row = list->currentRow();
        if (row < 0)
            return;
        buttons_.erase(buttons_.begin() + row);
        delete list->takeItem(row);
        update_controls();
    });
    connect(order->up_button, &QPushButton::clicked, this, [this] { move(-1); });
    connect(order->down_button, &QPushButton::clicked, this, [this] { move(+1); });
    connect(box, &QDialogButtonBox::accepted, this, &CommandButtonsDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The current row is -1 until here, so choosing row 0 fires currentRowChanged and fills the
    // fields. With no buttons it stays -1 and no signal comes, hence the explicit update below.
    list->setCurrentRow(buttons_.empty() ? -1 : 0);
    update_controls();
}

// Row -1, when nothing is chosen, empties both fields. While showing_ is set take_edit returns
// early; otherwise filling the fields would write their text back into the button being shown.
void CommandButtonsDialog::show_button(int row) {
    showing_ = true;
    const bool valid = row >= 0 && row < std::ssize(buttons_);
    label_field->setText(valid ? buttons_[row].label : QString());
    commands_field->setPlainText(valid ? buttons_[row].commands.join(u'\n') : QString());
    showing_ = false;
    update_controls();
}

void CommandButtonsDialog::take_edit() {
    const int row = list->currentRow();
    if (showing_ || row < 0)
        return;
    buttons_[row].label = label_field->text();
    buttons_[row].commands = command_lines(commands_field->toPlainText());
    list->item(row)->setText(buttons_[row].label);
}

// `row` is checked as well as `to`, because with nothing chosen a move down gives -1 + 1 = 0,
// which looks like a valid target. The list items stay where they are and only swap texts;
// choosing `to` then keeps the moved button current.
void CommandButtonsDialog::move(int by) {
    const int row = list->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= std::ssize(buttons_))
        return;
    std::swap(buttons_[row], buttons_[to]);
    list->item(row)->setText(buttons_[row].label);
    list->item(to)->setText(buttons_[to].label);
    list->setCurrentRow(to);
}

// The fields are disabled without a current row because take_edit would drop whatever was typed
// there.
void CommandButtonsDialog::update_controls() {
    const int row = list->currentRow();
    label_field->setEnabled(row >= 0);
    commands_field->setEnabled(row >= 0);
    order->update_for(row, list->count());
}

// Checks from the top and stops at the first problem, so one is shown at a time. Rows count from 0
// and the message from 1: row 2 is reported as "Button 3".
void CommandButtonsDialog::accept() {
    for (int row = 0; row < std::ssize(buttons_); ++row) {
        const QString problem = buttons_[row].problem();
        if (!problem.isEmpty()) {
            problem_label->setText(QStringLiteral("Button %1: %2").arg(row + 1).arg(problem));
            list->setCurrentRow(row);
            return;
        }
    }
    QDialog::accept();
}

} // namespace velqor
