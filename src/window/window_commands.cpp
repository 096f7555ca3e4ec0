// The window's command line and the user's own command buttons.
#include "commands/command_buttons_dialog.h"
#include "commands/command_line.h"
#include "commands/user_button_row.h"
#include "core/log.h"
#include "files/text_files.h"
#include "window/velqor_debug_window.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

// Builds the row of user buttons and the command line, and carries what they send to the session
// in front. Both meet in send_lines, a typed line as a list of one and a button with its whole
// list. The buttons come from a file in the storage folder, which is read at start, before each
// edit and after each successful save. Problems with such files are gathered in one status bar
// label, so that label has to exist before anything is loaded.
void VelqorDebugLoggingToolWindow::set_up_commands() {
    // Under the debug command buttons: the user's own buttons, then the command line.
    // One row and one command line (one history), shown in the tab in front.
    user_buttons = new velqor::UserButtonRow(connection_groupbox);
    connection_layout->addWidget(user_buttons);
    command_line = new velqor::CommandLine(storage_file_path(QStringLiteral("command_history.txt")),
                                           connection_groupbox);
    connection_layout->addWidget(command_line);
    // Both start disabled, and nothing in this function enables them.
    command_line->setEnabled(false);
    user_buttons->setEnabled(false);

    file_warning_label = new QLabel(statusbar);
    file_warning_label->setAccessibleName(QStringLiteral("File warning"));
    file_warning_label->hide();
    statusbar->addPermanentWidget(file_warning_label);
    // Already logged when the settings were read.
    show_file_problem(QFileInfo(storage_file).fileName() + QStringLiteral(" can't be used"),
                      settings_problem_, false);
    // The bare file name is the key, because show_file_problem finds an earlier message by how it
    // begins. The lambda keeps its own copy, as it is still called after this function has
    // returned.
    const QString history_key = QFileInfo(command_line->history_file()).fileName();
    auto show_history_problem = [this, history_key] {
        show_file_problem(history_key, command_line->file_problem(), false);
    };
    // Called once by hand: a problem met while the command line was being constructed came before
    // the connection below and would otherwise not be shown.
    show_history_problem();
    connect(command_line, &velqor::CommandLine::file_problem_changed, this, show_history_problem);
    load_user_buttons();

    command_line_action = new QAction(QStringLiteral("Go to Command Line"), this);
    command_line_action->setObjectName(QStringLiteral("command_line_action"));
    command_line_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    view_menu->addSeparator();
    view_menu->addAction(command_line_action);
    command_buttons_action = new QAction(QStringLiteral("Command Buttons\u2026"), this);
    command_buttons_action->setObjectName(QStringLiteral("command_buttons_action"));
    edit_menu->addSeparator();
    edit_menu->addAction(command_buttons_action);

    connect(command_line, &velqor::CommandLine::command_entered, this,
            [this](const QString& line) { send_lines({line}); });
    connect(user_buttons, &velqor::UserButtonRow::pressed, this,
            &VelqorDebugLoggingToolWindow::send_lines);
    connect(command_line_action, &QAction::triggered, command_line, &velqor::CommandLine::focus);
    connect(command_buttons_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_edit_command_buttons);
}

// Native separators, because the path is also shown to the user when a save fails.
QString VelqorDebugLoggingToolWindow::storage_file_path(const QString& file_name) const {
    return QDir::toNativeSeparators(QDir(storage_path).filePath(file_name));
}

// The worker is checked before each line, not once for the list. If it stops after the first of
// three lines, the other two are dropped without a message.
void VelqorDebugLoggingToolWindow::send_lines(const QStringList& lines) {
    for (const QString& line : lines) {
        if (!worker_running())
            return;
        current_session()->send(line);
    }
}

void VelqorDebugLoggingToolWindow::load_user_buttons() {
    const QString file_name = QString::fromLatin1(velqor::UserButton::file_name);
    const auto loaded = velqor::LoadedList<velqor::UserButton>::read(storage_file_path(file_name));
    // Kept for the next save, where save_user_file asks before replacing a file that had a
    // problem.
    user_buttons_problem_ = loaded.problem;
    show_file_problem(file_name, loaded.problem);
    user_buttons->set_buttons(loaded.items);
}

// The file is read again first, so that a file mended by hand is what the editor shows.
void VelqorDebugLoggingToolWindow::on_edit_command_buttons() {
    load_user_buttons();
    velqor::CommandButtonsDialog dialog(user_buttons->buttons(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The row is filled from the file just written, not from the dialog, which also renews the
    // stored problem. If the save is declined or fails, the row keeps the buttons loaded above.
    if (save_user_file(QString::fromLatin1(velqor::UserButton::file_name), user_buttons_problem_,
                       velqor::UserButton::encode(dialog.buttons())))
        load_user_buttons();
}

bool VelqorDebugLoggingToolWindow::save_user_file(const QString& file_name, const QString& problem,
                                                  const QByteArray& content) {
    // Without a problem nothing is asked. Any answer but Yes, closing the box included, leaves the
    // file untouched.
    if (!problem.isEmpty() &&
        QMessageBox::question(
            this, windowTitle(),
            problem +
                QStringLiteral("\n\nReplace %1 with what you have just edited?").arg(file_name)) !=
            QMessageBox::Yes)
        return false;
    const QString path = storage_file_path(file_name);
    const QString failure = velqor::replace_file(path, content);
    // An empty string from replace_file means success; otherwise it is the reason shown to the
    // user.
    if (!failure.isEmpty()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Could not save %1:\n%2").arg(path, failure));
        return false;
    }
    return true;
}

void VelqorDebugLoggingToolWindow::show_file_problem(const QString& key, const QString& problem,
                                                     bool log) {
    // The old message goes first, so a repeated problem replaces itself and an empty one just
    // clears it. This works only if the problem text begins with its key: "a.txt: bad" goes with
    // key "a.txt", but "Bad a.txt" would stay.
    file_problems_.removeIf([&](const QString& shown) { return shown.startsWith(key); });
    if (!problem.isEmpty()) {
        if (log)
            velqor::log::warning(problem.toStdString());
        file_problems_.append(problem);
    }
    const QString text = file_problems_.join(QStringLiteral("; "));
    file_warning_label->setText(text);
    file_warning_label->setToolTip(text);
    // With two problems the label reads "first; second"; once the last is cleared the text is
    // empty and the label hides.
    file_warning_label->setVisible(!text.isEmpty());
}
