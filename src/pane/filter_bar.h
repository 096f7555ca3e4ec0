// The slim bar under the output pane that shows only the lines holding a text or matching a
// regular expression: a field, "Regular expression", "Match case", the count ("12 034 of
// 555 555 lines") and a close button. The other lines are hidden, not removed: Save writes
// the whole capture. Esc, the close button or an empty field shows every line again.
#pragma once

#include "pane/capture_layout.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velqor {

class FilterBar : public QWidget {
    Q_OBJECT
public:
    FilterBar(CaptureLayout* layout, QWidget* parent = nullptr);

    // Shows the bar with its field focused and its text selected.
    void open();
    // Hides the bar and shows every line again.
    void close_bar();

    // The count as the bar shows it: "12 034 of 555 555 lines", with a "+" after the first
    // number while the history is still being gone through.
    static QString count_text(const CaptureLayout::FilterCount& count);

    QLineEdit* field;
    QCheckBox* regular_expression;
    QCheckBox* match_case;
    QLabel* count_label;
    QPushButton* close_button;

signals:
    // The bar was closed; the pane may take the focus back.
    void closed();

private:
    void apply();
    void update_count();

    CaptureLayout* layout_;
    bool invalid_ = false; // the field holds a regular expression that does not compile
};

} // namespace velqor
