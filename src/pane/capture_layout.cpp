#include "pane/capture_layout.h"

#include "pane/legible_text.h"
#include "pane/line_stamps.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QMetaObject>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QtMath>

#include <algorithm>

namespace velqor {
namespace {

bool same_option(const QTextOption& a, const QTextOption& b) {
    return a.wrapMode() == b.wrapMode() && a.flags() == b.flags() &&
           a.tabStopDistance() == b.tabStopDistance() && a.tabs() == b.tabs() &&
           a.textDirection() == b.textDirection() && a.alignment() == b.alignment();
}

// Whether `text` holds a run of more than `limit` characters without a blank.
bool has_long_run(QStringView text, qsizetype limit) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > limit)
            return true;
    }
    return false;
}

// `text` as it is drawn: its control characters (but the tab) as their pictures, ␇ for BEL, ␡
// for DEL, as Export as HTML writes them; they would be drawn as nothing. One UTF-16 unit each,
// so positions stay as they are.
QString with_control_pictures(const QString& text) {
    const auto control = [](QChar c) {
        return (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f;
    };
    if (std::none_of(text.begin(), text.end(), control))
        return text;
    QString shown = text;
    for (QChar& c : shown) {
        if (c.unicode() == 0x7f)
            c = QChar(char16_t(0x2421));
        else if (control(c))
            c = QChar(char16_t(0x2400 + c.unicode()));
    }
    return shown;
}

// Whether every character of `text` is printable ASCII.
bool printable_ascii(QStringView text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

} // namespace

CaptureLayout::CaptureLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {
    measuring_.setCacheEnabled(false);
    remeasuring_.timer.setSingleShot(true);
    connect(&remeasuring_.timer, &QTimer::timeout, this, &CaptureLayout::measure_stale);
    filter_timer_.setSingleShot(true);
    connect(&filter_timer_, &QTimer::timeout, this, &CaptureLayout::filter_slice);
}

qreal CaptureLayout::available_width() const {
    const qreal width = page_width_ - 2 * document()->documentMargin() - gutter_;
    if (page_width_ <= 0 || option_.wrapMode() == QTextOption::NoWrap || width <= 0)
        return unwrapped_width;
    return width;
}

int CaptureLayout::lay_out(QTextLayout& layout, QStringView text) const {
    const qreal margin = document()->documentMargin();
    const qreal width = available_width();
    qreal height = 0;
    QTextOption option = option_;
    // Breaking at word boundaries looks for the end of the word for every line it makes, which
    // makes a long run without a blank (a dump, say) take time in the square of its length:
    // a megabyte froze the window for minutes. Such a paragraph is broken anywhere instead;
    // only where its first line ends can differ.
    if (option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere &&
        has_long_run(text, long_run))
        option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(margin + gutter_, height));
        height += line.height();
    }
    layout.endLayout();
    return std::max(1, qCeil(height));
}

void CaptureLayout::take_metrics() {
    advance_ = 0;
    measuring_.setText(u"x"_qs);
    line_height_ = lay_out(measuring_, u"x");
    exact_line_height_ = measuring_.lineAt(0).height();
    const qreal x_width = measuring_.lineAt(0).naturalTextWidth();
    measuring_.clearLayout();
    measuring_.setText(QString());
    const QFontMetricsF metrics(font_);
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        if (metrics.horizontalAdvance(QChar(c)) != metrics.horizontalAdvance(u'x'))
            return;
    }
    advance_ = x_width;
}

int CaptureLayout::wrapped_lines(QStringView text) const {
    const qreal width = available_width();
    if (width >= unwrapped_width || advance_ <= 0)
        return 0;
    const auto columns = std::max<qsizetype>(1, qsizetype(width / advance_));
    const bool anywhere = option_.wrapMode() == QTextOption::WrapAnywhere;
    int lines = 0;
    for (qsizetype at = 0; at < text.size();) {
        ++lines;
        qsizetype end = at + columns; // the first character that doesn't fit
        if (end >= text.size())
            break;
        // Blanks at the end of a line may reach past the width.
        while (end < text.size() && text[end] == u' ')
            ++end;
        qsizetype next = end;
        if (!anywhere && text[end - 1] != u' ') {
            // Break after the last blank in the line; a word longer than the line breaks
            // anywhere.
            qsizetype blank = end - 1;
            while (blank > at && text[blank] != u' ')
                --blank;
            if (text[blank] == u' ')
                next = blank + 1;
        }
        at = next;
    }
    return lines;
}

