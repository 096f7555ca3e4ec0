#include "pane/output_view.h"

#include "pane/ansi_splitter.h"
#include "pane/capture_layout.h"
#include "pane/line_stamps.h"

#include <QDateTime>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace velqor {

namespace {

QTextCharFormat foreground_format(const QColor& color) {
    QTextCharFormat format;
    format.setForeground(color);
    return format;
}

// A scroll bar that keeps its size hint. The pane measures its scroll bars at every change of
// their range, that is at every line a device prints, and under the window's style sheet each
// measuring looks the sheet's rules up again: a tenth of the pane's time under a trickle. Their
// size changes only with the style, the font or the screen.
class SteadyScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    QSize sizeHint() const override {
        if (!hint_.isValid())
            hint_ = QScrollBar::sizeHint();
        return hint_;
    }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::PolishRequest:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::EnabledChange:
        case QEvent::ScreenChangeInternal:
            hint_ = QSize();
            break;
        default:
            break;
        }
        return QScrollBar::event(event);
    }

private:
    mutable QSize hint_;
};

} // namespace

OutputView::OutputView(QTextEdit* pane, const QColor& default_color, const QFont& fixed_font)
    : pane_(pane), layout_(new CaptureLayout(pane->document())) {
    std::vector<QTextCharFormat> colours;
    for (const auto& entry : ansi_colours)
        colours.push_back(foreground_format(to_qcolor(entry.rgb)));
    layout_->set_colours(foreground_format(default_color), std::move(colours));
    pane_->setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, pane_));
    pane_->setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal, pane_));
    pane_->document()->setUndoRedoEnabled(false);
    pane_->document()->setDocumentLayout(layout_);
    font_ = fixed_font;
    font_.setPointSizeF(pane_->font().pointSizeF());
    font_.setStyleStrategy(QFont::PreferNoShaping);
    pane_->setFont(font_);
}

void OutputView::move_to_end() {
    pane_->moveCursor(QTextCursor::End);
}

bool OutputView::at_end() const {
    const QTextCursor cursor = pane_->textCursor();
    return !cursor.hasSelection() && cursor.atEnd();
}

void OutputView::show_cursor() {
    const QTextCursor cursor = pane_->textCursor();
    const QTextBlock block = cursor.block();
    if (cursor.hasSelection() || block.length() > 1 || pane_->isRightToLeft()) {
        pane_->ensureCursorVisible();
        return;
    }
    // The cursor rests in an empty paragraph (a device printing whole lines): the view moves as
    // ensureCursorVisible() moves it, to the cursor's rectangle widened by 5 pixels each side,
    // worked out here. Qt asks the cursor's paragraph for its text layout, which gives every
    // paragraph the cursor rests in a layout object of its own, kept for as long as the line:
    // a trickle's every line had one, about 0.3 KB (half of what the line cost in all).
    const QRect rect =
        layout_->empty_line_cursor(block, pane_->cursorWidth()).adjusted(-5, 0, 5, 0).toRect();
    const QSize view = pane_->viewport()->size();
    QScrollBar* horizontal = pane_->horizontalScrollBar();
    if (rect.x() < horizontal->value())
        horizontal->setValue(rect.x());
    else if (rect.x() + rect.width() > horizontal->value() + view.width())
        horizontal->setValue(rect.x() + rect.width() - view.width());
    QScrollBar* vertical = pane_->verticalScrollBar();
    if (rect.y() < vertical->value())
        vertical->setValue(rect.y());
    else if (rect.y() + rect.height() > vertical->value() + view.height())
        vertical->setValue(rect.y() + rect.height() - view.height());
}

void OutputView::insert(const OutputChunk& chunk, QString* added) {
    QTextCursor cursor = pane_->textCursor();
    insert_at(cursor, chunk, added);
}

void OutputView::append_in_place(const OutputChunk& chunk, QString* added) {
    QScrollBar* vertical = pane_->verticalScrollBar();
    QScrollBar* horizontal = pane_->horizontalScrollBar();
    const int top = vertical->value();
    const int left = horizontal->value();
    QTextCursor cursor(pane_->document());
    cursor.movePosition(QTextCursor::End);
    // The lines above the view that a limited history drops take their height with them.
    const int dropped_height = insert_at(cursor, chunk, added);
    vertical->setValue(std::max(0, top - dropped_height));
    horizontal->setValue(left);
}

