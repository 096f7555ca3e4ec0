/*
 * Lays out four buttons for editing a list, in a row or a column, and enables three of them to
 * suit the current entry. The buttons change no list themselves: the owner connects their clicks
 * and calls update_for.
 */
#include "commands/order_buttons.h"

#include <QBoxLayout>
#include <QPushButton>

namespace velqor {

namespace {

QPushButton* make_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    // Push buttons in a QDialog are auto-default; without this, Enter could press one of these
    // instead of OK.
    button->setAutoDefault(false);
    return button;
}

} // namespace

OrderButtons::OrderButtons(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), add_button(make_button(QStringLiteral("Add"), this)),
      remove_button(make_button(QStringLiteral("Remove"), this)),
      up_button(make_button(QStringLiteral("Move Up"), this)),
      down_button(make_button(QStringLiteral("Move Down"), this)) {
    auto* layout = new QBoxLayout(
        orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : {add_button, remove_button, up_button, down_button})
        layout->addWidget(button);
    layout->addStretch();
}

// With count 3, row 0 allows Remove and Move Down, and row 2 Remove and Move Up. Add stays enabled
// throughout.
void OrderButtons::update_for(int row, int count) {
    remove_button->setEnabled(row >= 0);
    up_button->setEnabled(row > 0);
    down_button->setEnabled(row >= 0 && row + 1 < count);
}

} // namespace velqor