CaptureLayout::Size CaptureLayout::measure_block(const QTextBlock& block, bool width_only) {
    // A one-line paragraph keeps its height while its line still fits: most of a capture is
    // short lines, so a change of width measures only the long ones again.
    if (const int width = one_line_width(block);
        width_only && width >= 0 && width < available_width())
        return {stored_height(block), width};
    const QString text = block.text();
    // A line of printable ASCII characters in a font where they all have one advance: its
    // width is their number times the advance. One that fits with a character to spare is one
    // line (where exactly a line breaks is left to the text layout).
    if (advance_ > 0 && printable_ascii(text)) {
        const qreal width = advance_ * qreal(text.size());
        if (width + advance_ < available_width()) {
            widest_line_ = std::max(widest_line_, width);
            return {line_height_, qCeil(width)};
        }
        // Wrapped (the rows of a long line, say): its lines counted by arithmetic, broken as
        // the text layout breaks them, near enough; a paragraph drawn corrects its height.
        if (const int lines = wrapped_lines(text); lines > 0)
            return {std::max(1, qCeil(lines * exact_line_height_)), -1};
    }
    const QString shown = with_control_pictures(text);
    measuring_.setText(shown);
    const int height = lay_out(measuring_, shown);
    qreal widest = 0;
    for (int i = 0; i < measuring_.lineCount(); ++i)
        widest = std::max(widest, measuring_.lineAt(i).naturalTextWidth());
    widest_line_ = std::max(widest_line_, widest);
    return {height, measuring_.lineCount() == 1 ? qCeil(widest) : -1};
}

void CaptureLayout::measure(const QTextBlock& first, const QTextBlock& last, bool width_only) {
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        set_size(block, measure_block(block, width_only));
        if (block == last)
            break;
    }
    measuring_.clearLayout();
    measuring_.setText(QString());
}

void CaptureLayout::set_size(QTextBlock block, Size size) {
    const bool hide = hidden(block);
    block.setLineCount(hide ? 0 : size.height);
    set_state(block, hide, size.one_line_width);
}

void CaptureLayout::set_state(QTextBlock block, bool hidden, int one_line_width) {
    const int width = one_line_width < 0 ? width_bits : std::min(one_line_width, width_bits - 1);
    const int row = continues(block) ? continues_bit : 0;
    block.setUserState((hidden ? hidden_bit : 0) | row | width);
}

void CaptureLayout::mark_continues(QTextBlock block) {
    if (continues(block))
        return;
    const int state = block.userState();
    block.setUserState((state < 0 ? width_bits : state) | continues_bit);
    ++continued_rows_;
}

QTextBlock CaptureLayout::line_start(QTextBlock block) {
    while (block.isValid() && continues(block) && block.previous().isValid())
        block = block.previous();
    return block;
}

QTextBlock CaptureLayout::line_end(const QTextBlock& first) {
    QTextBlock block = first.next();
    while (block.isValid() && continues(block))
        block = block.next();
    return block;
}

QString CaptureLayout::line_text(const QTextBlock& first) {
    QString text = first.text();
    for (QTextBlock row = first.next(); row.isValid() && continues(row); row = row.next())
        text += row.text();
    return text;
}

void CaptureLayout::documentChanged(int from, int chars_removed, int chars_added) {
    // The document asks for the whole text to be laid out again (a new page width or font) as
    // if all of it had been inserted: no text changed.
    const bool relayout =
        from == 0 && chars_removed == 0 && chars_added == document()->characterCount();
    if (!relayout) {
        if (document()->isEmpty()) {
            runs_.clear();
            continued_rows_ = 0;
            stamps_.clear();
        } else if (chars_removed > 0) {
            runs_.removed_text(from, chars_removed);
            stamps_.removed_text(from, chars_removed);
        }
        if (chars_added > 0 && from + chars_added < document()->characterCount() - 1) {
            runs_.inserted_text(from, chars_added);
            stamps_.inserted_text(from, chars_added);
        }
        filter_edit(from, chars_removed, chars_added);
    }
    const LookChange change = take_look();
    if (change.width || change.look)
        measure_all_again(change.look);
    else
        measure_edit(from, chars_removed, chars_added);
}

