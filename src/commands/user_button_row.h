// The row of the user's own command buttons. It is hidden, and takes no room, while there are
// none; a press hands over the button's command lines.
#pragma once

#include "commands/user_button.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QPushButton;

namespace velqor {

class UserButtonRow : public QWidget {
    Q_OBJECT
public:
    explicit UserButtonRow(QWidget* parent = nullptr);

    void set_buttons(const std::vector<UserButton>& buttons);
    const std::vector<UserButton>& buttons() const { return buttons_; }
    // The buttons' widgets, left to right.
    QList<QPushButton*> button_widgets() const;

signals:
    // A button was pressed: send these lines, in order.
    void pressed(const QStringList& commands);

private:
    QHBoxLayout* row_;
    std::vector<UserButton> buttons_;
};

} // namespace velqor
