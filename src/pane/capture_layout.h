// Lays out the output pane's document: plain paragraphs in one font, stacked top to bottom and
// wrapped at the page width, coloured from a table of colour runs kept beside the text.
//
// Qt's standard layout keeps a text layout (lines, positions) for every paragraph of the
// history, which costs more memory than the text itself and makes every arriving chunk pay
// for layout bookkeeping. This layout measures each paragraph once, when it arrives or the
// width changes, with one shared QTextLayout, and keeps only its height in pixels, stored as
// the paragraph's "line count" in the document's own block tree (which sums them, so the
// paragraph at a given height is found in logarithmic time), and the width of a one-line
// paragraph as its user state, so that a change of width measures again only the paragraphs
// that no longer fit or were wrapped. A paragraph of printable ASCII characters in a font whose
// characters all have one advance (the pane's fixed-width font) that fits in one line is
// measured by arithmetic, without a text layout. Drawing lays out the paragraphs in view in a
// passing QTextLayout; a paragraph gets a text layout of its own only when it is hit-tested or
// asked for its rectangle (the cursor's paragraph), and then lays it out afresh.
//
// The document holds the text alone, in the one plain format: colours as character formats
// would split the text into a fragment per colour change, each a node of the document's
// fragment tree (about 32 bytes, and a search down that tree for every insert). Instead the
// layout keeps the colour runs: where a colour starts, as a document position (4 bytes) and a
// colour (1 byte), in the order of the text.
#pragma once

#include "patterns/user_pattern.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <climits>
#include <functional>
#include <optional>
#include <vector>

namespace velqor {

class CaptureLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit CaptureLayout(QTextDocument* document);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Matches of a text that drawing marks: every one in view with `match`, the one at
    // document position `current` with `current_match`. An empty needle marks nothing.
    struct Highlight {
        QString needle;
        Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive;
        // With a pattern: its matches are marked instead of the needle's.
        UserPattern expression;
        int current = -1;
        QTextCharFormat match;
        QTextCharFormat current_match;
    };
    void set_highlight(Highlight highlight);

    // Marks of the paragraphs in view that don't depend on the find bar (highlight rules):
    // called with each drawn paragraph's text, it appends the ranges to colour, in the order
    // they are to be drawn; a range whose format has FullWidthSelection colours the background
    // of the paragraph's whole width. They are drawn under the selection and the find bar's
    // marks, and never change the document.
    using LineMarks = std::function<void(QStringView text, QList<QTextLayout::FormatRange>&)>;
    void set_line_marks(LineMarks marks);

    // The colours text is drawn in: `plain` where no run says otherwise, colour i as the
    // foreground of `colours[i]`.
    void set_colours(const QTextCharFormat& plain, std::vector<QTextCharFormat> colours);
    static constexpr quint8 plain_colour = 255;
    // From document position `position` on, the text is drawn in colour `colour` (an index in
    // the colours, or plain_colour). Runs are added in the order of the text, at its end.
    void add_run(int position, quint8 colour);
    // The colour the character at `position` is drawn in.
    QColor colour_at(int position) const;
    // The run that holds document position `position`: where it starts, where the next one
    // starts (INT_MAX after the last) and its colour, as colour_at() gives it.
    struct ColourRun {
        int start = 0;
        int end = INT_MAX;
        QColor colour;
    };
    ColourRun colour_run(int position) const;

    // Shows only the paragraphs `keep` accepts, every one if it is empty; the others are
    // hidden (no height), their text stays. The history is gone through in slices of a few
    // milliseconds between other events, from the newest paragraph up, so the end of the
    // capture shows filtered first; paragraphs that arrive meanwhile are filtered as they come.
    using Filter = std::function<bool(const QString&)>;
    void set_filter(Filter keep);
    bool filtering() const { return bool(keep_); }
    // Lines shown and lines in all (an empty last paragraph, after the last line break, is
    // no line), and whether every line has been gone through.
    struct FilterCount {
        int shown = 0;
        int total = 0;
        bool complete = true;
    };
    FilterCount filter_count() const;
    // Whether the filter hides the paragraph that holds document position `position`.
    bool hidden_at(int position) const;
    // The first `count` paragraphs are about to be removed (the oldest history dropped); says
    // so (about_to_drop) first.
    void dropping(int count);