CaptureLayout::LookChange CaptureLayout::take_look() {
    const QTextDocument* doc = document();
    const LookChange change{doc->pageSize().width() != page_width_,
                            doc->defaultFont() != font_ ||
                                !same_option(doc->defaultTextOption(), option_)};
    page_width_ = doc->pageSize().width();
    font_ = doc->defaultFont();
    option_ = doc->defaultTextOption();
    if (change.look) {
        measuring_.setFont(font_);
        widest_line_ = 0;
        take_metrics();
        take_gutter();
    }
    return change;
}

void CaptureLayout::measure_all_again(bool new_look) {
    QTextDocument* doc = document();
    remeasuring_.restart(new_look, doc->blockCount());
    if (remeasuring_.count <= measured_at_once) {
        measure(doc->begin(), doc->lastBlock(), remeasuring_.stale == Remeasuring::Stale::width);
        remeasuring_.finish();
        emit documentSizeChanged(documentSize());
    } else {
        // A long history: a window being resized or zoomed changes in many small steps, so
        // the history is measured once the changes have settled, a slice per event-loop
        // turn, and the new sizes take effect together at the end. Meanwhile the
        // paragraphs in view correct their heights as they are drawn.
        remeasuring_.timer.start(settle_ms);
    }
    emit update();
}

void CaptureLayout::measure_edit(int from, int chars_removed, int chars_added) {
    QTextDocument* doc = document();
    QTextBlock first = doc->findBlock(from);
    if (!first.isValid())
        first = doc->begin();
    QTextBlock last = doc->findBlock(from + chars_added);
    if (!last.isValid())
        last = doc->lastBlock();
    if (remeasuring_.active())
        remeasuring_.edited(first.blockNumber(), doc->blockCount(), last == doc->lastBlock());
    measure(first, last, false);
    emit documentSizeChanged(documentSize());
    if (chars_removed > 0)
        emit update();
    else
        emit update(QRectF(0, block_top(first), 1e9, 1e9));
}

void CaptureLayout::Remeasuring::restart(bool new_look, int blocks) {
    stale = new_look || stale == Stale::look ? Stale::look : Stale::width;
    count = blocks;
    sizes.clear();
    applied = 0;
}

void CaptureLayout::Remeasuring::edited(int first_changed, int blocks, bool appended) {
    // Sizes measured in the background for the edited paragraphs, or for paragraphs whose
    // number has changed, are out of date.
    const auto changed = static_cast<std::size_t>(first_changed);
    if (sizes.size() > changed)
        sizes.resize(changed);
    applied = std::min(applied, sizes.size());
    if (!appended) // numbers may have moved up
        count = blocks;
    count = std::min(count, blocks);
}

void CaptureLayout::Remeasuring::finish() {
    sizes = {};
    applied = 0;
    stale = Stale::none;
}

void CaptureLayout::measure_stale() {
    if (!remeasuring_.active())
        return;
    QTextDocument* doc = document();
    QElapsedTimer clock;
    clock.start();
    const bool width_only = remeasuring_.stale == Remeasuring::Stale::width;
    std::vector<Size>& sizes = remeasuring_.sizes;
    for (QTextBlock block = doc->findBlockByNumber(int(sizes.size()));
         block.isValid() && !remeasuring_.done(); block = block.next()) {
        sizes.push_back(measure_block(block, width_only));
        if (sizes.size() % 64 == 0 && clock.elapsed() >= slice_ms) {
            remeasuring_.timer.start(0);
            return;
        }
    }
    // All measured: the new sizes take effect, also in slices (setting a paragraph's height
    // updates the document's block tree: over a second for millions of them).
    std::size_t& applied = remeasuring_.applied;
    for (QTextBlock block = doc->findBlockByNumber(int(applied));
         block.isValid() && applied < sizes.size(); block = block.next()) {
        set_size(block, sizes[applied++]);
        if (applied % 256 == 0 && clock.elapsed() >= slice_ms) {
            remeasuring_.timer.start(0);
            return;
        }
    }
    measuring_.clearLayout();
    measuring_.setText(QString());
    remeasuring_.finish();
    emit documentSizeChanged(documentSize());
    emit update();
}