void OutputView::set_history_limit(int lines) {
    history_limit_ = std::max(0, lines);
    // The lines in view stay in view: the ones above them take their height with them.
    QScrollBar* vertical = pane_->verticalScrollBar();
    const int top = vertical->value();
    const int dropped_height = drop_oldest(0);
    vertical->setValue(std::max(0, top - dropped_height));
}

int OutputView::drop_oldest(int slack) {
    QTextDocument* document = pane_->document();
    const int blocks = history_limit_ + 1; // the lines and the one being written
    const int excess = document->blockCount() - blocks;
    if (history_limit_ == 0 || excess <= slack)
        return 0;
    layout_->dropping(excess);
    // Their height: where the first paragraph kept starts (the layout keeps each paragraph's
    // height in pixels as its line count).
    const int dropped_height = document->findBlockByNumber(excess).firstLineNumber();
    // The document drops them in one edit, then keeps everything again until the next time.
    document->setMaximumBlockCount(blocks);
    document->setMaximumBlockCount(0);
    return dropped_height;
}

int OutputView::slack(int limit) {
    return limit >= batched_from ? limit / 100 : 0;
}

void OutputView::zoom_in() {
    pane_->zoomIn(1);
}

void OutputView::zoom_out() {
    pane_->zoomOut(1);
}

void OutputView::actual_size() {
    pane_->setFont(font_);
}

// Ctrl+wheel on a touchpad zooms in fractions of a step: they count to the nearest step.
int OutputView::zoom_steps() const {
    return int(std::lround(pane_->font().pointSizeF() - font_.pointSizeF()));
}

// A step that would take the font to no size at all is left out, as Zoom Out leaves it.
void OutputView::set_zoom_steps(int steps) {
    pane_->setFont(font_);
    if (steps != 0)
        pane_->zoomIn(std::max(steps, 1 - int(std::ceil(font_.pointSizeF()))));
}