    // A line longer than a row is kept as several paragraphs, its rows: each row after the
    // first continues the line of the paragraph before it, so that adding to a long line lays
    // out, draws and places the cursor in its last row only. Every feature that reads lines
    // joins a line's rows (no line break between them).
    static constexpr int row_length = 4096; // characters
    // Whether `block` continues the line of the paragraph before it.
    static bool continues(const QTextBlock& block) {
        return block.userState() >= 0 && (block.userState() & continues_bit) != 0;
    }
    // Marks `block`, new, as a row that continues the line of the paragraph before it.
    void mark_continues(QTextBlock block);
    // The first row of the line that holds `block`.
    static QTextBlock line_start(QTextBlock block);
    // The paragraph after the last row of the line whose first row is `first` (or an invalid
    // block).
    static QTextBlock line_end(const QTextBlock& first);
    // The text of the line whose first row is `first`, its rows joined.
    static QString line_text(const QTextBlock& first);
    // Time stamps: when each paragraph's first character (an empty one's line break) arrived, in
    // milliseconds since the epoch. The paragraph that holds document position `position`
    // arrived at `arrived_ms` (kept for the first position given in a paragraph; stamps are
    // added after the text).
    void add_stamp(int position, qint64 arrived_ms);
    // When `block` arrived; none for a paragraph not stamped (the last one while it is empty).
    std::optional<qint64> stamp_of(const QTextBlock& block) const;
    // Draws each paragraph's stamp, "HH:MM:SS.mmm ", in `colour` in a gutter left of the text.
    void set_stamps_shown(bool on);
    bool stamps_shown() const { return stamps_shown_; }
    void set_stamp_colour(const QColor& colour);
    // The gutter's width in pixels (0 while stamps are not shown).
    qreal gutter_width() const { return gutter_; }
    // Where a text cursor `width` wide is drawn in `block`, an empty paragraph, as its own text
    // layout would place it, without giving it one (see OutputView::show_cursor).
    QRectF empty_line_cursor(const QTextBlock& block, qreal width) const;

signals:
    // The filter went through more of the history, or lines arrived while filtering.
    void filter_changed();
    // The first `count` paragraphs go next: whoever reads them has its last chance now.
    void about_to_drop(int count);

public:
protected:
    void documentChanged(int from, int chars_removed, int chars_added) override;

private:
    // The colour runs. A run's position is kept as its document position plus the number of
    // characters removed from the start of the text since (wrapping at 2^32), so that dropping
    // the oldest text doesn't touch every run; runs before first_run_ are dropped ones, given
    // back once they are half of the table.
    struct Runs {
        std::vector<quint32> positions;
        std::vector<quint8> colours;
        std::size_t first = 0;
        quint32 removed = 0; // characters removed from the start, modulo 2^32

        std::size_t size() const { return positions.size() - first; }
        int position(std::size_t i) const { return int(positions[first + i] - removed); }
        quint8 colour(std::size_t i) const { return colours[first + i]; }
        // Index of the run in effect at `position`, or size() if none (plain).
        std::size_t at(int position) const;
        void add(int position, quint8 colour);
        // `count` characters were removed at `from`.
        void removed_text(int from, int count);
        // `count` characters were inserted at `from`, before the end of the text.
        void inserted_text(int from, int count);
        void clear();
    };
    Runs runs_;

    // The paragraphs' arrival times, in the order of the text: the position of the paragraph's
    // first character, kept as the runs keep theirs, and when it arrived.
    struct Stamps {
        std::vector<quint32> positions;
        std::vector<qint64> times;
        std::size_t first = 0;
        quint32 removed = 0;

        std::size_t size() const { return positions.size() - first; }
        int position(std::size_t i) const { return int(positions[first + i] - removed); }
        // Index of the first stamp at or after `position`, or size().
        std::size_t from(int position) const;
        void add(int position, qint64 arrived_ms);
        void removed_text(int from, int count);
        void inserted_text(int from, int count);
        void clear();
    };
    Stamps stamps_;
    bool stamps_shown_ = false;
    QColor stamp_colour_;
    qreal gutter_ = 0;
    void take_gutter();
    QTextCharFormat plain_format_;
    std::vector<QTextCharFormat> colour_formats_;
    // The runs within [start, start + length) as formats for a text layout of that paragraph.
    QList<QTextLayout::FormatRange> colour_ranges(int start, int length) const;
    const QTextCharFormat& format_of(quint8 colour) const;

    // Measuring by arithmetic: the advance of every printable ASCII character and the height of
    // one line in the current font, or advance_ 0 when the characters differ in advance.
    qreal advance_ = 0;
    int line_height_ = 0;
    qreal exact_line_height_ = 0;
    void take_metrics();
    // The lines `text` (printable ASCII) wraps into at the page width, counted by arithmetic;
    // 0 when lines don't wrap.
    int wrapped_lines(QStringView text) const;