qreal CaptureLayout::block_top(const QTextBlock& block) const {
    return document()->documentMargin() + block.firstLineNumber();
}

QTextLayout* CaptureLayout::block_layout(const QTextBlock& block) const {
    QTextLayout* layout = block.layout();
    if (const int height = lay_out(*layout, block.text());
        !hidden(block) && height != stored_height(block))
        correct_height(block, height);
    return layout;
}

void CaptureLayout::correct_height(const QTextBlock& block, int height) const {
    // Laid out differently from when it was measured (a font fallback, say): keep what is
    // drawn, and let the view learn the new size once the current call is over.
    QTextBlock(block).setLineCount(height);
    if (height_corrected_)
        return;
    height_corrected_ = true;
    auto* self = const_cast<CaptureLayout*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->height_corrected_ = false;
            emit self->documentSizeChanged(self->documentSize());
            emit self->update();
        },
        Qt::QueuedConnection);
}

void CaptureLayout::draw(QPainter* painter, const PaintContext& context) {
    QTextDocument* doc = document();
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(), documentSize());
    const qreal margin = doc->documentMargin();
    QTextBlock block = doc->findBlockByLineNumber(std::max(0, qFloor(clip.top() - margin)));
    QTextLayout layout; // drawn paragraphs keep no layout of their own
    layout.setCacheEnabled(false);
    layout.setFont(font_);
    for (; block.isValid(); block = block.next()) {
        const qreal top = block_top(block);
        if (top > clip.bottom())
            break;
        if (hidden(block))
            continue;
        const QString text = block.text();
        const QString shown = with_control_pictures(text);
        layout.setText(shown);
        QList<QTextLayout::FormatRange> formats = colour_ranges(block.position(), block.length());
        const QBrush line_background = add_line_marks(text, formats);
        layout.setFormats(formats);
        const int height = lay_out(layout, shown);
        if (height != stored_height(block))
            correct_height(block, height);
        if (line_background.style() != Qt::NoBrush)
            painter->fillRect(QRectF(clip.left(), top, clip.width(), height), line_background);
        const int start = block.position();
        const int length = block.length();

        QList<QTextLayout::FormatRange> selections;
        for (const auto& selection : context.selections) {
            const int from = selection.cursor.selectionStart() - start;
            const int to = selection.cursor.selectionEnd() - start;
            if (from < length && to > 0 && to > from)
                selections.append({std::max(0, from), std::min(to, length) - std::max(0, from),
                                   selection.format});
        }
        if (!highlight_.needle.isEmpty())
            add_highlight(layout, text, start, top, clip, selections);
        painter->setPen(context.palette.color(QPalette::Text));
        layout.draw(painter, QPointF(0, top), selections, clip);
        if (stamps_shown_ && layout.lineCount() > 0) {
            if (const auto arrived = stamp_of(block)) {
                const QTextLine line = layout.lineAt(0);
                painter->setFont(font_);
                painter->setPen(stamp_colour_);
                painter->drawText(QPointF(margin, top + line.y() + line.ascent()),
                                  line_stamp(*arrived));
            }
        }
        if (context.cursorPosition >= start && context.cursorPosition < start + length)
            layout.drawCursor(painter, QPointF(0, top), context.cursorPosition - start);
    }
}

// Drawn as the text's own formats, after the paragraph's colours so that they win: no extra
// drawing pass, unlike selections. A range marked FullWidthSelection gives the background of
// the line's whole width instead, which is returned (the last one wins).
QBrush CaptureLayout::add_line_marks(const QString& text,
                                     QList<QTextLayout::FormatRange>& formats) const {
    QBrush whole_width;
    if (!line_marks_)
        return whole_width;
    QList<QTextLayout::FormatRange> marks;
    line_marks_(text, marks);
    for (const QTextLayout::FormatRange& mark : marks) {
        if (mark.format.boolProperty(QTextFormat::FullWidthSelection))
            whole_width = mark.format.background();
        else
            formats.append(mark);
    }
    keep_text_legible(formats, whole_width);
    return whole_width;
}