int OutputView::insert_at(QTextCursor& cursor, const OutputChunk& chunk, QString* added) {
    if (chunk.text.isEmpty())
        return 0;
    const QList<LineArrival>& arrivals = chunk.arrivals;
    // When the character at text[offset] arrived: the last arrival at or before it.
    const qint64 now = arrivals.isEmpty() ? QDateTime::currentMSecsSinceEpoch() : 0;
    qsizetype arrival = 0;
    auto arrived_at = [&](qsizetype offset) {
        if (arrivals.isEmpty())
            return now;
        while (arrival + 1 < arrivals.size() && arrivals[arrival + 1].offset <= offset)
            ++arrival;
        return arrivals[arrival].arrived_ms;
    };
    // Where each paragraph that starts in the text starts (its first character, or for an
    // empty one its line break), and when it arrived.
    QString plain = chunk.text;
    std::vector<std::pair<int, qint64>> stamps;
    bool line_start = cursor.atBlockStart();
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (line_start)
            stamps.emplace_back(int(i), arrived_at(i));
        line_start = paragraph_break(plain[i].unicode());
    }
    std::vector<std::pair<int, quint8>> runs;
    runs.reserve(std::size_t(chunk.runs.size()));
    for (const ColourRun& run : chunk.runs)
        runs.emplace_back(int(run.offset), run.colour == ColourRun::default_colour
                                               ? CaptureLayout::plain_colour
                                               : quint8(run.colour));
    // A line longer than a row goes in as rows (see CaptureLayout::continues): a paragraph
    // separator starts the next row, which is marked as continuing the line.
    const auto line_break = [](QChar c) { return paragraph_break(c.unicode()); };
    std::vector<qsizetype> row_breaks; // where each row separator is in `plain`, once added
    // The text as the user reads it back (no row separators), for what the insert adds.
    QString unrowed;
    {
        qsizetype column = cursor.positionInBlock();
        for (qsizetype i = 0; i < plain.size(); ++i) {
            if (line_break(plain[i])) {
                column = 0;
                continue;
            }
            // (A character outside the basic plane stays whole in one row.)
            if (column >= CaptureLayout::row_length && !plain[i].isLowSurrogate()) {
                row_breaks.push_back(i + qsizetype(row_breaks.size()));
                column = 0;
            }
            ++column;
        }
        if (!row_breaks.empty()) {
            QString rowed;
            rowed.reserve(plain.size() + qsizetype(row_breaks.size()));
            std::size_t next = 0;
            for (qsizetype i = 0; i < plain.size(); ++i) {
                if (next < row_breaks.size() && row_breaks[next] == rowed.size()) {
                    rowed += QChar::ParagraphSeparator;
                    ++next;
                }
                rowed += plain[i];
            }
            // The runs and the stamps move with the text after each separator.
            const auto moved = [&](int offset, std::size_t& before) {
                while (before < row_breaks.size() &&
                       row_breaks[before] - qsizetype(before) <= offset)
                    ++before;
                return offset + int(before);
            };
            std::size_t before = 0;
            for (auto& run : runs)
                run.first = moved(run.first, before);
            before = 0;
            for (auto& stamp : stamps)
                stamp.first = moved(stamp.first, before);
            if (added)
                unrowed = std::move(plain);
            plain = std::move(rowed);
        }
    }
    // One edit: the rows are marked before the layout and the readers of the text hear of it.
    cursor.beginEditBlock();
    cursor.insertText(plain, QTextCharFormat());
    if (!row_breaks.empty()) {
        const int inserted_at = cursor.position() - int(plain.size());
        QTextDocument* document = pane_->document();
        for (const qsizetype at : row_breaks)
            layout_->mark_continues(document->findBlock(inserted_at + int(at) + 1));
    }
    cursor.endEditBlock();
    // Where the text went in; the runs and stamps move with it when the oldest lines go.
    const int start = cursor.position() - int(plain.size());
    for (const auto& [offset, colour] : runs)
        layout_->add_run(start + offset, colour);
    for (const auto& [offset, arrived_ms] : stamps)
        layout_->add_stamp(start + offset, arrived_ms);
    const int dropped_height = drop_oldest(slack(history_limit_));
    if (!added)
        return dropped_height;
    // What the insert added to the plain text, stamped as Save writes it: the text without
    // the row separators, each stamp where its line starts there.
    const QString& text_added = row_breaks.empty() ? plain : unrowed;
    added->reserve(text_added.size() +
                   (layout_->stamps_shown() ? 13 * qsizetype(stamps.size()) : 0));
    qsizetype copied = 0;
    std::size_t rows_before = 0;
    for (const auto& [offset, arrived_ms] : stamps) {
        if (!layout_->stamps_shown())
            break;
        while (rows_before < row_breaks.size() && row_breaks[rows_before] < offset)
            ++rows_before;
        const qsizetype at = offset - qsizetype(rows_before); // in text_added
        append_as_plain_text(*added, QStringView(text_added).mid(copied, at - copied));
        *added += line_stamp(arrived_ms);
        copied = at;
    }
    append_as_plain_text(*added, QStringView(text_added).mid(copied));
    return dropped_height;
}

// `piece` as one insertText() puts it into the document and toPlainText() gives it back: CR LF,
// a lone CR, LF and the paragraph and frame separators each start a new paragraph, read back as
// "\n"; a line separator reads back as "\n" and a no-break space as a blank.
void OutputView::append_as_plain_text(QString& out, QStringView piece) {
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        switch (c) {
        case u'\r':
            if (i + 1 < piece.size() && piece[i + 1] == u'\n')
                ++i;
            out += u'\n';
            break;
        case u'\n':
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xfdd0: // QTextBeginningOfFrame
        case 0xfdd1: // QTextEndOfFrame
            out += u'\n';
            break;
        case QChar::Nbsp:
            out += u' ';
            break;
        default:
            out += QChar(c);
        }
    }
}

QString OutputView::plain_text(const QTextDocument& document, int from, int to) {
    to = std::min(to, document.characterCount() - 1);
    QString out;
    out.reserve(std::max(0, to - from));
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = block.position();
        // The separator before the paragraph is in the range: a line break, or a row's end.
        if (start > from && !CaptureLayout::continues(block))
            out += u'\n';
        const int first = std::max(from, start) - start;
        const int last = std::min(to, start + block.length() - 1) - start;
        if (last > first)
            append_as_plain_text(out, QStringView(block.text()).mid(first, last - first));
    }
    return out;
}

QString OutputView::shown_text(QStringView text) {
    QString out;
    append_as_plain_text(out, styled_chunk(text).text);
    return out;
}

} // namespace velqor
