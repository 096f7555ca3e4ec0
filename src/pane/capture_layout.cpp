#include "pane/capture_layout.h"

#include <QElapsedTimer>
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

} // namespace

CaptureLayout::CaptureLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {
    measuring_.setCacheEnabled(false);
    remeasuring_.timer.setSingleShot(true);
    connect(&remeasuring_.timer, &QTimer::timeout, this, &CaptureLayout::measure_stale);
}

qreal CaptureLayout::available_width() const {
    const qreal width = page_width_ - 2 * document()->documentMargin();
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
        line.setPosition(QPointF(margin, height));
        height += line.height();
    }
    layout.endLayout();
    return std::max(1, qCeil(height));
}

CaptureLayout::Size CaptureLayout::measure_block(const QTextBlock& block, bool width_only) {
    // A one-line paragraph keeps its height while its line still fits: most of a capture is
    // short lines, so a change of width measures only the long ones again.
    if (const int width = one_line_width(block);
        width_only && width >= 0 && width < available_width())
        return {stored_height(block), width};
    const QString text = block.text();
    measuring_.setText(text);
    const int height = lay_out(measuring_, text);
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
    block.setLineCount(size.height);
    block.setUserState(size.one_line_width);
}

void CaptureLayout::documentChanged(int from, int chars_removed, int chars_added) {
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
}

void CaptureLayout::Remeasuring::edited(int first_changed, int blocks, bool appended) {
    // Sizes measured in the background for the edited paragraphs, or for paragraphs whose
    // number has changed, are out of date.
    const auto changed = static_cast<std::size_t>(first_changed);
    if (sizes.size() > changed)
        sizes.resize(changed);
    if (!appended) // numbers may have moved up
        count = blocks;
    count = std::min(count, blocks);
}

void CaptureLayout::Remeasuring::finish() {
    sizes = {};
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
    QTextBlock block = doc->begin();
    for (const Size size : sizes) {
        if (!block.isValid())
            break;
        set_size(block, size);
        block = block.next();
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
    if (const int height = lay_out(*layout, block.text()); height != stored_height(block))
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
        const QString text = block.text();
        layout.setText(text);
        QList<QTextLayout::FormatRange> formats = block.textFormats();
        const QBrush line_background = add_line_marks(text, formats);
        layout.setFormats(formats);
        const int height = lay_out(layout, text);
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
    return whole_width;
}

void CaptureLayout::set_line_marks(LineMarks marks) {
    line_marks_ = std::move(marks);
    emit update();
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
    if (!highlight_.expression.pattern().isEmpty()) {
        for (auto it = highlight_.expression.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype at = match.capturedStart();
            if (at >= to)
                break;
            if (match.capturedLength() == 0 || match.capturedEnd() <= from)
                continue;
            const bool current = start + at == highlight_.current;
            ranges.append({int(at), int(match.capturedLength()),
                           current ? highlight_.current_match : highlight_.match});
        }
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
    QTextBlock block = y < 0 ? doc->begin() : doc->findBlockByLineNumber(qFloor(y));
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
    const qreal width = wraps ? page_width_ : widest_line_ + 2 * margin;
    return QSizeF(width, document()->lineCount() + 2 * margin);
}

QRectF CaptureLayout::frameBoundingRect(QTextFrame* frame) const {
    if (frame != document()->rootFrame())
        return QRectF();
    return QRectF(QPointF(), documentSize());
}

QRectF CaptureLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid())
        return QRectF();
    block_layout(block);
    return QRectF(0, block_top(block), documentSize().width(), stored_height(block));
}

} // namespace velqor