void CaptureLayout::set_line_marks(LineMarks marks) {
    line_marks_ = std::move(marks);
    emit update();
}

void CaptureLayout::set_colours(const QTextCharFormat& plain,
                                std::vector<QTextCharFormat> colours) {
    plain_format_ = plain;
    colour_formats_ = std::move(colours);
    emit update();
}

void CaptureLayout::add_run(int position, quint8 colour) {
    runs_.add(position, colour);
}

const QTextCharFormat& CaptureLayout::format_of(quint8 colour) const {
    return colour < colour_formats_.size() ? colour_formats_[colour] : plain_format_;
}

QColor CaptureLayout::colour_at(int position) const {
    const std::size_t run = runs_.at(position);
    const QTextCharFormat& format =
        format_of(run < runs_.size() ? runs_.colour(run) : plain_colour);
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                            : QColor();
}

CaptureLayout::ColourRun CaptureLayout::colour_run(int position) const {
    const std::size_t run = runs_.at(position);
    ColourRun result;
    result.colour = colour_at(position);
    std::size_t next = 0; // the first run, when none starts at or before `position`
    if (run < runs_.size()) {
        result.start = runs_.position(run);
        next = run + 1;
    }
    if (next < runs_.size())
        result.end = runs_.position(next);
    return result;
}

QList<QTextLayout::FormatRange> CaptureLayout::colour_ranges(int start, int length) const {
    QList<QTextLayout::FormatRange> ranges;
    const int end = start + length;
    std::size_t run = runs_.at(start);
    int from = start;
    quint8 colour = run < runs_.size() ? runs_.colour(run) : plain_colour;
    run = run < runs_.size() ? run + 1 : 0;
    for (;; ++run) {
        const int to = run < runs_.size() ? std::min(end, runs_.position(run)) : end;
        if (to > from)
            ranges.append({from - start, to - from, format_of(colour)});
        if (to >= end)
            break;
        from = to;
        colour = runs_.colour(run);
    }
    return ranges;
}

std::size_t CaptureLayout::Runs::at(int position) const {
    // The last run that starts at or before `position`.
    std::size_t low = 0;
    std::size_t high = size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (this->position(middle) <= position)
            low = middle + 1;
        else
            high = middle;
    }
    return low == 0 ? size() : low - 1;
}

void CaptureLayout::Runs::add(int position, quint8 colour) {
    const std::size_t count = size();
    if (count > 0 && this->position(count - 1) == position) {
        colours.back() = colour; // the earlier run is empty
        if (count > 1 && this->colour(count - 2) == colour) {
            positions.pop_back();
            colours.pop_back();
        }
        return;
    }
    const quint8 before = count > 0 ? this->colour(count - 1) : plain_colour;
    if (colour == before)
        return;
    positions.push_back(quint32(position) + removed);
    colours.push_back(colour);
}

void CaptureLayout::Runs::removed_text(int from, int count) {
    const std::size_t first_after = at(from + count); // in effect after the removed text
    if (from == 0) {
        // The oldest text is dropped: the run in effect at its end now starts at 0.
        // (With none in effect there, every run starts after the dropped text, and all stay.)
        if (first_after < size()) {
            first += first_after;
            positions[first] = quint32(count) + removed;
        }
        removed += quint32(count);
        if (first > positions.size() / 2) {
            positions.erase(positions.begin(), positions.begin() + std::ptrdiff_t(first));
            colours.erase(colours.begin(), colours.begin() + std::ptrdiff_t(first));
            first = 0;
        }
        return;
    }
    // Text removed elsewhere (the pane never does that itself): rebuild the table.
    std::vector<std::pair<int, quint8>> kept;
    for (std::size_t i = 0; i < size(); ++i) {
        const int at_i = position(i);
        if (at_i < from)
            kept.push_back({at_i, colour(i)});
        else if (at_i >= from + count)
            kept.push_back({at_i - count, colour(i)});
        else if (i == first_after)
            kept.push_back({from, colour(i)});
    }
    clear();
    for (const auto& [at_i, c] : kept)
        add(at_i, c);
}

