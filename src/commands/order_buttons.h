// Add, Remove, Move Up and Move Down, for a list the user edits in a dialog, in a column or a
// row.
#pragma once

#include <QWidget>

class QPushButton;

namespace velqor {

class OrderButtons : public QWidget {
    Q_OBJECT
public:
    explicit OrderButtons(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Enables Remove, Move Up and Move Down for entry `row` (-1 for none) of `count`.
    void update_for(int row, int count);

    QPushButton* add_button;
    QPushButton* remove_button;
    QPushButton* up_button;
    QPushButton* down_button;
};

} // namespace velqor
