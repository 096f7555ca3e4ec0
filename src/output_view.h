// Puts coloured text into the output pane: the segments of split_ansi_text, each in its colour
// or the default one.
#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>

#include <vector>

class QTextEdit;

namespace velqor {

class OutputView {
public:
    // Prepares `pane` for a long, growing capture (no undo history, no text shaping, a layout
    // that keeps no per-line data for the history: CaptureLayout) and keeps one character
    // format per colour.
    OutputView(QTextEdit* pane, const QColor& default_color);

    // Moves the pane's cursor to the end of the text, which scrolls the end into view.
    void move_to_end();

    // Inserts `text` at the pane's cursor as one edit, starting in the default colour.
    void insert(QStringView text);

    // What inserting `text` adds to the pane's plain text (as Save writes it): the text without
    // its colour sequences, each line break as "\n".
    static QString shown_text(QStringView text);

private:
    QTextEdit* pane_;
    QTextCharFormat default_format_;
    std::vector<QTextCharFormat> color_formats_; // one per entry of ansi_colors()
};

} // namespace velqor
