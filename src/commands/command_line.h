// The command line under the debug command buttons: a field and "Send". Enter or Send hands the
// line over (an empty one too: devices answer it with a prompt) and stores it in the history;
// Up and Down walk through the history, Esc clears the field.
#pragma once

#include "commands/command_history.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace velqor {

class CommandLine : public QWidget {
    Q_OBJECT
public:
    // The history is read from `history_file` now and written there after every line.
    explicit CommandLine(const QString& history_file, QWidget* parent = nullptr);

    // Gives the field the keyboard focus.
    void focus();

    const CommandHistory& history() const { return history_; }
    const QString& history_file() const { return history_file_; }
    // Empty, or what went wrong with the history file: it can't be read, or the last write
    // failed.
    const QString& file_problem() const { return file_problem_; }

    QLineEdit* field;
    QPushButton* send_button;

signals:
    // The user entered `line` (as typed, maybe empty).
    void command_entered(const QString& line);
    // file_problem() changed.
    void file_problem_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enter();

    QString history_file_;
    CommandHistory history_;
    QString file_problem_;
};

} // namespace velqor
