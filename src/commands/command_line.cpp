/*
 * Joins an input field to the history. Return and the button both end in enter(), which announces
 * the line, clears the field, then stores and saves; the event filter takes the history keys
 * before the field handles them.
 */
#include "commands/command_line.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace velqor {

CommandLine::CommandLine(const QString& history_file, QWidget* parent)
    : QWidget(parent), field(new QLineEdit(this)), send_button(new QPushButton(this)),
      history_file_(history_file) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    field->setPlaceholderText(QStringLiteral("Command to send"));
    field->setAccessibleName(QStringLiteral("Command to send"));
    send_button->setText(QStringLiteral("Se&nd"));
    send_button->setAccessibleName(QStringLiteral("Send"));
    row->addWidget(field, 1);
    row->addWidget(send_button);
    field->installEventFilter(this);
    connect(field, &QLineEdit::returnPressed, this, &CommandLine::enter);
    connect(send_button, &QPushButton::clicked, this, &CommandLine::enter);
    // Nothing can be connected to this object's signals yet, so a problem found here is not
    // announced; it has to be read from file_problem().
    file_problem_ = history_.load(history_file_);
}

void CommandLine::focus() {
    field->setFocus(Qt::ShortcutFocusReason);
}

// Sent first, stored after: the line reaches the device before the history file is written.
void CommandLine::enter() {
    const QString line = field->text();
    emit command_entered(line);
    field->clear();
    // An empty line or a repeat of the newest leaves the history as it was, so the file is not
    // written again.
    if (!history_.add(line))
        return;
    const QString problem = history_.save(history_file_);
    // A failure that repeats with the same text is announced once. A save that works after a
    // failure gives an empty text, which differs and so announces that the problem is gone.
    if (problem != file_problem_) {
        file_problem_ = problem;
        emit file_problem_changed();
    }
}

bool CommandLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrows on the keypad carry KeypadModifier and still count; with Shift, Ctrl or Alt the key
    // goes on to the field as usual.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    std::optional<QString> shown;
    switch (key->key()) {
    case Qt::Key_Up:
        shown = history_.older(field->text());
        break;
    case Qt::Key_Down:
        shown = history_.newer();
        break;
    case Qt::Key_Escape:
        history_.end_walk();
        field->clear();
        return true;
    default:
        return false;
    }
    // At either end of the history the field keeps its text, but the key is still used up.
    if (shown)
        field->setText(*shown);
    return true;
}

} // namespace velqor
