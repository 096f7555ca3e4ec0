// Puts coloured text into the output pane: the text of each chunk into the document, its
// colours and its lines' arrivals into the layout.
#pragma once

#include "connection/output_chunk.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>

class QTextCursor;
class QTextDocument;
class QTextEdit;

namespace velqor {

class CaptureLayout;

class OutputView {
public:
    // Prepares `pane` for a long, growing capture (no undo history, no text shaping, a layout
    // that keeps no per-line data for the history and draws the colours: CaptureLayout), sets
    // `fixed_font` (the window's fixed-width font) at the pane's size, so that columns a device
    // lines up with blanks line up here too.
    OutputView(QTextEdit* pane, const QColor& default_color, const QFont& fixed_font);

    CaptureLayout* layout() const { return layout_; }

    // Moves the pane's cursor to the end of the text, which scrolls the end into view.
    void move_to_end();
    // Whether the pane's cursor is at the end of the text without a selection: then text
    // inserted there leaves it at the new end.
    bool at_end() const;
    // Scrolls the pane's cursor into view, where it is.
    void show_cursor();

    // Inserts `chunk` at the pane's cursor (which has no selection) as one edit: its text goes
    // into the document, its colours into the layout's runs, and when each paragraph that
    // starts in it arrived into the layout's stamps: the time of the last of its arrivals at or
    // before the paragraph's start, or now without any. Puts what it adds to the plain text in
    // `added` (if given), with each new paragraph's stamp in front while the layout shows
    // stamps.
    void insert(const OutputChunk& chunk, QString* added = nullptr);
    // The same for `text` with its colour sequences, starting in the default colour.
    void insert(QStringView text) { insert(styled_chunk(text)); }

    // Appends `chunk` at the end of the text as insert() does, but leaves the pane's cursor,
    // its selection and the part of the text in view where they are.
    void append_in_place(const OutputChunk& chunk, QString* added = nullptr);

    // Keeps at most `lines` lines (and the one being written), dropping the oldest as more
    // arrive; 0 keeps everything. A limit of `batched_from` lines or more lets the capture run
    // a hundredth over it and then drops down to it at once: each drop makes the document copy
    // all of the text it keeps (Qt compacts its text buffer once removed text has gathered and
    // the buffer is nearly full, which at some sizes is at every drop), so with a long history
    // dropping at every chunk kept the window busy all the time.
    void set_history_limit(int lines);
    static constexpr int batched_from = 100'000;
    int history_limit() const { return history_limit_; }

    // Zoom steps of the pane's font, as Ctrl+wheel makes them, and back to the first size.
    void zoom_in();
    void zoom_out();
    void actual_size();
    int zoom_steps() const;
    void set_zoom_steps(int steps);

    // What inserting `text` adds to the pane's plain text (as Save writes it): the text without
    // its colour sequences, each line break as "\n".
    static QString shown_text(QStringView text);
    // Appends `piece` as one insertText() puts it into the document and toPlainText() gives it
    // back (so also a paragraph's text as toPlainText() gives it back).
    static void append_as_plain_text(QString& out, QStringView piece);
    // The document's text from position `from` to `to` as Save writes it and Copy copies it:
    // each line break as "\n", the rows of a long line joined without one.
    static QString plain_text(const QTextDocument& document, int from, int to);

private:
    // Inserts `text` at `cursor`; returns the height in pixels of the oldest paragraphs the
    // history limit dropped meanwhile, and puts what insert() puts in `added`, if given.
    int insert_at(QTextCursor& cursor, const OutputChunk& chunk, QString* added);
    // Drops the oldest paragraphs down to the limit once more than `slack` are over it; returns
    // their height in pixels.
    int drop_oldest(int slack);
    // How far over `limit` the capture may run before its oldest lines go.
    static int slack(int limit);

    QTextEdit* pane_;
    QFont font_;            // the pane's font at its actual size
    CaptureLayout* layout_; // owned by the document; it draws the colours
    int history_limit_ = 0;
};

} // namespace velqor