void CaptureLayout::Runs::inserted_text(int from, int count) {
    for (std::size_t i = 0; i < size(); ++i) {
        if (position(i) >= from)
            positions[first + i] += quint32(count);
    }
}

void CaptureLayout::Runs::clear() {
    positions = {};
    colours = {};
    first = 0;
    removed = 0;
}

void CaptureLayout::set_filter(Filter keep) {
    keep_ = std::move(keep);
    // Nothing gone through yet: from the end of the text up.
    filter_from_ = document()->characterCount();
    shown_ = 0;
    filter_timer_.start(0);
    emit filter_changed();
}

CaptureLayout::FilterCount CaptureLayout::filter_count() const {
    const QTextDocument* doc = document();
    const QTextBlock last = doc->lastBlock();
    const bool last_empty = last.length() == 1;
    FilterCount count;
    count.total = doc->blockCount() - continued_rows_ - (last_empty ? 1 : 0);
    count.shown = shown_ - (last_empty && !hidden(last) && last.position() >= filter_from_);
    count.complete = filter_from_ == 0;
    return count;
}

bool CaptureLayout::hidden_at(int position) const {
    const QTextBlock block = document()->findBlock(position);
    return block.isValid() && hidden(block);
}

bool CaptureLayout::apply_filter(QTextBlock first, QTextBlock* end) {
    const QTextBlock after = line_end(first);
    if (end)
        *end = after;
    const bool show =
        !keep_ || keep_(after.isValid() && after == first.next() ? first.text() : line_text(first));
    show_rows(first, after, show);
    return show;
}

void CaptureLayout::show_rows(const QTextBlock& from, const QTextBlock& to, bool show) {
    for (QTextBlock block = from; block.isValid() && block != to; block = block.next()) {
        if (hidden(block) == show) {
            set_state(block, !show, one_line_width(block));
            block.setLineCount(0);
            if (show)
                set_size(block, measure_block(block, false));
        }
    }
}

void CaptureLayout::filter_slice() {
    QTextDocument* doc = document();
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = doc->findBlock(filter_from_ - 1);
    if (filter_from_ >= doc->characterCount())
        block = doc->lastBlock();
    for (; block.isValid(); block = block.previous()) {
        // A line's rows are shown or hidden together, from its first row.
        if (continues(block) && block.previous().isValid())
            continue;
        shown_ += apply_filter(block);
        filter_from_ = block.position();
        // A pattern that gives up on a line still spends its steps there, and a long line
        // costs more: the clock is read after every line.
        if (clock.elapsed() >= slice_ms)
            break;
    }
    if (!block.isValid())
        filter_from_ = 0;
    else
        filter_timer_.start(0);
    measuring_.clearLayout();
    measuring_.setText(QString());
    emit documentSizeChanged(documentSize());
    emit update();
    emit filter_changed();
}