    // The filter: every paragraph that starts at or after filter_from_ (a document position)
    // has been gone through, and shown_ of them are shown.
    Filter keep_;
    int filter_from_ = 0;
    int shown_ = 0;
    QTimer filter_timer_;
    void filter_slice();
    // Shows or hides the line whose first row is `first` as the filter says; true if it is
    // shown. `end` is set to the paragraph after the line.
    bool apply_filter(QTextBlock first, QTextBlock* end = nullptr);
    // Shows (or hides) the paragraphs from `from` up to `to` (not included; an invalid one: to
    // the end).
    void show_rows(const QTextBlock& from, const QTextBlock& to, bool show);
    // Rows that continue a line (see continues()), for the count of lines.
    int continued_rows_ = 0;
    // After an edit: filters the paragraphs it touched.
    void filter_edit(int from, int chars_removed, int chars_added);

private:
    // Lays out `layout` (its text, `text`, already set) the way every paragraph is laid out;
    // returns the paragraph's height in whole pixels.
    int lay_out(QTextLayout& layout, QStringView text) const;
    static constexpr qsizetype long_run = 4096; // characters without a blank
    // The paragraph's own text layout, laid out now; corrects its stored height if needed.
    QTextLayout* block_layout(const QTextBlock& block) const;
    void correct_height(const QTextBlock& block, int height) const;
    // Top of the paragraph in document coordinates.
    qreal block_top(const QTextBlock& block) const;
    // The line width paragraphs are laid out with: the page width less the margins, or
    // `unwrapped_width` when lines don't wrap (no page width, or wrapping turned off).
    qreal available_width() const;
    static constexpr qreal unwrapped_width = INT_MAX / 2;
    struct Size {
        int height;         // pixels
        int one_line_width; // pixels, or -1 for a paragraph of more than one line
    };
    // `block`'s size as laid out now; `width_only`: only the page width has changed since it
    // was last measured.
    Size measure_block(const QTextBlock& block, bool width_only);
    // Measures the paragraphs from `first` to `last` and keeps their sizes.
    void measure(const QTextBlock& first, const QTextBlock& last, bool width_only);
    static void set_size(QTextBlock block, Size size);
    // What is kept of a paragraph, in the document's own block tree: its height in pixels as
    // its "line count" (the tree sums them, so the paragraph at a given height is found in
    // logarithmic time; a hidden paragraph counts 0), and in its user state whether the filter
    // hides it and the width of a one-line paragraph. (Not the block's own visibility, whose
    // change Qt reports as an edit of the text.)
    static int stored_height(const QTextBlock& block) { return block.lineCount(); }
    static constexpr int hidden_bit = 1 << 30;
    static constexpr int continues_bit = 1 << 29;        // see continues()
    static constexpr int width_bits = continues_bit - 1; // all set: more than one line
    static int one_line_width(const QTextBlock& block) {
        const int state = block.userState();
        return state < 0 || (state & width_bits) == width_bits ? -1 : state & width_bits;
    }
    static bool hidden(const QTextBlock& block) {
        return block.userState() >= 0 && (block.userState() & hidden_bit) != 0;
    }
    static void set_state(QTextBlock block, bool hidden, int one_line_width);

    // Takes the document's page width, font and text option; says what changed.
    struct LookChange {
        bool width = false;
        bool look = false; // font or text option
    };
    LookChange take_look();
    // After a change of width or font: measures the history again, at once or in the
    // background.
    void measure_all_again(bool new_look);
    // After an edit of the text: measures the paragraphs it touched.
    void measure_edit(int from, int chars_removed, int chars_added);

    // Measures the history again after a change of width or font: a slice of at most
    // `slice_ms` per call; the last call puts the new sizes in place.
    void measure_stale();

    // Up to this many paragraphs are measured again at once after a change of width or font;
    // a longer history once no change has come for `settle_ms`, in slices.
    static constexpr int measured_at_once = 10000;
    static constexpr int settle_ms = 150;
    static constexpr int slice_ms = 10;

    // The history being measured again in the background: paragraphs 0 .. count - 1, with
    // their new sizes so far, from paragraph 0 on.
    struct Remeasuring {
        enum class Stale { none, width, look }; // what changed since all were measured
        Stale stale = Stale::none;
        int count = 0;
        std::vector<Size> sizes;
        std::size_t applied = 0; // sizes put in place, once all are measured
        QTimer timer;

        bool active() const { return stale != Stale::none; }
        bool done() const { return std::ssize(sizes) >= count; }
        // A change of width (or of the look, if `new_look`) over `blocks` paragraphs; a look
        // change stays one until the measuring ends.
        void restart(bool new_look, int blocks);
        // Paragraphs from number `first_changed` on were edited; `appended`: only at the end.
        void edited(int first_changed, int blocks, bool appended);
        void finish();
    };

    QTextLayout measuring_; // shared by every paragraph when it is measured
    qreal page_width_ = 0;
    QFont font_;
    QTextOption option_;
    qreal widest_line_ = 0; // natural width of the widest line, for documents without wrapping
    Remeasuring remeasuring_;
    mutable bool height_corrected_ = false;
    Highlight highlight_;
    LineMarks line_marks_;
    // Appends line_marks_ of `text` to the paragraph's `formats`; returns the background of the
    // whole width, or no brush.
    QBrush add_line_marks(const QString& text, QList<QTextLayout::FormatRange>& formats) const;

    // The marks of highlight_ in the lines of `layout` (the paragraph at `top`) within `clip`.
    void add_highlight(const QTextLayout& layout, const QString& text, int start, qreal top,
                       const QRectF& clip, QList<QTextLayout::FormatRange>& ranges) const;
};

} // namespace velqor
