// Edits the user's own command buttons: a list of the buttons on the left, the chosen one's
// label and command lines (one per line) on the right; Add, Remove, Move Up and Move Down.
#pragma once

#include "commands/user_button.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace velqor {

class OrderButtons;

class CommandButtonsDialog : public QDialog {
    Q_OBJECT
public:
    CommandButtonsDialog(const std::vector<UserButton>& buttons, QWidget* parent = nullptr);

    // The buttons as edited.
    const std::vector<UserButton>& buttons() const { return buttons_; }

    // Accepts only when every button has a label and a command line; otherwise the problem is
    // shown in the dialog and the faulty button chosen.
    void accept() override;

    QListWidget* list;
    QLineEdit* label_field;
    QPlainTextEdit* commands_field;
    OrderButtons* order;
    QLabel* problem_label;

private:
    void show_button(int row);
    void take_edit();
    void move(int by);
    void update_controls();

    std::vector<UserButton> buttons_;
    bool showing_ = false; // fields being filled from a button, not edited by the user
};

} // namespace velqor