void CaptureLayout::filter_edit(int from, int chars_removed, int chars_added) {
    QTextDocument* doc = document();
    if (doc->isEmpty()) { // cleared: its one empty paragraph is new
        filter_from_ = 0;
        shown_ = 0;
        if (keep_ || hidden(doc->begin()))
            shown_ += apply_filter(doc->begin());
        if (keep_)
            emit filter_changed();
        return;
    }
    if (from == 0 && chars_removed > 0) // the oldest history dropped (counted in dropping())
        filter_from_ = std::max(0, filter_from_ - chars_removed);
    if (chars_added == 0 || (!keep_ && !filter_timer_.isActive()))
        return;
    const int last = from + chars_added; // position of the edit's end
    QTextBlock first = doc->findBlock(from);
    bool first_is_new = false; // `first` is a line the edit began, not one it added to
    if (continues(first) && first.previous().isValid()) {
        // Text added to a long line: going through all of it at every read would take time in
        // the square of its length. What is new decides, with the row before it (for a text
        // across their boundary); a line shown stays shown. Its rows share one state, and it
        // was gone through if filter_from_ (a line's start, or the end) is not after it.
        const QTextBlock before = first.previous();
        const QTextBlock after = line_end(first);
        if (filter_from_ <= before.position()) {
            bool show = !keep_ || !hidden(before);
            if (!show) {
                QString text;
                for (QTextBlock row = before; row.isValid() && row != after; row = row.next())
                    text += row.text();
                show = keep_(text);
            }
            if (show && hidden(before)) { // the rows before it are shown again too
                ++shown_;
                show_rows(line_start(before), first, true);
            }
            show_rows(first, after, show);
        }
        if (!after.isValid() || after.position() > last) {
            emit filter_changed();
            return;
        }
        first = after;
        first_is_new = true;
    }
    for (QTextBlock block = first; block.isValid();) {
        // The line the edit began in was gone through already, if after filter_from_; the
        // others are new.
        const bool added_to = block == first && !first_is_new;
        if (added_to && block.position() >= filter_from_)
            shown_ -= !hidden(block);
        QTextBlock after;
        if (block.position() >= filter_from_ || !added_to)
            shown_ += apply_filter(block, &after);
        else
            after = line_end(block);
        if (!after.isValid() || after.position() > last)
            break;
        block = after;
    }
    emit filter_changed();
}

void CaptureLayout::dropping(int count) {
    emit about_to_drop(count);
    QTextBlock block = document()->begin();
    for (int i = 0; i < count && block.isValid(); ++i, block = block.next()) {
        if (continues(block)) {
            --continued_rows_;
            continue;
        }
        if (block.position() >= filter_from_)
            shown_ -= !hidden(block);
    }
}

void CaptureLayout::set_highlight(Highlight highlight) {
    highlight_ = std::move(highlight);
    emit update();
}

void CaptureLayout::add_highlight(const QTextLayout& layout, const QString& text, int start,
                                  qreal top, const QRectF& clip,
                                  QList<QTextLayout::FormatRange>& ranges) const {
    // Only the lines in view are searched, so a long paragraph costs no more than a short one.
    qsizetype from = -1;
    qsizetype to = -1;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (top + line.y() + line.height() < clip.top() || top + line.y() > clip.bottom())
            continue;
        if (from < 0)
            from = line.textStart();
        to = line.textStart() + line.textLength();
    }
    if (from < 0)
        return;
    if (!highlight_.expression.isEmpty()) {
        highlight_.expression.each_match(text, [&](qsizetype at, qsizetype length) {
            if (at >= to)
                return false;
            if (at + length > from) {
                const bool current = start + at == highlight_.current;
                ranges.append(
                    {int(at), int(length), current ? highlight_.current_match : highlight_.match});
            }
            return true;
        });
        return;
    }
    const QString& needle = highlight_.needle;
    from = std::max<qsizetype>(0, from - needle.size() + 1);
    for (qsizetype at = text.indexOf(needle, from, highlight_.sensitivity); at >= 0 && at < to;
         at = text.indexOf(needle, at + needle.size(), highlight_.sensitivity)) {
        const bool current = start + at == highlight_.current;
        ranges.append(
            {int(at), int(needle.size()), current ? highlight_.current_match : highlight_.match});
    }
}

int CaptureLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    QTextDocument* doc = document();
    const qreal y = point.y() - doc->documentMargin();
    // (Above the first paragraph: the first one shown.)
    QTextBlock block = doc->findBlockByLineNumber(std::max(0, qFloor(y)));
    if (!block.isValid()) // below the last paragraph
        return accuracy == Qt::ExactHit ? -1 : doc->characterCount() - 1;
    const QTextLayout* layout = block_layout(block);
    const QPointF at = point - QPointF(0, block_top(block));
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (at.y() >= line.y() + line.height() && i + 1 < layout->lineCount())
            continue;
        if (accuracy == Qt::ExactHit &&
            (at.x() < line.x() || at.x() > line.x() + line.naturalTextWidth() ||
             at.y() < line.y() || at.y() >= line.y() + line.height()))
            return -1;
        return block.position() + line.xToCursor(at.x());
    }
    return accuracy == Qt::ExactHit ? -1 : block.position();
}

