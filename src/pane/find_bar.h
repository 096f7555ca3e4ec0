// The slim bar under the output pane that finds a text in the capture: a field, Previous and
// Next, "Match case", "Regular expression", the count ("3 of 41", "No matches") and a close button.
// Enter goes to the next match, Shift+Enter to the previous one, both wrapping around; Esc closes
// the bar. Every match in view is marked, the current one distinctly, and the pane shows it.
#pragma once

#include "pane/capture_layout.h"
#include "pane/capture_search.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace velqor {

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QTextEdit* pane, QWidget* parent = nullptr);

    // Shows the bar with its field focused and its text selected, and searches for that text.
    void open();
    // Hides the bar, stops searching, removes the marks and gives the pane the focus.
    void close_bar();

    const CaptureSearch& search() const { return search_; }

    QLineEdit* field;
    QPushButton* previous_button;
    QPushButton* next_button;
    QCheckBox* match_case;
    QCheckBox* regular_expression;
    QLabel* count_label;
    QPushButton* close_button;

signals:
    // A match is about to be shown because the user asked for it.
    void showing_match();
    // The matches the pane is to mark have changed.
    void marks_changed(const CaptureLayout::Highlight& marks);
    // The bar was closed while searching for `pattern` (a regular expression when `regular`).
    void closed(const QString& pattern, bool regular);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start_search();
    void unselect_match();
    std::pair<int, int> selected_match_{-1, -1}; // the match this bar selected in the pane
    void show_match(int position);
    // The count and the marks, after the search has changed.
    void update_view();

    QTextEdit* pane_;
    CaptureSearch search_;
    QString marked_needle_; // what the pane's marks show now
    Qt::CaseSensitivity marked_sensitivity_ = Qt::CaseInsensitive;
    QString marked_expression_;
    int marked_current_ = -1;
};

} // namespace velqor
