/*
 * Shows one push button per user-defined button and emits that button's command lines when it is
 * pressed. set_buttons rebuilds the whole row each time.
 */
#include "commands/user_button_row.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace velqor {

UserButtonRow::UserButtonRow(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    setAccessibleName(QStringLiteral("Own command buttons"));
    hide();
}

QList<QPushButton*> UserButtonRow::button_widgets() const {
    return findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
}

void UserButtonRow::set_buttons(const std::vector<UserButton>& buttons) {
    // Deleting a widget also takes it out of the layout. The loop runs over a separate list, so
    // the deletions do not disturb it.
    for (QPushButton* old : button_widgets())
        delete old;
    buttons_ = buttons;
    for (const UserButton& button : buttons_) {
        auto* widget = new QPushButton(button.label, this);
        widget->setAccessibleName(button.label);
        widget->setToolTip(button.commands.join(u'\n'));
        row_->addWidget(widget);
        // The lambda holds its own copy of the commands and does not depend on buttons_.
        connect(widget, &QPushButton::clicked, this,
                [this, commands = button.commands] { emit pressed(commands); });
    }
    setVisible(!buttons_.empty());
}

} // namespace velqor