int CaptureLayout::pageCount() const {
    return 1;
}

QSizeF CaptureLayout::documentSize() const {
    const qreal margin = document()->documentMargin();
    const bool wraps = available_width() < unwrapped_width;
    const qreal width = wraps ? page_width_ : widest_line_ + 2 * margin + gutter_;
    return QSizeF(width, document()->lineCount() + 2 * margin);
}

QRectF CaptureLayout::frameBoundingRect(QTextFrame* frame) const {
    if (frame != document()->rootFrame())
        return QRectF();
    return QRectF(QPointF(), documentSize());
}

QRectF CaptureLayout::empty_line_cursor(const QTextBlock& block, qreal width) const {
    // (lay_out() places each line at the margin and the gutter; an empty line is as high as any.)
    return QRectF(document()->documentMargin() + gutter_, block_top(block), width,
                  exact_line_height_);
}

QRectF CaptureLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid())
        return QRectF();
    block_layout(block);
    return QRectF(0, block_top(block), documentSize().width(), stored_height(block));
}

// ---- time stamps ----

void CaptureLayout::add_stamp(int position, qint64 arrived_ms) {
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid() || stamp_of(block))
        return;
    stamps_.add(position, arrived_ms);
}

std::optional<qint64> CaptureLayout::stamp_of(const QTextBlock& block) const {
    // A paragraph's stamp is at its first character; an empty one's at its line break.
    const std::size_t i = stamps_.from(block.position());
    if (i >= stamps_.size() ||
        stamps_.position(i) >= block.position() + std::max(1, block.length() - 1))
        return std::nullopt;
    return stamps_.times[stamps_.first + i];
}

void CaptureLayout::set_stamps_shown(bool on) {
    if (on == stamps_shown_)
        return;
    stamps_shown_ = on;
    take_gutter();
    // Narrower or wider text: a change of width.
    measure_all_again(false);
    emit documentSizeChanged(documentSize());
}

void CaptureLayout::set_stamp_colour(const QColor& colour) {
    stamp_colour_ = colour;
    emit update();
}

// The gutter is as wide as a stamp in the current font.
void CaptureLayout::take_gutter() {
    gutter_ = stamps_shown_ ? qCeil(QFontMetricsF(font_).horizontalAdvance(line_stamp(0))) : 0;
}

std::size_t CaptureLayout::Stamps::from(int position) const {
    std::size_t low = 0;
    std::size_t high = size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (this->position(middle) < position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void CaptureLayout::Stamps::add(int position, qint64 arrived_ms) {
    const std::size_t i = from(position);
    const auto at = std::ptrdiff_t(first + i);
    positions.insert(positions.begin() + at, quint32(position) + removed);
    times.insert(times.begin() + at, arrived_ms);
}

void CaptureLayout::Stamps::removed_text(int from_position, int count) {
    const std::size_t begin = from(from_position);
    const std::size_t end = from(from_position + count);
    if (from_position == 0) {
        // The oldest text is dropped: what stays moves up without touching every stamp.
        first += end;
        removed += quint32(count);
        if (first > positions.size() / 2) {
            positions.erase(positions.begin(), positions.begin() + std::ptrdiff_t(first));
            times.erase(times.begin(), times.begin() + std::ptrdiff_t(first));
            first = 0;
        }
        return;
    }
    for (std::size_t i = end; i < size(); ++i)
        positions[first + i] -= quint32(count);
    positions.erase(positions.begin() + std::ptrdiff_t(first + begin),
                    positions.begin() + std::ptrdiff_t(first + end));
    times.erase(times.begin() + std::ptrdiff_t(first + begin),
                times.begin() + std::ptrdiff_t(first + end));
}

void CaptureLayout::Stamps::inserted_text(int from_position, int count) {
    for (std::size_t i = from(from_position); i < size(); ++i)
        positions[first + i] += quint32(count);
}

void CaptureLayout::Stamps::clear() {
    positions = {};
    times = {};
    first = 0;
    removed = 0;
}

} // namespace velqor
