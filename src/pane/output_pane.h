// The output pane as one unit: the capture's text in colour, Find and its marks, Follow Output,
// the zoom steps and the batching of repaints. The window hands it the device's text and calls
// it from its menus; it places the two widgets the pane brings (the find bar, the holding hint)
// and keeps the menu's Follow Output check in step with following_changed().
//
// Follow Output: whether the pane jumps to the newest text after every chunk (on, the default)
// or holds the view and the selection where the user is reading (off), with a quiet hint once
// new output has arrived below. Turning it on, or Go to End, jumps to the end. Scrolling up does
// not turn it off by itself: the pane's long-standing behaviour is to show the newest text
// whatever the user does, and a wheel turn or a scroll-bar touch made by mistake during a flood
// would otherwise stop the pane silently, which looks exactly like a device that went quiet.
// Holding is a choice the user makes (or going to a match), and the menu shows it.
#pragma once

#include "connection/output_chunk.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include <functional>
#include <memory>

#include <QLabel>
class QTextBlock;
class QTextEdit;

namespace velqor {

class FilterBar;
class FindBar;
class FrameLimiter;
class OutputView;

class OutputPane : public QObject {
    Q_OBJECT
public:
    // Takes over `pane` (its layout, font and formats); `default_color` is the text's colour
    // where the device sets none, `fixed_font` the face the text is drawn in (at the pane's
    // size; the window hands over its fixed-width font).
    OutputPane(QTextEdit* pane, const QColor& default_color, const QFont& fixed_font,
               QObject* parent = nullptr);
    ~OutputPane() override;

    // ---- text ----
    // Appends the device's `chunk` at the end: while following, the end is then in view; while
    // holding, the view and the selection stay and the hint shows. Puts what it adds to
    // plain_text() in `added`, if given.
    void append(const OutputChunk& chunk, QString* added = nullptr);
    // The same for `text` with its colour sequences, read as a stream of its own (starting in
    // the default colour), its lines arrived as `arrivals` say (see OutputChunk; none: now).
    void append(QStringView text, const QList<LineArrival>& arrivals = {},
                QString* added = nullptr);
    // Inserts `text` at the pane's cursor, coloured, as one edit.
    void insert(QStringView text);
    // Empties the pane.
    void clear();
    // Puts the selection on the clipboard as plain text and as HTML in its colours (what Ctrl+C
    // and the pane's context menu do).
    void copy();
    // Time stamps: each line's arrival time drawn in a gutter in `colour`, and written in front
    // of each line by plain_text(), take_plain_text(), copy() and append()'s `added`.
    void set_stamps_shown(bool on);
    void set_stamp_colour(const QColor& colour);
    bool stamps_shown() const;

    // The capture as Save writes it.
    QString plain_text() const;
    // The same, as it is now, taken with the window live: a capture longer than
    // `live_text_chars` is read in slices between other events, under a progress dialog that
    // keeps the user from changing the pane meanwhile; text arriving meanwhile is not in it, and
    // a history limit waits until it is taken.
    QString take_plain_text();
    int live_text_chars = 4'000'000; // only tests change it
    // Whether the pane holds no text at all.
    bool empty() const;

    // Writes the selection, or the whole capture when nothing is selected, to `path` as an HTML
    // page in its colours (see html_export.h), titled `title`, whole or not at all (see
    // FileReplacement). It is the pane as it is now: a range longer than `export_slice_chars`
    // is written in slices of that many characters between other events, under a progress
    // dialog that keeps the user from changing the pane and can cancel the export; text
    // arriving meanwhile is not in it, and a history limit waits until it is written.
    struct Export {
        bool cancelled = false;
        QString failure; // empty, or why the file could not be written
    };
    // The selection when there is one and `whole` is false, else the whole capture.
    Export export_html(const QString& path, const QString& title, bool whole = false);
    bool has_selection() const;
    int export_slice_chars = 128 * 1024; // only tests change it
    // What an exported line has in front of its text, given its paragraph: its time stamp
    // while stamps are shown, as Save writes it; nothing for a row that continues a line.
    QString exported_line_prefix(const QTextBlock& block) const;

    // What appending `text` adds to plain_text().
    static QString shown_text(QStringView text);

    // Colours the lines in view with `marks` (see CaptureLayout::set_line_marks), at once;
    // none for an empty function. The document is not changed.
    void set_line_marks(std::function<void(QStringView, QList<QTextLayout::FormatRange>&)> marks);

    // ---- reading ----
    void find();   // opens the find bar
    void filter(); // opens the filter bar
    // Keeps at most `lines` lines, dropping the oldest; 0 (the default) keeps everything.
    void set_history_limit(int lines);
    // Whether the filter hides paragraph number `line`.
    bool line_hidden(int line) const;
    bool following() const { return following_; }
    void set_following(bool on);
    void go_to_end();   // following again, at the end
    void go_to_start(); // holding, at the oldest line
    void zoom_in();
    void zoom_out();
    void actual_size();
    // Zoom steps away from the first size (a step is a point of the font's size); setting them
    // starts from the first size.
    int zoom_steps() const;
    void set_zoom_steps(int steps);

    // The widgets the window places: the find and filter bars under the pane, the hint in the
    // status bar.
    FindBar* find_bar() const { return find_bar_; }
    FilterBar* filter_bar() const { return filter_bar_; }
    QLabel* holding_hint() const { return holding_hint_; }
    // Whether the pane is the one in view: a pane behind others keeps its hint hidden until it
    // comes to the front.
    void set_in_front(bool on);

signals:
    void following_changed(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_context_menu(const QPoint& position);

    QTextEdit* pane_;
    QColor default_color_;
    std::unique_ptr<OutputView> view_;
    FindBar* find_bar_;
    FilterBar* filter_bar_;
    QPointer<QLabel> holding_hint_;
    bool following_ = true;
    bool in_front_ = true;
    bool news_below_ = false; // holding, with output arrived below the view
    std::unique_ptr<FrameLimiter> frame_limiter_;
};

} // namespace velqor
